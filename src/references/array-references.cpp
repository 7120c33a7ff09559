// Native arrays across the boundary: array reference objects that carry an array's address
// with its dimensions and element size, element access to native double arrays through
// "doublePtr" references, and pointer lists, native records that hold the addresses of an R
// list of reference objects. Resolution goes through R_getNativeReference.
#include "native-buffers.h"

namespace {

// Checks positions (an integer vector) before any element is touched, so that a bad call
// reads or writes nothing. Returns the number of positions.
// The element count of the native buffer behind ref when it is one (its record matches the
// address resolved), or -1: a plain reference carries no length.
R_xlen_t arr_buffer_count(SEXP ref, const void *address) {
    SEXP ptr = ref;
    if (TYPEOF(ptr) != EXTPTRSXP && Rf_isS4(ptr) && R_has_slot(ptr, Rf_install("ref"))) {
        ptr = R_do_slot(ptr, Rf_install("ref"));
    }
    const buf_header *rec = TYPEOF(ptr) == EXTPTRSXP ? buf_record_of(ptr) : NULL;
    return rec && rec->address == address && rec->elementSize == sizeof(double) ? rec->count : -1;
}

// Refuses a position at or past count (when count is known) before anything is touched.
void arr_check_bound(SEXP positions, R_xlen_t n, R_xlen_t count) {
    const int *pos = INTEGER(positions);
    for (R_xlen_t i = 0; count >= 0 && i < n; i++) {
        if (pos[i] >= count) {
            frame_raisef(
                "positions[%lld] (%d) is past the end of the native buffer, which holds "
                "%lld elements",
                (long long)i + 1, pos[i], (long long)count);
        }
    }
}

R_xlen_t arr_check_positions(SEXP positions) {
    if (TYPEOF(positions) != INTSXP) {
        frame_raisef("positions must be an integer vector, not an object of type %s",
                     frame_type_name(positions));
    }
    R_xlen_t n = XLENGTH(positions);
    const int *pos = INTEGER(positions);
    for (R_xlen_t i = 0; i < n; i++) {
        if (pos[i] == NA_INTEGER) {
            frame_raisef("positions[%lld] is NA", (long long)i + 1);
        }
        if (pos[i] < 0) {
            frame_raisef("positions[%lld] is negative (%d)", (long long)i + 1, pos[i]);
        }
    }
    return n;
}

}  // namespace

extern "C" {

// Makes an instance of className with slot "ref" (address tagged typeName, no finalizer),
// slot "length" (the ndims dimensions, in order; dims is not read when ndims is 0) and slot
// "elementSize". The array is neither copied nor owned. An undefined class raises R's own
// lookup error; a null typeName, and null dims with ndims above 0, raise before anything is
// made. Returns unprotected.
QUORVEL_API SEXP R_createArrayReference(void *address, const char *className, const char *typeName,
                                        const int *dims, unsigned int ndims, int elementSize) {
    if (!typeName) {
        frame_raise("the type name of a reference is a null pointer");
    }
    frame_need_dims(dims, ndims);
    SEXP def = PROTECT(frame_find_class(className, false));
    SEXP obj = PROTECT(R_do_new_object(def));
    SEXP ptr = PROTECT(R_MakeExternalPtr(address, Rf_install(typeName), R_NilValue));
    R_do_slot_assign(obj, Rf_install("ref"), ptr);
    frame_set_array_slots(obj, Rf_install("length"), Rf_install("elementSize"), dims, ndims,
                          elementSize);
    UNPROTECT(3); /* ptr, obj, def */
    return obj;
}

// The elements at positions (0-based, an integer vector) of the double array behind a
// "doublePtr" reference, as a new double vector. Raises for a reference that fails
// resolution and for an NA or negative position. A position past the array's end is detected
// only for a native buffer, which keeps its length; other references carry none.
QUORVEL_API SEXP R_getDoublePtr_els(SEXP ref, SEXP positions) {
    const double *array = (const double *)R_getNativeReference(ref, "doublePtr", "doublePtr");
    R_xlen_t n = arr_check_positions(positions);
    arr_check_bound(positions, n, arr_buffer_count(ref, array));
    SEXP ans = PROTECT(Rf_allocVector(REALSXP, n));
    const int *pos = INTEGER(positions);
    double *out = REAL(ans);
    for (R_xlen_t i = 0; i < n; i++) {
        out[i] = array[pos[i]];
    }
    UNPROTECT(1); /* ans */
    return ans;
}

// Writes values[i] to the element at positions[i] (0-based), in order, so a repeated position
// keeps its last value. values must be a double vector at least as long as positions; extra
// values are ignored. Every argument is checked before the first write. Returns ref itself.
QUORVEL_API SEXP R_getDoublePtr_setEls(SEXP ref, SEXP positions, SEXP values) {
    double *array = (double *)R_getNativeReference(ref, "doublePtr", "doublePtr");
    R_xlen_t n = arr_check_positions(positions);
    arr_check_bound(positions, n, arr_buffer_count(ref, array));
    if (TYPEOF(values) != REALSXP) {
        frame_raisef("values must be a double vector, not an object of type %s",
                     frame_type_name(values));
    }
    if (XLENGTH(values) < n) {
        frame_raisef("values (length %lld) is shorter than positions (length %lld)",
                     (long long)XLENGTH(values), (long long)n);
    }
    const int *pos = INTEGER(positions);
    const double *val = REAL(values);
    for (R_xlen_t i = 0; i < n; i++) {
        array[pos[i]] = val[i];
    }
    return ref;
}

// Makes a pointer list from an R list of reference objects: a malloc RPointerList record
// whose els holds each element's address in list order (no type test; a variable reference
// gives its inner object's address), wrapped as an "RPointerList" reference. Every element is
// resolved before the record is allocated, so a failing element raises its resolution error
// and leaks nothing. The record and els are never freed by the library. Returns unprotected.
QUORVEL_API SEXP R_listToRefArray(SEXP list) {
    if (TYPEOF(list) != VECSXP) {
        frame_raisef("the pointer list must be made from a list, not an object of type %s",
                     frame_type_name(list));
    }
    R_xlen_t n = XLENGTH(list);
    if ((unsigned long long)n > UINT32_MAX) {
        frame_raisef("a pointer list holds at most %u addresses, not %lld", UINT32_MAX,
                     (long long)n);
    }
    // The reference object first, with a null address, so that nothing can raise once the
    // record has been allocated.
    SEXP obj = PROTECT(R_createNativeReference(NULL, "RPointerList", "RPointerList"));
    SEXP ptr = R_do_slot(obj, Rf_install("ref"));
    // The addresses are gathered in R memory, which R reclaims if a resolution raises.
    SEXP scratch = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)(n * sizeof(void *))));
    void **addresses = (void **)RAW(scratch);
    for (R_xlen_t i = 0; i < n; i++) {
        addresses[i] = R_getNativeReference(VECTOR_ELT(list, i), NULL, NULL);
    }
    RPointerList *record = (RPointerList *)malloc(sizeof(RPointerList));
    if (!record) {
        frame_raise("cannot allocate the record of a pointer list");
    }
    // At least one slot, so that an empty list never reads as a failed allocation.
    record->els = (void **)malloc((n ? (size_t)n : 1) * sizeof(void *));
    if (!record->els) {
        free(record);
        frame_raisef("cannot allocate the %lld addresses of a pointer list", (long long)n);
    }
    if (n) {
        memcpy(record->els, addresses, (size_t)n * sizeof(void *));
    }
    record->length = (unsigned int)n;
    R_SetExternalPtrAddr(ptr, record);
    UNPROTECT(2); /* scratch, obj */
    return obj;
}

// The number of addresses in a pointer list, as a double (exact for every 32-bit count).
// Raises what resolving ref against "RPointerList" raises, before the record is read.
QUORVEL_API SEXP R_RPointerList_length(SEXP ref) {
    const RPointerList *record =
        (const RPointerList *)R_getNativeReference(ref, "RPointerList", "RPointerList");
    return Rf_ScalarReal((double)record->length);
}

}  // extern "C"
