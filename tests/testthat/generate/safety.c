/*
 * Exercises buffers, fixed-size arrays, handles and error codes with small predictable results.
 * Lengths are taken from the caller as given. The one piece of state is last_sum, which sf_consume
 * overwrites and sf_last_sum reads, so it reflects the latest call.
 */
#include "safety.h"

#include <stdlib.h>
#include <string.h>

struct sf_handle {
    int value;
};

int sf_fill(char *buf, int len) {
    memset(buf, 'x', (size_t)len);
    return len;
}

static int last_sum;

void sf_consume(const unsigned char *data, size_t size) {
    last_sum = sf_sum(data, size);
}

int sf_last_sum(void) {
    return last_sum;
}

int sf_sum(const unsigned char *data, size_t size) {
    int s = 0;
    for (size_t i = 0; i < size; i++) s += data[i];
    return s;
}

int sf_set(const char *name, int value) {
    (void)name;
    return value;
}

void sf_squares(int *out, int n) {
    for (int i = 0; i < n; i++) out[i] = i * i;
}

int sf_id_sum(const sf_id id) {
    int s = 0;
    /* An array parameter is really a pointer, so the 16 comes from the type's definition and not
       from the argument. */
    for (int i = 0; i < 16; i++) s += id[i];
    return s;
}

void sf_make_id(sf_id out) {
    for (int i = 0; i < 16; i++) out[i] = (unsigned char)(i + 1);
}

void sf_uuid(char text[37]) {
    /* 36 characters and the terminator. */
    memcpy(text, "123e4567-e89b-12d3-a456-426614174000", 37);
}

int sf_name_length(const char name[8]) {
    int n = 0;
    /* Does not stop at the first zero, so all 8 bytes must be readable. */
    for (int i = 0; i < 8; i++) n += name[i] != 0;
    return n;
}

sf_handle *sf_open(int value) {
    sf_handle *h = malloc(sizeof *h);
    h->value = value;
    return h;
}

int sf_value(const sf_handle *h) { return h->value; }

int sf_value_or(const sf_handle *h, int otherwise) { return h ? h->value : otherwise; }

void sf_close(sf_handle *h) { free(h); }

int sf_pair_sum(const sf_pair *p) { return p->a + p->b; }

size_t sf_strlen(const char *s) { return strlen(s); }

int sf_is_null(const char *s) { return s == NULL; }

size_t sf_size(size_t n) { return n; }

size_t sf_fail(int k) { return (size_t)-k; }

/* Codes made from -1 to -99 count as errors; -100 itself does not. */
unsigned sf_is_error(size_t code) { return code > (size_t)-100; }

uint64_t sf_u64_max(void) { return UINT64_MAX; }

uint64_t sf_u64_echo(uint64_t v) { return v; }

int sf_next(int k, int *out) {
    *out = k * 10;
    /* Negative k fails, 0 to 2 mean more to come, and 3 or above means done; out is written in
       each case. */
    return k < 0 ? -1 : k > 2 ? 0 : 1;
}

size_t sf_decode(int k, int *out) {
    /* Returns before out is written. The code lies in the range sf_is_error accepts, while k = 4
       stores 4 and returns 8. */
    if (k < 0) return (size_t)-3;
    *out = k;
    return (size_t)k * 2;
}

int sf_unnamed(const char *s, int n) {
    (void)s;
    return n;
}

int sf_copy(char *dest, size_t *destLen, const char *src, size_t srcLen) {
    /* Copies what fits: 5 bytes into room for 3 copies 3, sets *destLen to 3 and returns 1 for the
       cut. */
    size_t n = srcLen < *destLen ? srcLen : *destLen;
    memcpy(dest, src, n);
    *destLen = n;
    return n < srcLen;
}

void sf_fill_after(int count, unsigned char *bytes) { memset(bytes, 7, (size_t)count); }
