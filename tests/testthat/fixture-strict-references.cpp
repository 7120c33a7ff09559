// Glue fixture for strict references: resolution against the type names a binding was
// generated with, called the way generated glue calls it.
#include <Quorvel.h>

#include <cinttypes>
#include <cstdio>

extern "C" {

// The address (as "0x..." text) of object resolved against the names of a character vector
// (none for a zero-length one: the resolver's own refusal).
SEXP fx_strict_resolve(SEXP object, SEXP names) {
    const char *tags[8] = {NULL};
    int n = Rf_length(names) < 8 ? Rf_length(names) : 8;
    for (int i = 0; i < n; i++) {
        tags[i] = R_CHAR(STRING_ELT(names, i));
    }
    void *address = R_getNativeReferenceStrict(object, "handle", tags, n);
    char buf[32];
    snprintf(buf, sizeof buf, "0x%" PRIxPTR, (uintptr_t)address);
    return Rf_mkString(buf);
}

}  // extern "C"
