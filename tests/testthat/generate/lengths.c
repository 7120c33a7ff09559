/*
 * Reads or fills memory that the caller provides, taking each length as given and keeping nothing
 * between calls. Several functions just test the pointer for null and hand the integer back, or
 * -1. The string counters share ln_names, and ln_unpack copies through ln_pack.
 */
#include "lengths.h"

#include <string.h>

int ln_compressed(const void *src, size_t compressedSize) { return src ? (int)compressedSize : -1; }

int ln_foo(const char *p, int foo) { return p ? foo : -1; }

int ln_set(const char *name, int value) { return name ? value : -1; }

int ln_level(const void *src, int compressionLevel) { return src ? compressionLevel : -1; }

int ln_tagged(const char *text, int tag) { return text ? tag : -1; }

int ln_total(const unsigned char *data, int total) {
    int sum = 0;
    for (int i = 0; i < total; i++) {
        sum += data[i];
    }
    return sum;
}

double ln_mean(size_t n, const double *x) {
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        sum += x[i];
    }
    /* An empty array gives 0 instead of a division by zero. */
    return n ? sum / (double)n : 0;
}

void ln_squares(int count, int *out) {
    for (int i = 0; i < count; i++) {
        out[i] = (i + 1) * (i + 1);
    }
}

int ln_between(int n, const char *text, int len) {
    /* strnlen reads at most len bytes, so text needs no terminator within them. With n = 2,
       "hello" and len = 3 the result is 203. */
    return n * 100 + (int)strnlen(text, (size_t)len);
}

int ln_names(int count, const char **names) {
    int total = 0;
    for (int i = 0; i < count; i++) {
        total += (int)strlen(names[i]);
    }
    return total;
}

int ln_pack(const char *src, char *dst, int srcSize, int dstCapacity) {
    /* Tested before the copy, so dst is untouched when -1 is returned. */
    if (srcSize > dstCapacity) {
        return -1;
    }
    memcpy(dst, src, (size_t)srcSize);
    return srcSize;
}

int ln_unpack(const char *src, char *dst, int compressedSize, int dstCapacity) {
    return ln_pack(src, dst, compressedSize, dstCapacity);
}

int ln_take(void *buf, size_t *bufSizePtr) {
    /* The smaller of the capacity and 4: a size of 10 comes back as 4, a size of 2 stays 2. */
    size_t n = *bufSizePtr < 4 ? *bufSizePtr : 4;
    memset(buf, 'z', n);
    *bufSizePtr = n;
    return 0;
}

int ln_hex(char *hex, size_t hex_maxlen, const unsigned char *bin, size_t bin_len) {
    static const char digits[] = "0123456789abcdef";
    /* Two digits for each byte and one terminator: 3 bytes need room for 7 characters. */
    if (hex_maxlen < 2 * bin_len + 1) {
        return -1;
    }
    for (size_t i = 0; i < bin_len; i++) {
        /* The high four bits come first, so 0xaf becomes "af". */
        hex[2 * i] = digits[bin[i] >> 4];
        hex[2 * i + 1] = digits[bin[i] & 15];
    }
    hex[2 * bin_len] = 0;
    return 0;
}

int ln_names_total(const char **names, int total) { return ln_names(total, names); }

int ln_names_unnamed(int count, const char **names) { return ln_names(count, names); }

/* Needs room for four bytes, the terminator included. */
void ln_fill(char *out) { strcpy(out, "abc"); }

int ln_read(int *buf) {
    buf[0] = 42;
    return 1;
}

/* Writes exactly 8 bytes and no terminator, so out is not a C string afterwards. */
void ln_fill_sized(char *out) { memcpy(out, "12345678", 8); }

int ln_path_length(char *path) { return (int)strlen(path); }

int ln_first(int *values, int n) { return n > 0 ? values[0] : -1; }

double ln_read_one(const double *v) { return *v; }

int ln_keep(void *data) { return data != NULL; }

int ln_blob_byte(const ln_blob *b, int i) {
    return b->data ? ((const unsigned char *)b->data)[i] : -1;
}
