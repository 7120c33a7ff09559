// Glue fixture for native memory: makes malloc blocks with known bytes, reads the bytes behind
// a pointer, writes native int and long cells, and calls finalizers directly, the way native
// code of a binding would. Addresses travel to R as "0x..." text, as addressOf() gives them.
#include <Quorvel.h>

#include <cstdlib>
#include <cstring>

namespace {

int counted_finalizations = 0;

// The address behind an external pointer, or behind a reference object (no type test).
void *address_of(SEXP x) {
    return TYPEOF(x) == EXTPTRSXP ? R_ExternalPtrAddr(x) : R_getNativeReference(x, NULL, NULL);
}

// A native finalizer other than the library's: counts its runs and frees the block.
void counting_finalizer(SEXP ptr) {
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    counted_finalizations++;
    free(address);
    R_ClearExternalPtr(ptr);
}

}  // namespace

extern "C" {

// A malloc block holding the bytes of a raw vector, as a reference object of className tagged
// typeName; with a protected value other than NULL, the pointer carries it.
SEXP fx_mem_block(SEXP bytes, SEXP className, SEXP typeName, SEXP prot) {
    SEXP obj = PROTECT(R_createNativeReference(NULL, R_CHAR(STRING_ELT(className, 0)),
                                               R_CHAR(STRING_ELT(typeName, 0))));
    SEXP ptr = R_do_slot(obj, Rf_install("ref"));
    R_SetExternalPtrProtected(ptr, prot);
    void *block = malloc(XLENGTH(bytes) ? XLENGTH(bytes) : 1);
    if (!block) {
        Rf_error("%s", "fixture: out of memory");
    }
    memcpy(block, RAW(bytes), XLENGTH(bytes));
    R_SetExternalPtrAddr(ptr, block);
    UNPROTECT(1); /* obj */
    return obj;
}

// The first n bytes behind x, as a raw vector.
SEXP fx_mem_bytes(SEXP x, SEXP n) {
    const void *address = address_of(x);
    SEXP ans = PROTECT(Rf_allocVector(RAWSXP, Rf_asInteger(n)));
    memcpy(RAW(ans), address, XLENGTH(ans));
    UNPROTECT(1); /* ans */
    return ans;
}

// Overwrites the bytes behind x with those of a raw vector.
SEXP fx_mem_write(SEXP x, SEXP bytes) {
    memcpy(address_of(x), RAW(bytes), XLENGTH(bytes));
    return R_NilValue;
}

// Stores value in the cell of an "intPtr" or a "long_intPtr" reference, resolved by its type.
SEXP fx_mem_set_int(SEXP ref, SEXP value) {
    *(int *)R_getNativeReference(ref, "intPtr", "intPtr") = Rf_asInteger(value);
    return R_NilValue;
}

SEXP fx_mem_set_long(SEXP ref, SEXP value) {
    *(long *)R_getNativeReference(ref, "long_intPtr", "long_intPtr") = (long)Rf_asReal(value);
    return R_NilValue;
}

// The protected value of an external pointer, and its tag's name ("NULL" for none).
SEXP fx_mem_protected(SEXP ptr) { return R_ExternalPtrProtected(ptr); }

SEXP fx_mem_tag(SEXP ptr) {
    SEXP tag = R_ExternalPtrTag(ptr);
    return Rf_mkString(tag == R_NilValue ? "NULL" : R_CHAR(PRINTNAME(tag)));
}

// Calls SimpleAllocFinalizer as R's collector would.
SEXP fx_mem_run_finalizer(SEXP ptr) {
    SimpleAllocFinalizer(ptr);
    return R_NilValue;
}

// The counting finalizer as an external pointer, and its number of runs.
SEXP fx_mem_counting_finalizer(void) {
    return R_MakeExternalPtr(reinterpret_cast<void *>(&counting_finalizer), R_NilValue, R_NilValue);
}

SEXP fx_mem_finalizations(void) { return Rf_ScalarInteger(counted_finalizations); }

}  // extern "C"
