// Native buffers: malloc blocks of elements whose count and size are kept natively beside the
// block, in the external pointer's protected value, where R code cannot change them. Every
// access from R, and every bound that glue asks for, is checked against that record, never
// against a slot. A buffer owns its block through QuietAllocFinalizer.
#include "native-buffers.h"

#include <cmath>

namespace {

// Marks a raw vector as a buffer record ("QuorvBuf" in ASCII).
const uint64_t buf_magic = 0x5175617276427566ULL;

// What R code reads a buffer as, from its element size and type name.
int buf_kind_of(size_t elementSize, const char *typeName) {
    if (elementSize == 1) {
        return BUF_RAW;
    }
    if (elementSize == sizeof(int) && strcmp(typeName, "intPtr") == 0) {
        return BUF_INT;
    }
    if (elementSize == sizeof(double) && strcmp(typeName, "doublePtr") == 0) {
        return BUF_DOUBLE;
    }
    return BUF_OTHER;
}

// The R type of a buffer's elements; raises for a buffer that R code cannot read.
SEXPTYPE buf_rtype(const buf_header *rec, SEXP ptr) {
    switch (rec->kind) {
        case BUF_INT:
            return INTSXP;
        case BUF_DOUBLE:
            return REALSXP;
        case BUF_RAW:
            return RAWSXP;
        default:
            break;
    }
    SEXP tag = R_ExternalPtrTag(ptr);
    frame_raisef(
        "the elements of a native buffer of type %s (%zu bytes each) cannot be read "
        "or written from R",
        TYPEOF(tag) == SYMSXP ? R_CHAR(PRINTNAME(tag)) : "NULL", rec->elementSize);
}

// The data of an integer, double or raw vector.
void *buf_data(SEXP x) {
    switch (TYPEOF(x)) {
        case INTSXP:
            return INTEGER(x);
        case REALSXP:
            return REAL(x);
        default:
            return RAW(x);
    }
}

// Checks 1-based positions (integer or double) against the buffer's count before anything is
// read or written; returns their number.
R_xlen_t buf_check_positions(SEXP positions, R_xlen_t count) {
    int type = TYPEOF(positions);
    if (type != INTSXP && type != REALSXP) {
        frame_raisef("positions must be an integer or double vector, not an object of type %s",
                     frame_type_name(positions));
    }
    R_xlen_t n = XLENGTH(positions);
    for (R_xlen_t i = 0; i < n; i++) {
        double p = type == INTSXP
                       ? (INTEGER(positions)[i] == NA_INTEGER ? NA_REAL : INTEGER(positions)[i])
                       : REAL(positions)[i];
        if (ISNAN(p)) {
            frame_raisef("positions[%lld] is NA", (long long)i + 1);
        }
        if (p != std::trunc(p)) {
            frame_raisef("positions[%lld] (%g) is not a whole number", (long long)i + 1, p);
        }
        if (p < 1 || p > (double)count) {
            frame_raisef(
                "positions[%lld] (%.0f) is outside the native buffer, which holds %lld "
                "elements",
                (long long)i + 1, p, (long long)count);
        }
    }
    return n;
}

// The 0-based index of checked position i.
R_xlen_t buf_index(SEXP positions, R_xlen_t i) {
    return TYPEOF(positions) == INTSXP ? (R_xlen_t)INTEGER(positions)[i] - 1
                                       : (R_xlen_t)REAL(positions)[i] - 1;
}

// Raises unless count elements of elementSize bytes can be allocated.
void buf_check_size(R_xlen_t count, size_t elementSize) {
    if (count < 0) {
        frame_raisef("a native buffer cannot hold a negative number of elements (%lld)",
                     (long long)count);
    }
    if (elementSize == 0) {
        frame_raise("the elements of a native buffer must have a size of at least one byte");
    }
    if ((uint64_t)count > SIZE_MAX / elementSize) {
        frame_raisef("%lld elements of %zu bytes are too large for a native buffer",
                     (long long)count, elementSize);
    }
}

}  // namespace

SEXP vals_extptr(SEXP x, const char *what) {
    if (TYPEOF(x) == EXTPTRSXP) {
        return x;
    }
    if (Rf_isS4(x) && R_has_slot(x, Rf_install("ref"))) {
        SEXP ref = R_do_slot(x, Rf_install("ref"));
        if (TYPEOF(ref) == EXTPTRSXP) {
            return ref;
        }
    }
    frame_raisef(
        "%s must be a reference object or an external pointer, not an object of %s %s", what,
        Rf_isS4(x) ? "class" : "type",
        Rf_isS4(x) ? R_CHAR(STRING_ELT(Rf_getAttrib(x, R_ClassSymbol), 0)) : frame_type_name(x));
}

buf_header *buf_record(SEXP object, SEXP *pointer) {
    SEXP ptr = vals_extptr(object, "a native buffer");
    if (pointer) {
        *pointer = ptr;
    }
    return buf_record_of(ptr);
}

buf_header *buf_record_of(SEXP ptr) {
    SEXP prot = R_ExternalPtrProtected(ptr);
    if (TYPEOF(prot) != RAWSXP || XLENGTH(prot) != (R_xlen_t)sizeof(buf_header)) {
        return NULL;
    }
    buf_header *rec = reinterpret_cast<buf_header *>(RAW(prot));
    return rec->magic == buf_magic ? rec : NULL;
}

buf_header *buf_checked(SEXP object, const char *typeName, SEXP *pointer) {
    SEXP ptr;
    buf_header *rec = buf_record(object, &ptr);
    // The type first, as R_getNativeReference tests it, so that a reference of another type
    // is named as such whether it is a buffer or not.
    SEXP tag = R_ExternalPtrTag(ptr);
    if (typeName && *typeName && tag != Rf_install(typeName)) {
        frame_raisef("Looking for %s, got %s", typeName,
                     TYPEOF(tag) == SYMSXP ? R_CHAR(PRINTNAME(tag)) : "NULL");
    }
    if (!rec) {
        frame_raise("not a native buffer: its external pointer carries no buffer record");
    }
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        frame_raise(
            "the native buffer's address is NULL: it was freed, or read back from a saved R "
            "session");
    }
    // A pointer copied with its protected value (duplicateArray()) or given another address
    // by glue no longer matches the record: its bound would be someone else's.
    if (address != rec->address) {
        frame_raise(
            "not a native buffer: its pointer does not hold the block its record describes");
    }
    if (pointer) {
        *pointer = ptr;
    }
    return rec;
}

SEXP buf_new(R_xlen_t count, size_t elementSize, const char *className, const char *typeName,
             int kind) {
    buf_check_size(count, elementSize);
    // Every R object first, the finalizer registered, then the block: nothing can raise once
    // the block exists.
    SEXP def = PROTECT(frame_find_class(className, true));
    SEXP obj = PROTECT(R_do_new_object(def));
    SEXP rec = PROTECT(Rf_allocVector(RAWSXP, sizeof(buf_header)));
    memset(RAW(rec), 0, sizeof(buf_header));
    SEXP ptr = PROTECT(R_MakeExternalPtr(NULL, Rf_install(typeName), rec));
    R_do_slot_assign(obj, Rf_install("ref"), ptr);
    R_RegisterCFinalizer(ptr, QuietAllocFinalizer);
    // At least one element, so that an empty buffer still has an address of its own.
    void *block = calloc(count ? (size_t)count : 1, elementSize);
    if (!block) {
        frame_raisef("cannot allocate a native buffer of %lld elements of %zu bytes",
                     (long long)count, elementSize);
    }
    buf_header *h = reinterpret_cast<buf_header *>(RAW(rec));
    h->magic = buf_magic;
    h->address = block;
    h->count = count;
    h->elementSize = elementSize;
    h->kind = kind;
    R_SetExternalPtrAddr(ptr, block);
    UNPROTECT(4); /* ptr, rec, obj, def */
    return obj;
}

extern "C" {

// A new zeroed buffer owned by R (QuietAllocFinalizer). Returns unprotected.
QUORVEL_API SEXP R_newNativeBuffer(R_xlen_t count, size_t elementSize, const char *className,
                                   const char *typeName) {
    return buf_new(count, elementSize, className, typeName, buf_kind_of(elementSize, typeName));
}

// The first element of a live buffer and its count.
QUORVEL_API void *R_getNativeBuffer(SEXP object, const char *typeName, R_xlen_t *count) {
    buf_header *rec = buf_checked(object, typeName, NULL);
    if (count) {
        *count = rec->count;
    }
    return rec->address;
}

// Reallocates a buffer to count elements, zeroing new ones; the record follows the block.
QUORVEL_API void *R_resizeNativeBuffer(SEXP object, R_xlen_t count) {
    SEXP ptr;
    buf_header *rec = buf_checked(object, NULL, &ptr);
    buf_check_size(count, rec->elementSize);
    size_t old_bytes = (size_t)rec->count * rec->elementSize;
    size_t new_bytes = (size_t)count * rec->elementSize;
    void *block = realloc(rec->address, new_bytes ? new_bytes : 1);
    if (!block) {
        frame_raisef("cannot resize a native buffer to %lld elements of %zu bytes",
                     (long long)count, rec->elementSize);
    }
    if (new_bytes > old_bytes) {
        memset(static_cast<char *>(block) + old_bytes, 0, new_bytes - old_bytes);
    }
    rec->address = block;
    rec->count = count;
    R_SetExternalPtrAddr(ptr, block);
    return block;
}

// A new "RNativeBuffer" holding a copy of an integer, double or raw vector.
QUORVEL_API SEXP R_nativeBufferFromR(SEXP values) {
    int type = TYPEOF(values);
    if ((type != INTSXP && type != REALSXP && type != RAWSXP) || Rf_inherits(values, "integer64")) {
        frame_raisef("a native buffer is made from an integer, double or raw vector, not %s %s",
                     Rf_inherits(values, "integer64") ? "an" : "an object of type",
                     Rf_inherits(values, "integer64") ? "integer64" : frame_type_name(values));
    }
    R_xlen_t n = XLENGTH(values);
    SEXP obj;
    if (type == INTSXP) {
        obj = PROTECT(buf_new(n, sizeof(int), "RNativeBuffer", "intPtr", BUF_INT));
    } else if (type == REALSXP) {
        obj = PROTECT(buf_new(n, sizeof(double), "RNativeBuffer", "doublePtr", BUF_DOUBLE));
    } else {
        obj = PROTECT(buf_new(n, 1, "RNativeBuffer", "unsigned_charPtr", BUF_RAW));
    }
    if (n > 0) {
        buf_header *rec = buf_checked(obj, NULL, NULL);
        memcpy(rec->address, buf_data(values), (size_t)n * rec->elementSize);
    }
    UNPROTECT(1); /* obj */
    return obj;
}

// The element count of a live buffer, as a double (exact up to 2^53).
QUORVEL_API SEXP R_nativeBufferLength(SEXP buffer) {
    return Rf_ScalarReal((double)buf_checked(buffer, NULL, NULL)->count);
}

// The elements at 1-based positions, each checked against the count first.
QUORVEL_API SEXP R_nativeBuffer_els(SEXP buffer, SEXP positions) {
    SEXP ptr;
    buf_header *rec = buf_checked(buffer, NULL, &ptr);
    SEXPTYPE rtype = buf_rtype(rec, ptr);
    R_xlen_t n = buf_check_positions(positions, rec->count);
    SEXP ans = PROTECT(Rf_allocVector(rtype, n));
    const char *block = static_cast<const char *>(rec->address);
    char *out = static_cast<char *>(buf_data(ans));
    for (R_xlen_t i = 0; i < n; i++) {
        memcpy(out + i * rec->elementSize, block + buf_index(positions, i) * rec->elementSize,
               rec->elementSize);
    }
    UNPROTECT(1); /* ans */
    return ans;
}

// Writes values[i] at position positions[i] (1-based), in order; values must be of the
// buffer's R type and exactly as long as positions. Everything is checked before the first
// write. Returns buffer.
QUORVEL_API SEXP R_nativeBuffer_setEls(SEXP buffer, SEXP positions, SEXP values) {
    SEXP ptr;
    buf_header *rec = buf_checked(buffer, NULL, &ptr);
    SEXPTYPE rtype = buf_rtype(rec, ptr);
    R_xlen_t n = buf_check_positions(positions, rec->count);
    if ((SEXPTYPE)TYPEOF(values) != rtype || Rf_inherits(values, "integer64")) {
        frame_raisef("values must be a vector of type %s for this native buffer, not %s",
                     Rf_type2char(rtype), frame_type_name(values));
    }
    if (XLENGTH(values) != n) {
        frame_raisef("values (length %lld) must be as long as positions (length %lld)",
                     (long long)XLENGTH(values), (long long)n);
    }
    char *block = static_cast<char *>(rec->address);
    const char *in = static_cast<const char *>(buf_data(values));
    for (R_xlen_t i = 0; i < n; i++) {
        memcpy(block + buf_index(positions, i) * rec->elementSize, in + i * rec->elementSize,
               rec->elementSize);
    }
    return buffer;
}

// A copy of every element, as a vector of the buffer's R type.
QUORVEL_API SEXP R_nativeBufferToR(SEXP buffer) {
    SEXP ptr;
    buf_header *rec = buf_checked(buffer, NULL, &ptr);
    SEXPTYPE rtype = buf_rtype(rec, ptr);
    SEXP ans = PROTECT(Rf_allocVector(rtype, rec->count));
    if (rec->count > 0) {
        memcpy(buf_data(ans), rec->address, (size_t)rec->count * rec->elementSize);
    }
    UNPROTECT(1); /* ans */
    return ans;
}

}  // extern "C"
