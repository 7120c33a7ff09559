/* A stand-in for the C library's allocator, preloaded into a child R (helper-allocations.R).
 * Between shim_start() and the end of the process it records every block that Quorvel.so
 * itself takes with malloc, calloc or strdup (the caller's return address lies in its code),
 * and puts 64 guard bytes after each, so that a block allocated short is overrun into its
 * guard, however malloc rounds its size. shim_counts() reports the blocks still held, the
 * blocks made, and the guards found overwritten (on free and in the blocks still held).
 * strdup refuses the string "refuse this copy", to reach the library's out-of-memory paths.
 * Everything else goes to the C library's own allocator. */
#define _GNU_SOURCE
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);

enum { GUARD = 64, SLOTS = 1 << 16 };
static const unsigned char guard_byte = 0xA5;

static struct {
    void *ptr;
    size_t size;
} table[SLOTS];
static int active, held, made, overruns, full;
static uintptr_t lo, hi; /* the address range of Quorvel.so's segments */

static int find_library(struct dl_phdr_info *info, size_t size, void *data) {
    (void)size;
    (void)data;
    const char *name = info->dlpi_name;
    size_t n = strlen(name);
    if (n < 11 || strcmp(name + n - 11, "/Quorvel.so") != 0) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; i++) {
        if (info->dlpi_phdr[i].p_type != PT_LOAD) {
            continue;
        }
        uintptr_t a = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
        uintptr_t b = a + info->dlpi_phdr[i].p_memsz;
        if (!lo || a < lo) lo = a;
        if (b > hi) hi = b;
    }
    return 1;
}

static int from_library(void *caller) {
    return active && (uintptr_t)caller >= lo && (uintptr_t)caller < hi;
}

static size_t slot_of(void *p) { return ((uintptr_t)p >> 4) & (SLOTS - 1); }

static int guard_intact(void *p, size_t size) {
    const unsigned char *g = (const unsigned char *)p + size;
    for (int i = 0; i < GUARD; i++) {
        if (g[i] != guard_byte) return 0;
    }
    return 1;
}

static void *track(void *p, size_t size) {
    if (!p) return p;
    memset((unsigned char *)p + size, guard_byte, GUARD);
    for (size_t i = slot_of(p), k = 0; k < SLOTS; i = (i + 1) & (SLOTS - 1), k++) {
        if (!table[i].ptr) {
            table[i].ptr = p;
            table[i].size = size;
            held++;
            made++;
            return p;
        }
    }
    full = 1;
    return p;
}

/* Forgets p if it is recorded, checking its guard; returns whether it was. */
static int untrack(void *p) {
    if (!p || !held) return 0;
    for (size_t i = slot_of(p), k = 0; k < SLOTS && table[i].ptr; i = (i + 1) & (SLOTS - 1), k++) {
        if (table[i].ptr == p) {
            if (!guard_intact(p, table[i].size)) overruns++;
            /* Re-inserts the rest of the run, so that lookups of later entries still find them. */
            table[i].ptr = NULL;
            held--;
            for (size_t j = (i + 1) & (SLOTS - 1); table[j].ptr; j = (j + 1) & (SLOTS - 1)) {
                void *q = table[j].ptr;
                size_t s = table[j].size;
                table[j].ptr = NULL;
                for (size_t m = slot_of(q);; m = (m + 1) & (SLOTS - 1)) {
                    if (!table[m].ptr) {
                        table[m].ptr = q;
                        table[m].size = s;
                        break;
                    }
                }
            }
            return 1;
        }
    }
    return 0;
}

void *malloc(size_t n) {
    if (from_library(__builtin_return_address(0))) {
        return track(__libc_malloc(n + GUARD), n);
    }
    return __libc_malloc(n);
}

void *calloc(size_t n, size_t size) {
    if (from_library(__builtin_return_address(0)) && size && n <= SIZE_MAX / size) {
        return track(__libc_calloc(1, n * size + GUARD), n * size);
    }
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t n) {
    untrack(p);
    return __libc_realloc(p, n);
}

void free(void *p) {
    untrack(p);
    __libc_free(p);
}

char *strdup(const char *s) {
    if (strcmp(s, "refuse this copy") == 0) return NULL;
    size_t n = strlen(s) + 1;
    char *p = from_library(__builtin_return_address(0)) ? track(__libc_malloc(n + GUARD), n)
                                                        : __libc_malloc(n);
    if (p) memcpy(p, s, n);
    return p;
}

/* .C entry points. */
void shim_start(int *found) {
    lo = hi = 0;
    dl_iterate_phdr(find_library, NULL);
    held = made = overruns = full = 0;
    active = lo != 0;
    *found = active;
}

void shim_counts(int *nheld, int *nmade, int *noverruns) {
    int bad = overruns;
    for (size_t i = 0; i < SLOTS; i++) {
        if (table[i].ptr && !guard_intact(table[i].ptr, table[i].size)) bad++;
    }
    *nheld = full ? -1 : held;
    *nmade = made;
    *noverruns = bad;
}
