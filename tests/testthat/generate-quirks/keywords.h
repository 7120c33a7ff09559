/* Valid C that C++ cannot read: a C++ keyword as a parameter name. */
#ifndef KEYWORDS_H
#define KEYWORDS_H

int kw_swap(int new, int class);

#endif
