/* The small library behind mini.h. */
#include "mini.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

struct mini_handle {
    int value;
    mini_visit hook;
    void *hook_data;
};

static int live;
static int finished; /* calls that took callbacks and ran to their end */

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
    *out = calloc(1, sizeof **out);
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
    finished++;
    return i;
}

/* The index of the best of 0..n-1, as better (which gets no user data) orders them. */
int mini_best(int n, mini_better better) {
    int best = 0;
    for (int i = 1; i < n; i++) {
        if (better(i, best)) {
            best = i;
        }
    }
    finished++;
    return best;
}

int mini_finished(void) { return finished; }

/* A hook that the handle keeps and calls on each fire, until another replaces it. */
void mini_handle_on(mini_handle *h, mini_visit hook, void *data) {
    h->hook = hook;
    h->hook_data = data;
}

int mini_handle_fire(const mini_handle *h, int value) {
    return h->hook ? h->hook(h->hook_data, value) : -1;
}

/* A callback without user data that the library keeps and calls at any later time. */
static mini_tick ticker;

void mini_on_tick(mini_tick tick) { ticker = tick; }

int mini_fire_tick(int value) { return ticker ? ticker(value) : -1; }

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
