/*
 * Small functions whose differing arithmetic tells similar names apart: open_file adds 1,
 * open_FILE adds 2.
 */
#include "names.h"

#include <stdlib.h>
#include <string.h>

struct nm_foo *new_nm_foo(int n) {
    static struct nm_foo foos[4];
    /* The mask keeps the index in 0 to 3, so n = 5 reuses the slot of n = 1. The slots are static
       and must not be freed. */
    struct nm_foo *f = &foos[n & 3];
    f->n = n;
    return f;
}
int nm_foo_n(const struct nm_foo *foo) { return foo->n; }
int length(const char *s) { return (int)strlen(s) * 100; }
int c(int a, int b) { return a * 10 + b; }
int print(int x) { return -x; }
int open_file(int x) { return x + 1; }
int open_FILE(int x) { return x + 2; }
int _nm_start(int x) { return x * 3; }
int nm_pair(int _a, int a) { return _a - a; }
