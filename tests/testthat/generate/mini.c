/* The small library behind mini.h. */
#include "mini.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

struct mini_handle {
    int value;
};

static int live;

int mini_add(int a, int b) { return a + b; }
int64_t mini_twice64(int64_t v) { return 2 * v; }
const char *mini_name_or_null(int which) { return which ? "named" : NULL; }
size_t mini_length(const char *s) { return s ? strlen(s) : (size_t)-1 / 2; }
mini_colour mini_next_colour(mini_colour c) { return (mini_colour)(c * 2); }

mini_mode mini_modes(int bits) { return (mini_mode)bits; }

int mini_open(const char *name, mini_handle **out) {
    if (!name || !*name) {
        return -1;
    }
    *out = malloc(sizeof **out);
    (*out)->value = (int)strlen(name);
    live++;
    return 0;
}

int mini_handle_value(const mini_handle *h) { return h->value; }

void mini_close(mini_handle *h) {
    if (h) {
        live--;
        free(h);
    }
}

int mini_live_handles(void) { return live; }

int mini_count(int n, mini_visit visit, void *data) {
    int i;
    for (i = 0; i < n; i++) {
        if (visit(data, i)) {
            break;
        }
    }
    return i;
}

double mini_norm(const mini_point *p) { return sqrt(p->x * p->x + p->y * p->y); }
int mini_depth(const struct mini_inner *inner) { return inner->depth; }

int mini_sum(int n, ...) {
    va_list ap;
    int s = 0;
    va_start(ap, n);
    s = mini_vsum(n, ap);
    va_end(ap);
    return s;
}

int mini_vsum(int n, va_list ap) {
    int s = 0;
    for (int i = 0; i < n; i++) {
        s += va_arg(ap, int);
    }
    return s;
}

int repeat(int function, int next) { return function * next; }
