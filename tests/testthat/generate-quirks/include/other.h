/* Another library's header in the same include folder: not bound with umb.h. */
#ifndef OTHER_H
#define OTHER_H

#define OTHER_LIMIT 7

int other_fn(int x);

#endif
