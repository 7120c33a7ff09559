/* Callbacks given text or bytes with their length, neither zero-terminated (as a parser hands
 * out the pieces of its input). */
#ifndef CHUNKS_H
#define CHUNKS_H

#include <stddef.h>

typedef void (*chunk_text)(void *data, const char *s, int len);
typedef void (*chunk_bytes)(void *data, const void *p, size_t n);

int chunk_text_each(chunk_text visit, void *data);
int chunk_bytes_each(chunk_bytes visit, void *data);

#endif
