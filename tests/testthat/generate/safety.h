/* A small C library for the safety checks of generated glue: one declaration per kind of
 * pointer, length, array, size and error code that R values must not be able to misuse. */
#ifndef SAFETY_H
#define SAFETY_H

#include <stddef.h>
#include <stdint.h>

#define SF_ERROR_GENERIC ((unsigned long long)-2)

typedef unsigned char sf_id[16];
typedef struct sf_handle sf_handle;
typedef struct sf_pair {
    int a;
    int b;
} sf_pair;

/* Writable memory and its length: fills len bytes with 'x'; returns len. */
int sf_fill(char *buf, int len);
/* Reads memory and its length: the sum of the bytes. */
int sf_sum(const unsigned char *data, size_t size);
/* Reads memory and its length and returns nothing: the sum goes where sf_last_sum reads it. */
void sf_consume(const unsigned char *data, size_t size);
int sf_last_sum(void);
/* A length passed by address: the capacity of dest in, the bytes copied out. */
int sf_copy(char *dest, size_t *destLen, const char *src, size_t srcLen);
/* A length before its pointer, paired by annotation. */
void sf_fill_after(int count, unsigned char *bytes);
/* A name and a value: no buffer. Returns value. */
int sf_set(const char *name, int value);
/* Fills n ints with the squares of 0 .. n - 1. */
void sf_squares(int *out, int n);
/* A fixed-size array type: the sum of its 16 bytes, and one made by the library. */
int sf_id_sum(const sf_id id);
void sf_make_id(sf_id out);
/* A char array parameter the library fills with 36 characters and a zero. */
void sf_uuid(char text[37]);
/* Copies a name of at most 7 characters. */
int sf_name_length(const char name[8]);
/* Handles: one that must not be null, one that may be. */
sf_handle *sf_open(int value);
int sf_value(const sf_handle *h);
int sf_value_or(const sf_handle *h, int otherwise);
void sf_close(sf_handle *h);
int sf_pair_sum(const sf_pair *p);
/* Strings: one that must not be null, one that may be. */
size_t sf_strlen(const char *s);
int sf_is_null(const char *s);
/* Sizes, error codes near 2^64 and explicit 64-bit values. */
size_t sf_size(size_t n);
size_t sf_fail(int k);
unsigned sf_is_error(size_t code);
uint64_t sf_u64_max(void);
uint64_t sf_u64_echo(uint64_t v);
/* An unnamed integer after a pointer: listed as an unchecked length. */
int sf_unnamed(const char *, int);
/* Error codes with an out-parameter: 0 done, 1 more to come, negative an error. */
int sf_next(int k, int *out);
/* Error codes tested by a predicate; the decoded length goes to out. */
size_t sf_decode(int k, int *out);

#endif
