// Native memory that R code can own: single int and long cells, byte copies of native blocks,
// and finalizers that free a block when R collects its external pointer. Blocks come from
// malloc and belong to nobody until a finalizer is registered on their pointer. References are
// resolved through R_getNativeReference (reference-objects.cpp).
#include "../frame.h"

namespace {

// The external pointer behind x: x itself, or slot "ref" of a reference object, followed
// through variable references. Raises, naming the argument as what, when none is found.
SEXP mem_extptr(SEXP x, const char *what) {
    if (TYPEOF(x) != EXTPTRSXP && R_has_slot(x, Rf_install("ref"))) {
        frame_nesting nest;
        nest.depth = 0;
        SEXP next = R_do_slot(x, Rf_install("ref"));
        while (TYPEOF(next) != EXTPTRSXP && R_has_slot(next, Rf_install("ref"))) {
            frame_nesting_step(&nest, x, next);
            x = next;
            next = R_do_slot(x, Rf_install("ref"));
        }
        x = next;
    }
    frame_need_extptr(x, what);
    return x;
}

// Makes an instance of className whose slot "ref" holds a new malloc cell of size bytes,
// tagged className. The R objects are made first, so a failed class lookup leaks nothing;
// a failed malloc raises failMessage.
SEXP mem_new_cell(const char *className, size_t size, const char *failMessage) {
    SEXP def = PROTECT(frame_find_class(className, true));
    SEXP obj = PROTECT(R_do_new_object(def));
    SEXP ptr = PROTECT(R_MakeExternalPtr(NULL, Rf_install(className), R_NilValue));
    R_do_slot_assign(obj, Rf_install("ref"), ptr);
    void *cell = malloc(size);
    if (!cell) {
        frame_raise(failMessage);
    }
    R_SetExternalPtrAddr(ptr, cell);
    UNPROTECT(3); /* ptr, obj, def */
    return obj;
}

// The byte count of R_duplicateArray: the first element of a double vector, truncated toward
// zero. Counts that no size can hold are refused before anything is resolved or allocated.
size_t mem_byte_count(SEXP count, double *value) {
    if (TYPEOF(count) != REALSXP || XLENGTH(count) < 1) {
        frame_raisef(
            "the byte count must be a double vector of length 1 or more, not %s of length %lld",
            frame_type_name(count), (long long)Rf_xlength(count));
    }
    double c = REAL(count)[0];
    if (ISNAN(c)) {
        frame_raise("the byte count is NA or NaN");
    }
    if (c < 0) {
        frame_raisef("the byte count is negative (%g)", c);
    }
    // (double)SIZE_MAX + 1 is 2^64 (2^32 on 32-bit targets), the first value too large.
    if (c >= (double)SIZE_MAX + 1.0) {
        if (!R_FINITE(c)) {
            frame_raise("the byte count is infinite");
        }
        frame_raisef("the byte count %.0f is too large for a size", c);
    }
    *value = c;
    return (size_t)c;
}

}  // namespace

extern "C" {

// A new uninitialised int cell as an "intPtr" reference object. No finalizer is attached: the
// caller owns the cell. Raises "Can't find class intPtr" or the allocation message.
QUORVEL_API SEXP R_new_int(void) {
    return mem_new_cell("intPtr", sizeof(int), "cannot allocate space for a single integer");
}

// As R_new_int, for one long cell and the class "long_intPtr".
QUORVEL_API SEXP R_new_long_int(void) {
    return mem_new_cell("long_intPtr", sizeof(long), "cannot allocate space for a single long int");
}

// Copies the first count[0] bytes (truncated) at the address of object into a new malloc
// block and returns a bare external pointer to it, with the tag and protected value of the
// pointer that was resolved (the inner object's for a variable reference). The caller owns
// the block; no finalizer is attached. A count of 0 copies nothing but still gives a block.
// Raises for a count no size can hold, for what resolution refuses, and when malloc fails.
QUORVEL_API SEXP R_duplicateArray(SEXP object, SEXP count) {
    double value;
    size_t nbytes = mem_byte_count(count, &value);
    void *source = R_getNativeReference(object, NULL, NULL);
    SEXP from = mem_extptr(object, "the object to copy");
    SEXP copy =
        PROTECT(R_MakeExternalPtr(NULL, R_ExternalPtrTag(from), R_ExternalPtrProtected(from)));
    // At least one byte, so that a count of 0 never reads as a failed allocation.
    void *block = malloc(nbytes ? nbytes : 1);
    if (!block) {
        frame_raisef("Cannot allocate %lf bytes to copy native array", value);
    }
    memcpy(block, source, nbytes);
    R_SetExternalPtrAddr(copy, block);
    UNPROTECT(1); /* copy */
    return copy;
}

// Registers finalizer on pointer (an external pointer, or a reference object standing for
// its slot "ref"): an external pointer whose address is an R_CFinalizer_t, or an R closure.
// Any other finalizer, NULL included, registers nothing. Raises for a null address (before
// the finalizer is looked at), for a first argument holding no external pointer, and for a
// native finalizer whose address is null. Returns R NULL.
QUORVEL_API SEXP R_RCppReference_addFinalizer(SEXP pointer, SEXP finalizer) {
    SEXP ptr = mem_extptr(pointer, "the pointer to finalize");
    if (!R_ExternalPtrAddr(ptr)) {
        frame_raise("attempting to add a finalizer to a NULL pointer");
    }
    if (TYPEOF(finalizer) == EXTPTRSXP) {
        void *routine = R_ExternalPtrAddr(finalizer);
        // R would call a null routine when it collects the pointer.
        if (!routine) {
            frame_raise("the native finalizer is an external pointer whose address is NULL");
        }
        R_RegisterCFinalizer(ptr, reinterpret_cast<R_CFinalizer_t>(routine));
    } else if (TYPEOF(finalizer) == CLOSXP) {
        R_RegisterFinalizer(ptr, finalizer);
    }
    return R_NilValue;
}

// The finalizer for malloc blocks: writes "Finalizing <address>" to stderr (flushed), frees
// the block and clears the pointer. A null address does nothing, so a second run is harmless.
// Allocates nothing and raises nothing: R runs it from its garbage collector.
QUORVEL_API void SimpleAllocFinalizer(SEXP pointer) { frame_free_block(pointer, true); }

}  // extern "C"
