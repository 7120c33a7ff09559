/* A small C library for the binding generator's tests: one declaration of each kind that
 * the generator binds or skips. */
#ifndef MINI_H
#define MINI_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define MINI_ANSWER 42
#define MINI_NAME "mini"
/* 2^53 + 1, the first positive integer a double cannot hold exactly. */
#define MINI_BIG 9007199254740993LL
/* Built by subtraction because 9223372036854775808 does not fit in a long long literal. */
#define MINI_NEGATIVE (-9223372036854775807LL - 1)
#define MINI_RATIO 0.5
/* Evaluates the chosen argument twice, so arguments should have no side effects. */
#define MINI_MAX(a, b) ((a) > (b) ? (a) : (b))
#define MINI_EMPTY
#define MINI_TYPE unsigned int

typedef enum mini_colour { MINI_RED = 1, MINI_GREEN = 2, MINI_BLUE = 4 } mini_colour;

/* Separate bits that can be combined: MINI_READ | MINI_SHARED is 9. */
typedef enum mini_mode { MINI_READ = 1, MINI_WRITE = 2, MINI_SHARED = 8 } mini_mode;

typedef struct mini_point {
    int x;
    double y;
    char label[8];
    int64_t id;
    /* In C this tag is also visible outside mini_point, which lets mini_depth name it. */
    struct mini_inner {
        int depth;
    } inner;
    const char *note;
} mini_point;

typedef struct mini_handle mini_handle;

/* A nonzero result stops mini_count, which then returns the index it had reached. */
typedef int (*mini_visit)(void *data, int value);
typedef int (*mini_better)(int a, int b);
typedef int (*mini_tick)(int value);

int mini_add(int a, int b);
int64_t mini_twice64(int64_t v);
const char *mini_name_or_null(int which);
size_t mini_length(const char *s);
mini_colour mini_next_colour(mini_colour c);
mini_mode mini_modes(int bits);
/* A null or empty name gives -1 and leaves *out alone; "abc" gives a handle whose value is 3. */
int mini_open(const char *name, mini_handle **out);
int mini_handle_value(const mini_handle *h);
void mini_close(mini_handle *h);
int mini_live_handles(void);
int mini_count(int n, mini_visit visit, void *data);
int mini_best(int n, mini_better better);
int mini_finished(void);
void mini_handle_on(mini_handle *h, mini_visit hook, void *data);
int mini_handle_fire(const mini_handle *h, int value);
void mini_on_tick(mini_tick tick);
int mini_fire_tick(int value);
double mini_norm(const mini_point *p);
int mini_depth(const struct mini_inner *inner);
/* n must match the number of int arguments that follow. */
int mini_sum(int n, ...);
int mini_vsum(int n, va_list ap);
int mini_hidden(void);
int repeat(int function, int next);

#endif
