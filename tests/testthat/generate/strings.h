/* NULL-terminated arrays of strings, both ways (an argument and a callback's argument), and
 * functions that annotations fix arguments of. */
#ifndef STRINGS_H
#define STRINGS_H

#include <stddef.h>

int str_count(const char **items);
size_t str_total(const char *const *items);

typedef int (*str_visit)(void *data, const char **attributes);
int str_each(str_visit visit, void *data);

size_t str_length(const char *s, size_t len);
int str_scale_a(int x, int factor);
int str_scale_b(int value, int by);

#endif
