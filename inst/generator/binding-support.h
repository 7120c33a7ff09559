// Private to a generated binding's glue: the argument checks, conversions and ownership that
// every bound function shares, on top of Quorvel.h (whose callback contexts the glue's
// callbacks run through). The binding generator copies this file into the package's src/
// unchanged; the glue file includes it.
#ifndef QUORVEL_BINDING_SUPPORT_H
#define QUORVEL_BINDING_SUPPORT_H

#include <Quorvel.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
[[noreturn]] void
qv_fail(const char *format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    Rf_error("%s", buf);
}

// What an R value is, for messages.
const char *qv_describe(SEXP x) {
    if (Rf_isS4(x)) {
        SEXP cls = Rf_getAttrib(x, R_ClassSymbol);
        if (TYPEOF(cls) == STRSXP && Rf_length(cls) > 0) {
            return R_CHAR(STRING_ELT(cls, 0));
        }
    }
    return Rf_type2char(TYPEOF(x));
}

// Strings cross as UTF-8, in C and C++ glue alike. Going in, a string's text is translated
// to UTF-8 from the encoding R knows it in (native, latin1 or UTF-8), which loses nothing
// whatever the session's locale; a string marked "bytes" passes its bytes as they are.
// The translation lives in R_alloc memory until the .Call returns.
const char *qv_text(SEXP ch) {
    return Rf_getCharCE(ch) == CE_BYTES ? R_CHAR(ch) : Rf_translateCharUTF8(ch);
}

// The symbol of slot "ref", installed once (symbols are never collected).
SEXP qv_ref_symbol(void) {
    static SEXP sym = NULL;
    if (!sym) {
        sym = Rf_install("ref");
    }
    return sym;
}

// The common case of a reference argument, settled without a call into the run-time: an S4
// object whose slot "ref" is an external pointer tagged tag with a non-null address (so not
// ended, nor from an earlier session): what the strict test accepts. Null for anything
// else, which the full checks after it then accept or refuse with their own messages.
void *qv_ref_fast(SEXP x, const char *tag) {
    if (!Rf_isS4(x)) {
        return NULL;
    }
    SEXP ptr = Rf_getAttrib(x, qv_ref_symbol());
    if (TYPEOF(ptr) != EXTPTRSXP) {
        return NULL;
    }
    SEXP have = R_ExternalPtrTag(ptr);
    if (TYPEOF(have) != SYMSXP || strcmp(R_CHAR(PRINTNAME(have)), tag) != 0) {
        return NULL;
    }
    return R_ExternalPtrAddr(ptr);
}

// A reference object for a T * argument: the address after the strict type test (the tag
// the glue was generated with, qualified by package, which no R code can change), or null
// for R NULL when allow_null. Anything else is refused by name.
void *qv_ref(SEXP x, const char *arg, const char *tag, int allow_null) {
    void *address = qv_ref_fast(x, tag);
    if (address) {
        return address;
    }
    if (x == R_NilValue) {
        if (allow_null) {
            return NULL;
        }
        qv_fail("argument '%s' must be a reference to a %s, not NULL", arg, tag);
    }
    if (Rf_isS4(x)) {
        R_checkNativeObject(x, arg);
    }
    const char *tags[] = {tag};
    return R_getNativeReferenceStrict(x, arg, tags, 1);
}

// An untyped pointer argument (void *, byte pointers) whose size is not known: R NULL (when
// allow_null), a reference object or a buffer; for a const pointer also a raw vector or a
// string (their bytes, read during the call). A writable pointer never takes R's own memory:
// the library could write into a string every R value shares, or past a vector's end.
void *qv_any_pointer(SEXP x, const char *arg, int writable, int allow_null) {
    if (x == R_NilValue) {
        if (allow_null) {
            return NULL;
        }
        qv_fail("argument '%s' must not be NULL", arg);
    }
    if (!writable && TYPEOF(x) == RAWSXP) {
        return RAW(x);
    }
    if (!writable && TYPEOF(x) == STRSXP && Rf_length(x) == 1 && STRING_ELT(x, 0) != NA_STRING) {
        return const_cast<char *>(qv_text(STRING_ELT(x, 0)));
    }
    if (!Rf_isS4(x)) {
        qv_fail(writable ? "argument '%s' is written by the library: it must be a reference "
                           "object or a buffer from nativeBuffer(), not %s"
                         : "argument '%s' must be a reference object, a raw vector or one string, "
                           "not %s",
                arg, qv_describe(x));
    }
    R_checkNativeObject(x, arg);
    return R_getNativeReference(x, arg, NULL);
}

int qv_is_integer64(SEXP x) { return TYPEOF(x) == REALSXP && Rf_inherits(x, "integer64"); }

// One whole number within [lo, hi]: an integer, a double holding a whole number (exact up
// to 2^53) or an integer64. Never rounds; the range is compared in integers.
long long qv_whole(SEXP x, const char *arg, long long lo, long long hi) {
    // The common case first: one integer in range.
    if (TYPEOF(x) == INTSXP && XLENGTH(x) == 1) {
        int i = INTEGER(x)[0];
        if (i != NA_INTEGER && i >= lo && i <= hi) {
            return i;
        }
    }
    if (TYPEOF(x) == REALSXP && XLENGTH(x) == 1 && !OBJECT(x)) {
        double d = REAL(x)[0];
        if (d == floor(d) && fabs(d) <= 9007199254740992.0 && d >= (double)lo && d <= (double)hi) {
            return (long long)d;
        }
    }
    if (Rf_length(x) != 1 || (TYPEOF(x) != INTSXP && TYPEOF(x) != REALSXP && TYPEOF(x) != LGLSXP)) {
        qv_fail("argument '%s' must be one number, not %s of length %d", arg, qv_describe(x),
                Rf_length(x));
    }
    long long v;
    if (qv_is_integer64(x)) {
        int64_t bits;
        memcpy(&bits, REAL(x), sizeof bits);
        if (bits == INT64_MIN) {
            qv_fail("argument '%s' must not be NA", arg);
        }
        v = (long long)bits;
    } else if (TYPEOF(x) == REALSXP) {
        double d = REAL(x)[0];
        if (ISNAN(d)) {
            qv_fail("argument '%s' must not be NA", arg);
        }
        if (d != floor(d) || fabs(d) > 9007199254740992.0) {
            qv_fail("argument '%s' must be a whole number (up to 2^53; pass an integer64 beyond)",
                    arg);
        }
        v = (long long)d;
    } else {
        int i = TYPEOF(x) == INTSXP ? INTEGER(x)[0] : LOGICAL(x)[0];
        if (i == NA_INTEGER) {
            qv_fail("argument '%s' must not be NA", arg);
        }
        v = i;
    }
    if (v < lo || v > hi) {
        qv_fail("argument '%s' is out of range for its C type (%lld)", arg, v);
    }
    return v;
}

// An unsigned 64-bit value: as qv_whole, from 0 up to hi. An integer64 holds all 64 bits:
// a negative one stands for the value 2^64 above it (the form results above 2^63 - 1 come
// back in), so that such values, error codes near 2^64 included, convert back exactly.
unsigned long long qv_unsigned(SEXP x, const char *arg, unsigned long long hi) {
    unsigned long long v;
    if (qv_is_integer64(x) && Rf_length(x) == 1) {
        int64_t bits;
        memcpy(&bits, REAL(x), sizeof bits);
        if (bits == INT64_MIN) {
            qv_fail("argument '%s' must not be NA", arg);
        }
        memcpy(&v, &bits, sizeof v);
    } else {
        v = (unsigned long long)qv_whole(x, arg, 0, INT64_MAX);
    }
    if (v > hi) {
        qv_fail("argument '%s' is out of range for its C type (%llu)", arg, v);
    }
    return v;
}

double qv_double(SEXP x, const char *arg) {
    if (qv_is_integer64(x)) {
        return (double)qv_whole(x, arg, INT64_MIN + 1, INT64_MAX);
    }
    if ((TYPEOF(x) != REALSXP && TYPEOF(x) != INTSXP) || Rf_length(x) != 1) {
        qv_fail("argument '%s' must be one number, not %s", arg, qv_describe(x));
    }
    return Rf_asReal(x);
}

int qv_logical(SEXP x, const char *arg) {
    if (TYPEOF(x) != LGLSXP || Rf_length(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) {
        qv_fail("argument '%s' must be TRUE or FALSE", arg);
    }
    return LOGICAL(x)[0];
}

// Whether size bytes are valid UTF-8 without a zero byte; *ascii tells whether all are ASCII.
int qv_utf8_valid(const unsigned char *p, size_t size, int *ascii) {
    *ascii = 1;
    size_t i = 0;
    while (i < size) {
        unsigned char c = p[i];
        if (c == 0) {
            return 0;
        }
        if (c < 0x80) {
            i++;
            continue;
        }
        *ascii = 0;
        int n;
        if (c >= 0xc2 && c <= 0xdf) {
            n = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            n = 2;
        } else if (c >= 0xf0 && c <= 0xf4) {
            n = 3;
        } else {
            return 0;
        }
        if (size - i <= (size_t)n) {
            return 0;
        }
        for (int k = 1; k <= n; k++) {
            if ((p[i + k] & 0xc0) != 0x80) {
                return 0;
            }
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8.
        unsigned char d = p[i + 1];
        if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) ||
            (c == 0xf4 && d > 0x8f)) {
            return 0;
        }
        i += (size_t)n + 1;
    }
    return 1;
}

// Coming back, the library's n bytes (no zero among them) as an R string: marked UTF-8 when
// they are valid UTF-8, and marked "bytes" otherwise, so that R never takes bytes for text
// they are not, and they go back to the library unchanged. Unprotected.
SEXP qv_mkchar(const char *s, size_t n) {
    if (n > 2147483647u) {
        qv_fail("a string of %.0f bytes is longer than R strings can be", (double)n);
    }
    int ascii;
    int utf8 = qv_utf8_valid(reinterpret_cast<const unsigned char *>(s), n, &ascii);
    return Rf_mkCharLenCE(s, (int)n, utf8 ? CE_UTF8 : CE_BYTES);
}

// A C string result as a character vector of length 1 (NA for a null pointer). Unprotected.
SEXP qv_string_to_r(const char *s) {
    if (!s) {
        return Rf_ScalarString(NA_STRING);
    }
    SEXP ch = PROTECT(qv_mkchar(s, strlen(s)));
    SEXP out = Rf_ScalarString(ch);
    UNPROTECT(1); /* ch */
    return out;
}

// A string: NA gives a null pointer (for fields and the arguments that may be null). Valid
// during the call.
const char *qv_string(SEXP x, const char *arg) {
    if (TYPEOF(x) != STRSXP || Rf_length(x) != 1) {
        qv_fail("argument '%s' must be one string, not %s of length %d", arg, qv_describe(x),
                Rf_length(x));
    }
    SEXP s = STRING_ELT(x, 0);
    return s == NA_STRING ? NULL : qv_text(s);
}

// A string argument: NA (or R NULL) passes a null pointer only when allow_null, and is an
// error otherwise; it never passes the text "NA".
const char *qv_string_arg(SEXP x, const char *arg, int allow_null) {
    if (x == R_NilValue && allow_null) {
        return NULL;
    }
    const char *s = qv_string(x, arg);
    if (!s && !allow_null) {
        qv_fail("argument '%s' must not be NA: the function needs a string", arg);
    }
    return s;
}

// A writable copy of a string argument, in R_alloc memory freed when the call returns.
char *qv_string_copy(SEXP x, const char *arg, int allow_null) {
    const char *s = qv_string_arg(x, arg, allow_null);
    if (!s) {
        return NULL;
    }
    size_t n = strlen(s) + 1;
    char *copy = R_alloc(n, 1);
    memcpy(copy, s, n);
    return copy;
}

// A string for a const char name[size] parameter: copied into size zeroed bytes (R_alloc
// memory freed when the call returns), so that the library may read all of them; a string
// that does not fit with a zero is refused.
const char *qv_char_array_arg(SEXP x, const char *arg, size_t size, int allow_null) {
    const char *s = qv_string_arg(x, arg, allow_null);
    if (!s) {
        return NULL;
    }
    size_t n = strlen(s);
    if (n + 1 > size) {
        qv_fail("argument '%s' holds at most %.0f bytes and a zero, not %.0f", arg,
                (double)(size - 1), (double)n);
    }
    char *copy = R_alloc(size, 1);
    memset(copy, 0, size);
    memcpy(copy, s, n);
    return copy;
}

// Results, through the library's conversions (same representations). All return unprotected.

SEXP qv_int64_to_r(long long value) { return convertInt64ToR((int64_t)value); }

// Explicit 64-bit unsigned values exactly, as integer64 bits; sizes and counts as doubles
// (exact to 2^53, beyond as integer64 bits, so that error codes near 2^64 convert back).
SEXP qv_uint64_to_r(unsigned long long value) { return convertUInt64BitsToR((uint64_t)value); }

SEXP qv_size_to_r(unsigned long long value) { return convertSizeToR((uint64_t)value); }

SEXP qv_ssize_to_r(long long value) { return convertSignedSizeToR((int64_t)value); }

// An enumeration value; a value that no constant has gets an NA name instead of an error.
SEXP qv_enum_to_r(int value, const char *const *names, const int *values, int count,
                  const char *enum_name) {
    return createREnumerationValueLenient(value, names, values, count, enum_name);
}

// Ownership lives in the run-time (Quorvel.h, shared native objects): every reference to one
// native object shares its state, owner, kept values and end.

// The address of the block R owns behind object, or null.
void *qv_owned_block(SEXP object) { return R_ownedBlock(object, NULL); }

// A new reference object of class_def (the class qv_class holds) whose slot "ref" holds
// address tagged tag.
SEXP qv_new_object(void *address, SEXP class_def, const char *tag) {
#ifdef QUORVEL_BINDING_FAST
    return R_createNativeReferenceFromPrepared(address, class_def, tag);
#else
    SEXP object = PROTECT(R_do_new_object(class_def));
    SEXP ptr = PROTECT(R_MakeExternalPtr(address, Rf_install(tag), R_NilValue));
    R_do_slot_assign(object, Rf_install("ref"), ptr);
    UNPROTECT(2); /* ptr, object */
    return object;
#endif
}

// A new reference object of class_def owning a zeroed block of size bytes. The R objects
// come first, so that an R error cannot leak the block.
SEXP qv_new_block(size_t size, SEXP class_def, const char *tag) {
    SEXP object = PROTECT(qv_new_object(NULL, class_def, tag));
    R_newOwnedBlock(object, size);
    UNPROTECT(1); /* object */
    return object;
}

// The names of a function's result list: made once, kept for the package's lifetime and
// shared by every list it returns (R copies a shared vector before changing it).
SEXP qv_names(const char *const *names, int n, SEXP *made) {
    if (!*made) {
        SEXP x = PROTECT(R_makeNames(names, n));
        R_PreserveObject(x);
        MARK_NOT_MUTABLE(x);
        UNPROTECT(1); /* x, now preserved */
        *made = x;
    }
    return *made;
}

// Keeps value alive with object's native object, under key (replacing the value kept before
// under that key), whichever reference to it is passed.
void qv_keep(SEXP object, const char *key, SEXP value) {
    R_keepWithNativeObject(object, key, value);
}

SEXP qv_kept(SEXP object, const char *key) { return R_keptWithNativeObject(object, key); }

// A class, looked up once and held while the package is loaded: on the fast paths the class
// of the package's own namespace, prepared for making its objects.
SEXP qv_class(const char *name, const char *package, SEXP *cache) {
    if (!*cache) {
#ifdef QUORVEL_BINDING_FAST
        SEXP def = R_prepareReferenceClass(R_findPackageClass(name, package));
#else
        (void)package;
        SEXP def = R_do_MAKE_CLASS(name);
#endif
        R_PreserveObject(def); /* held for the package's lifetime */
        *cache = def;
    }
    return *cache;
}

// The address of a block that R owns (a record or a buffer) and its size.
void *qv_block_data(SEXP object, size_t *size) {
    void *data = Rf_isS4(object) ? R_ownedBlock(object, size) : NULL;
    if (!data) {
        qv_fail("%s", "expected memory made by this package (a record or a buffer)");
    }
    return data;
}

// Memory that goes with a length (a buffer and its size, an array the library fills): the R
// value whose memory the library reads or, when writable, writes. A vector that another R
// value may share is copied before the library writes it, so that no other value changes;
// the glue protects what comes back and returns it. rtype is the R type whose elements are
// the C elements (INTSXP for int, REALSXP for double), RAWSXP when none is.
SEXP qv_span_value(SEXP x, const char *arg, int writable, SEXPTYPE rtype, int allow_null) {
    if (x == R_NilValue ||
        (TYPEOF(x) == STRSXP && Rf_length(x) == 1 && STRING_ELT(x, 0) == NA_STRING && !writable)) {
        if (allow_null) {
            return R_NilValue;
        }
        qv_fail("argument '%s' must not be %s", arg, x == R_NilValue ? "NULL" : "NA");
    }
    if (TYPEOF(x) == RAWSXP || (rtype != RAWSXP && TYPEOF(x) == (int)rtype)) {
        return writable && MAYBE_SHARED(x) ? Rf_duplicate(x) : x;
    }
    if (TYPEOF(x) == STRSXP && Rf_length(x) == 1) {
        if (writable) {
            qv_fail(
                "argument '%s' is written by the library: pass a raw vector or a buffer "
                "from nativeBuffer(), not a string",
                arg);
        }
        return x;
    }
    if (Rf_isS4(x)) {
        return x;
    }
    qv_fail("argument '%s' must be a raw vector%s%s or a buffer from nativeBuffer(), not %s", arg,
            rtype == INTSXP    ? ", an integer vector"
            : rtype == REALSXP ? ", a double vector"
                               : "",
            writable ? "" : ", one string", qv_describe(x));
}

void *qv_owned_bytes(SEXP object, size_t *size);

// The address of what qv_span_value gave and its size in bytes (a string's without its
// zero). A reference object whose size this package does not know is refused: nothing
// could check the length that goes with it.
void *qv_span_data(SEXP v, const char *arg, double *bytes) {
    switch (TYPEOF(v)) {
        case NILSXP:
            *bytes = 0;
            return NULL;
        case RAWSXP:
            *bytes = (double)XLENGTH(v);
            return RAW(v);
        case INTSXP:
            *bytes = (double)XLENGTH(v) * sizeof(int);
            return INTEGER(v);
        case REALSXP:
            *bytes = (double)XLENGTH(v) * sizeof(double);
            return REAL(v);
        case STRSXP: {
            // The text as every string argument passes it (qv_text).
            const char *s = qv_text(STRING_ELT(v, 0));
            *bytes = (double)strlen(s);
            return const_cast<char *>(s);
        }
        default:
            break;
    }
    size_t size;
    void *data = qv_owned_bytes(v, &size);
    if (!data) {
        qv_fail(
            "argument '%s': the size of this reference is not known, so the length that "
            "goes with it cannot be checked; pass a raw vector or a buffer from "
            "nativeBuffer()",
            arg);
    }
    *bytes = (double)size;
    return data;
}

// A pointer to typed elements (char *, int *, double *) takes memory, never a record: a
// reference to a record of this package holds a C struct, not elements of the pointer's
// type. R vectors, this package's buffers and nativeBuffer() pass; only a void * takes a
// record's bytes.
void qv_span_typed(SEXP v, const char *arg) {
    if (!Rf_isS4(v) || Rf_inherits(v, "RNativeBuffer")) {
        return;
    }
    SEXP ptr = Rf_getAttrib(v, qv_ref_symbol());
    if (TYPEOF(ptr) == EXTPTRSXP && R_ExternalPtrTag(ptr) == Rf_install("qv_buffer")) {
        return;
    }
    qv_fail("argument '%s' must be memory (a vector or a buffer), not a reference to a %s", arg,
            qv_describe(v));
}

// A count R gives for what argument of_arg holds (have of them, called held in the message
// for NULL and unit in the others): R NULL for all of them, else a whole number from 0 to
// have, and at most hi (its C type's largest value).
double qv_count_within(SEXP n, const char *arg, const char *of_arg, double have, const char *held,
                       const char *unit, double hi) {
    if (n == R_NilValue) {
        if (have > hi) {
            qv_fail("argument '%s' holds %.0f %s, more than argument '%s' can say", of_arg, have,
                    held, arg);
        }
        return have;
    }
    long long v = qv_whole(n, arg, INT64_MIN + 1, INT64_MAX);
    if (v < 0) {
        qv_fail(
            "argument '%s' must not be negative (NULL, the default, passes all of argument "
            "'%s')",
            arg, of_arg);
    }
    if ((double)v > have) {
        qv_fail("argument '%s' (%lld) is more than the %.0f %s of argument '%s'", arg, v, have,
                unit, of_arg);
    }
    if ((double)v > hi) {
        qv_fail("argument '%s' is out of range for its C type (%lld)", arg, v);
    }
    return (double)v;
}

// The length that goes with the buffer of argument buf_arg, which holds bytes bytes: R NULL
// for all of it, else a whole number of elements of elt bytes, from 0 to what the buffer
// holds, and at most hi (its C type's largest value).
double qv_span_length(SEXP n, const char *arg, const char *buf_arg, double bytes, double elt,
                      double hi) {
    return qv_count_within(n, arg, buf_arg, floor(bytes / elt), "elements",
                           elt == 1 ? "bytes" : "elements", hi);
}

// The address of what qv_span_value gave for a fixed-size array parameter, which must hold
// at least need bytes (R NULL, where allowed, gives a null pointer).
void *qv_span_need(SEXP v, const char *arg, double need) {
    if (v == R_NilValue) {
        return NULL;
    }
    double bytes;
    void *data = qv_span_data(v, arg, &bytes);
    if (bytes < need) {
        qv_fail("argument '%s' must hold at least %.0f bytes, not %.0f", arg, need, bytes);
    }
    return data;
}

// The storage of an array the glue allocates for the library to fill: count elements of elt
// bytes in an R vector of type rtype (raw for anything but int and double), zeroed.
SEXP qv_out_array(double count, double elt, SEXPTYPE rtype) {
    R_xlen_t n = rtype == RAWSXP ? (R_xlen_t)(count * elt) : (R_xlen_t)count;
    SEXP v = PROTECT(Rf_allocVector(rtype, n));
    if (n) {
        memset(rtype == RAWSXP   ? (void *)RAW(v)
               : rtype == INTSXP ? (void *)INTEGER(v)
                                 : (void *)REAL(v),
               0, rtype == RAWSXP ? (size_t)n : (size_t)n * (size_t)elt);
    }
    UNPROTECT(1); /* v */
    return v;
}

// A char array the library filled, as one string: up to its first zero, or all of it.
SEXP qv_raw_to_string(SEXP raw) {
    const char *p = reinterpret_cast<const char *>(RAW(raw));
    size_t size = (size_t)XLENGTH(raw), n = 0;
    while (n < size && p[n]) {
        n++;
    }
    SEXP ch = PROTECT(qv_mkchar(p, n));
    SEXP out = Rf_ScalarString(ch);
    UNPROTECT(1); /* ch */
    return out;
}

// A character vector of n strings (a null string gives NA).
SEXP qv_strings_to_r(char *const *strings, int n) {
    if (n < 0) {
        n = 0;
    }
    SEXP x = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; strings && i < n; i++) {
        SET_STRING_ELT(x, i, strings[i] ? qv_mkchar(strings[i], strlen(strings[i])) : NA_STRING);
    }
    UNPROTECT(1); /* x */
    return x;
}

// n bytes that a callback was given with their length: one string (a null pointer gives NA)
// or a raw vector.
SEXP qv_bytes_to_r(const void *bytes, long long n, int as_string) {
    if (n < 0 || (!bytes && n > 0)) {
        n = 0;
    }
    if (as_string) {
        if (!bytes) {
            return Rf_ScalarString(NA_STRING);
        }
        if (n > INT_MAX) {
            qv_fail("a string of %lld bytes is too long for R", n);
        }
        // Marked as every string result is (qv_mkchar).
        SEXP ch = PROTECT(qv_mkchar(static_cast<const char *>(bytes), static_cast<size_t>(n)));
        SEXP out = Rf_ScalarString(ch);
        UNPROTECT(1); /* ch */
        return out;
    }
    SEXP x = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(n)));
    if (n > 0) {
        memcpy(RAW(x), bytes, static_cast<size_t>(n));
    }
    UNPROTECT(1); /* x */
    return x;
}

// Element i of a numeric vector as a new vector of length 1 (integer64 kept).
SEXP qv_elt(SEXP x, R_xlen_t i) {
    switch (TYPEOF(x)) {
        case INTSXP:
            return Rf_ScalarInteger(INTEGER(x)[i]);
        case LGLSXP:
            return Rf_ScalarLogical(LOGICAL(x)[i]);
        case REALSXP: {
            SEXP e = PROTECT(Rf_ScalarReal(REAL(x)[i]));
            if (qv_is_integer64(x)) {
                Rf_classgets(e, Rf_mkString("integer64"));
            }
            UNPROTECT(1); /* e */
            return e;
        }
        default:
            qv_fail("expected a numeric vector, not %s", qv_describe(x));
    }
}

// A list of scalars of one kind as one vector (for array fields).
SEXP qv_flatten(SEXP list) {
    R_xlen_t n = XLENGTH(list);
    SEXPTYPE type = n ? TYPEOF(VECTOR_ELT(list, 0)) : LGLSXP;
    SEXP out = PROTECT(Rf_allocVector(type, n));
    for (R_xlen_t i = 0; i < n; i++) {
        SEXP e = VECTOR_ELT(list, i);
        if (type == INTSXP) {
            INTEGER(out)[i] = INTEGER(e)[0];
        } else if (type == REALSXP) {
            REAL(out)[i] = REAL(e)[0];
        } else {
            LOGICAL(out)[i] = LOGICAL(e)[0];
        }
    }
    if (n && Rf_inherits(VECTOR_ELT(list, 0), "integer64")) {
        Rf_classgets(out, Rf_mkString("integer64"));
    }
    UNPROTECT(1); /* out */
    return out;
}

// A char array field as one string, read up to its first zero or its end.
SEXP qv_char_array_to_r(const char *field, size_t size) {
    size_t n = 0;
    while (n < size && field[n]) {
        n++;
    }
    SEXP ch = PROTECT(qv_mkchar(field, n));
    SEXP out = Rf_ScalarString(ch);
    UNPROTECT(1); /* ch */
    return out;
}

// Copies one string into a char array field, refusing one that does not fit with its zero.
void qv_char_array_from_r(char *field, size_t size, SEXP value, const char *name) {
    const char *s = qv_string(value, name);
    if (!s) {
        qv_fail("field '%s' cannot hold NA", name);
    }
    size_t n = strlen(s);
    if (n + 1 > size) {
        qv_fail("field '%s' holds at most %.0f bytes and a zero, not %.0f", name,
                (double)(size - 1), (double)n);
    }
    memset(field, 0, size);
    memcpy(field, s, n);
}

// A new byte buffer that R owns, holding a copy of a raw vector or a string's text (with its
// zero) as every string argument passes it (qv_text: UTF-8, or a "bytes" string's bytes as
// they are), or count zeroed bytes for a number.
SEXP qv_buffer_from_r(SEXP x, SEXP class_def) {
    size_t n;
    const void *from = NULL;
    if (TYPEOF(x) == RAWSXP) {
        n = (size_t)XLENGTH(x);
        from = RAW(x);
    } else if (TYPEOF(x) == STRSXP && Rf_length(x) == 1 && STRING_ELT(x, 0) != NA_STRING) {
        from = qv_text(STRING_ELT(x, 0));
        n = strlen(static_cast<const char *>(from)) + 1;
    } else {
        n = (size_t)qv_unsigned(x, "size", 4503599627370496ULL);
    }
    SEXP buffer = PROTECT(qv_new_block(n, class_def, "qv_buffer"));
    if (from && n) {
        memcpy(qv_block_data(buffer, NULL), from, n);
    }
    UNPROTECT(1); /* buffer */
    return buffer;
}

// The bytes behind an object whose memory R owns: a record or buffer of this package, or a
// native buffer of Quorvel's (nativeBuffer(), of raw, integer or double elements). Null, and
// a size of 0, for anything else.
void *qv_owned_bytes(SEXP object, size_t *size) {
    *size = 0;
    if (!Rf_isS4(object)) {
        return NULL;
    }
    void *block = R_ownedBlock(object, size);
    if (block) {
        return block;
    }
    *size = 0;
    SEXP ref = Rf_install("ref");
    if (!Rf_inherits(object, "RNativeBuffer") || !R_has_slot(object, ref) ||
        TYPEOF(R_do_slot(object, ref)) != EXTPTRSXP) {
        return NULL;
    }
    SEXP tag = R_ExternalPtrTag(R_do_slot(object, ref));
    size_t element = tag == Rf_install("unsigned_charPtr") ? 1
                     : tag == Rf_install("intPtr")         ? sizeof(int)
                     : tag == Rf_install("doublePtr")      ? sizeof(double)
                                                           : 0;
    if (!element) {
        return NULL;
    }
    R_xlen_t count = 0;
    void *data = R_getNativeBuffer(object, NULL, &count);
    *size = (size_t)count * element;
    return data;
}

// Refuses a length larger than what is left of the buffer that pointer (the field key of
// object) points into, when R owns that buffer.
void qv_check_length(SEXP object, const char *key, const void *pointer, double length) {
    SEXP kept = qv_kept(object, key);
    size_t size;
    const char *base =
        kept == R_NilValue ? NULL : static_cast<const char *>(qv_owned_bytes(kept, &size));
    if (!base) {
        return;
    }
    const char *at = static_cast<const char *>(pointer);
    if (at < base || at > base + size) {
        return; /* the field points elsewhere now */
    }
    double left = (double)(size - (size_t)(at - base));
    if (length > left) {
        qv_fail("a length of %.0f is more than the %.0f bytes left in the buffer of field '%s'",
                length, left, key);
    }
}

// A reference object for an address the library gave, or R NULL for a null address: the one
// R holds for that object when there is one, else a new one sharing the object's state.
// class_def: the class qv_class holds.
SEXP qv_wrap(void *address, SEXP class_def, const char *tag) {
    if (!address) {
        return R_NilValue;
    }
    // The reference R holds already, when it does: nothing new to make or to finalize.
    SEXP held = R_heldNativeReference(address, tag, class_def);
    if (held != R_NilValue) {
        return held;
    }
    SEXP object = PROTECT(qv_new_object(address, class_def, tag));
    R_shareNativeObject(object);
    UNPROTECT(1); /* object */
    return object;
}

// R owns what object refers to: end runs once when R collects its last reference (for a
// block, before the block is freed).
void qv_own(SEXP object, void (*end)(void *)) {
    if (object != R_NilValue) {
        R_ownNativeObject(object, end);
    }
}

// object was given by a function of parent: it keeps parent alive and, when the library only
// lends it, ends with it.
void qv_child(SEXP object, SEXP parent) {
    if (object != R_NilValue && parent != R_NilValue) {
        R_setNativeParent(object, parent);
    }
}

// After R code called how, which ends object: every reference to it says so, and nothing is
// left for the finalizer.
void qv_ended(SEXP object, const char *how) {
    if (Rf_isS4(object)) {
        R_endNativeObject(object, how);
    }
}

// A reference for an address whose function handed over a count of a counted type: R
// keeps that count (R NULL for a null address).
SEXP qv_wrap_counted(void *address, SEXP class_def, const char *tag) {
    if (!address) {
        return R_NilValue;
    }
    // The reference R holds already, when it does, takes the count.
    SEXP held = R_heldNativeReference(address, tag, class_def);
    if (held != R_NilValue) {
        PROTECT(held);
        R_shareCountedNativeObject(held);
        UNPROTECT(1); /* held */
        return held;
    }
    SEXP object = PROTECT(qv_new_object(address, class_def, tag));
    R_shareCountedNativeObject(object);
    UNPROTECT(1); /* object */
    return object;
}

// After R code called a retain function that returns nothing: R holds one count more.
void qv_retained(SEXP object) {
    if (Rf_isS4(object)) {
        R_shareCountedNativeObject(object);
    }
}

// After R code called how, the release function of a counted type: one of R's counts is
// gone, and with the last every reference is ended.
void qv_released(SEXP object, const char *how) {
    if (Rf_isS4(object)) {
        R_releaseNativeCount(object, how);
    }
}

// Before and after a call that takes ownership of object: R stops ending it; it becomes a
// lent child of owner (R NULL: ended as by how).
void qv_before_give(SEXP object) {
    if (Rf_isS4(object)) {
        R_prepareToGiveNativeObject(object);
    }
}

void qv_give(SEXP object, SEXP owner, const char *how) {
    if (Rf_isS4(object)) {
        R_giveNativeObject(object, Rf_isS4(owner) ? owner : R_NilValue, how);
    }
}

// Calls on a handle in progress: a callback that a library keeps (a handler set with
// set_handler(parser, f)) and calls during a later call on the handle finds its context kept
// with that handle, at any depth; the first one that fails during a call is raised once the
// library has returned.
void qv_handle_enter(SEXP handle) { R_enterHandleCall(handle); }

// Ends the innermost call on a handle: the context that failed during it, or null.
RCallback *qv_handle_leave(void) { return R_leaveHandleCall(); }

// The context kept under key with the innermost handle of a call in progress that has one
// (its level through level), or null. Allocates nothing and raises nothing.
RCallback *qv_handle_callback(const char *key, int *level) { return R_handleCallback(key, level); }

void qv_handle_failed(int level, RCallback *cb) { R_handleCallFailed(level, cb); }

// A character vector as a NULL-terminated array of its strings (const char **), valid during
// the call (R_alloc). NA is refused: it would end the array early.
const char **qv_strings_from_r(SEXP x, const char *arg) {
    if (TYPEOF(x) != STRSXP) {
        qv_fail("argument '%s' must be a character vector, not %s", arg, qv_describe(x));
    }
    R_xlen_t n = XLENGTH(x);
    const char **out = reinterpret_cast<const char **>(R_alloc((size_t)n + 1, sizeof(char *)));
    for (R_xlen_t i = 0; i < n; i++) {
        if (STRING_ELT(x, i) == NA_STRING) {
            qv_fail("argument '%s' must hold no NA (element %.0f)", arg, (double)(i + 1));
        }
        out[i] = qv_text(STRING_ELT(x, i));
    }
    out[n] = NULL;
    return out;
}

// The count that goes with an array of strings (int count, const char **names): at most the
// length of strings, the character vector given for the array; NULL, the default, passes all
// of them.
double qv_strings_count(SEXP n, const char *arg, const char *strings_arg, SEXP strings, double hi) {
    return qv_count_within(n, arg, strings_arg, (double)XLENGTH(strings), "strings", "strings", hi);
}

// A NULL-terminated array of strings as a character vector (a null array gives character(0)).
SEXP qv_null_terminated_to_r(const char *const *strings) {
    R_xlen_t n = 0;
    while (strings && strings[n]) {
        n++;
    }
    SEXP x = PROTECT(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; i++) {
        SET_STRING_ELT(x, i, qv_mkchar(strings[i], strlen(strings[i])));
    }
    UNPROTECT(1); /* x */
    return x;
}

// Raises the error condition of class cls for a failed call, its code the R value given
// (protected by the caller).
[[noreturn]] void qv_raise_value(const char *cls, const char *function, SEXP value,
                                 const char *message) {
    char buf[4096];
    snprintf(buf, sizeof buf, "%s failed: %s", function, message ? message : "error");
    SEXP fn = PROTECT(Rf_mkString(function));
    SEXP text = PROTECT(qv_string_to_r(message));
    R_raiseErrorWithValues(cls, buf, "code", value, "function", fn, "detail", text,
                           (const char *)NULL);
    Rf_error("%s", buf);
}

// Raises the error condition of class cls for a failed call.
[[noreturn]] void qv_raise_code(const char *cls, const char *function, long long code,
                                const char *message) {
    char buf[4096];
    snprintf(buf, sizeof buf, "%s failed: %s", function, message ? message : "error");
    SEXP value =
        PROTECT(code >= -2147483647LL && code <= 2147483647LL ? Rf_ScalarInteger((int)code)
                                                              : Rf_ScalarReal((double)code));
    SEXP fn = PROTECT(Rf_mkString(function));
    SEXP text = PROTECT(qv_string_to_r(message));
    R_raiseErrorWithValues(cls, buf, "code", value, "function", fn, "detail", text,
                           (const char *)NULL);
    Rf_error("%s", buf);
}

}  // namespace

#endif
