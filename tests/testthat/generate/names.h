/* Names that clash: a function named like a record's generated constructor, functions named
 * like what R attaches by default, two names that differ only by case, a leading
 * underscore. */
#ifndef NAMES_H
#define NAMES_H

struct nm_foo {
    int n;
};
struct nm_foo *new_nm_foo(int n);
int nm_foo_n(const struct nm_foo *foo);

int length(const char *s);
int c(int a, int b);
int print(int x);
int open_file(int x);
int open_FILE(int x);
int _nm_start(int x);
int nm_pair(int _a, int a);

#define NM_LIMIT 7
#define pi 3

#endif
