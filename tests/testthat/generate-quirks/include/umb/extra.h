/*
 * Defines a string literal macro and declares a function from int to int.
 */
#ifndef UMB_EXTRA_H
#define UMB_EXTRA_H

#define UMB_EXTRA_NAME "extra"

int umb_extra(int x);

#endif
