/* Callbacks given text or bytes with their length, neither zero-terminated (as a parser hands
 * out the pieces of its input). */
#ifndef CHUNKS_H
#define CHUNKS_H

#include <stddef.h>

typedef void (*chunk_text)(void *data, const char *s, int len);
typedef void (*chunk_bytes)(void *data, const void *p, size_t n);

int chunk_text_each(chunk_text visit, void *data);
int chunk_bytes_each(chunk_bytes visit, void *data);

/* The user data last, after memory with its length (a reader's buffer to fill). */
typedef size_t (*chunk_fill)(void *buffer, size_t len, void *data);
size_t chunk_fill_once(chunk_fill fill, void *data);

/* Two void * and no length: which one carries the user data only an annotation can say. */
typedef int (*chunk_pair)(void *first, void *second);
int chunk_pair_guess(chunk_pair visit, void *data);
int chunk_pair_named(chunk_pair visit, void *data);

#endif
