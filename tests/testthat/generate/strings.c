/*
 * Walks string arrays that end with a NULL entry instead of carrying a count.
 */
#include "strings.h"

#include <string.h>

int str_count(const char **items) {
    int n = 0;
    while (items[n]) {
        n++;
    }
    return n;
}

size_t str_total(const char *const *items) {
    size_t total = 0;
    for (int i = 0; items[i]; i++) {
        total += strlen(items[i]);
    }
    return total;
}

int str_each(str_visit visit, void *data) {
    const char *first[] = {"id", "7", "name", "x", NULL};
    const char *none[] = {NULL};
    /* C leaves the order of these two calls open. Both arrays vanish on return, so visit must not
       keep them. */
    return visit(data, first) + visit(data, none);
}

/* Tests s for null but never reads through it. */
size_t str_length(const char *s, size_t len) { return s ? len : 0; }
int str_scale_a(int x, int factor) { return x * factor; }
int str_scale_b(int value, int by) { return value * by; }
