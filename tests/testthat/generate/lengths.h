/* A small C library for the lengths of pointer parameters that glue must check, or list for
 * an annotation: integers beside a pointer that the names do not settle, lengths before their
 * pointer, writable pointers with no length at all, and text copied into a record. */
#ifndef LENGTHS_H
#define LENGTHS_H

#include <stddef.h>

/* Integers after a pointer whose names say neither a length nor a value: listed. */
int ln_compressed(const void *src, size_t compressedSize);
int ln_foo(const char *p, int foo);
/* A value after a name, a level after data: never lengths, never listed. */
int ln_set(const char *name, int value);
int ln_level(const void *src, int compressionLevel);
/* Settled by annotations: a value, and a length of another name. */
int ln_tagged(const char *text, int tag);
int ln_total(const unsigned char *data, int total);
/* Lengths before their pointer: the mean of n doubles, the squares of 1 .. count. */
double ln_mean(size_t n, const double *x);
void ln_squares(int count, int *out);
/* A length after the pointer wins over an integer before it: n stays a number. */
int ln_between(int n, const char *text, int len);
/* Both pointers first and their lengths after them, each named after its pointer: copies
 * srcSize bytes into dst when they fit in dstCapacity; returns how many (or -1). */
int ln_pack(const char *src, char *dst, int srcSize, int dstCapacity);
/* The same with a length named for neither pointer: listed. */
int ln_unpack(const char *src, char *dst, int compressedSize, int dstCapacity);
/* A length passed by address, named with a Ptr suffix: fills up to *bufSizePtr bytes (at
 * most 4) with 'z' and says how many. */
int ln_take(void *buf, size_t *bufSizePtr);
/* A length named maxlen: writes bin as hex digits and a zero into hex. */
int ln_hex(char *hex, size_t hex_maxlen, const unsigned char *bin, size_t bin_len);
/* Counts of an array of strings: named as one (checked), annotated, or unnamed (listed). */
int ln_names(int count, const char **names);
int ln_names_total(const char **names, int total);
int ln_names_unnamed(int, const char **);
/* Writable pointers with no length: listed, unless an annotation gives the size. */
void ln_fill(char *out);
int ln_read(int *buf);
void ln_fill_sized(char *out);
/* A pointer to one number, read. */
double ln_read_one(const double *v);
/* Pointers only read, though not declared const: settled by annotations. */
int ln_path_length(char *path);
int ln_first(int *values, int n);
/* An address the library keeps: not listed. */
int ln_keep(void *data);
/* A record holding a pointer the glue sets from R: the bytes it points to. */
typedef struct ln_blob {
    const void *data;
} ln_blob;
int ln_blob_byte(const ln_blob *b, int i);

#endif
