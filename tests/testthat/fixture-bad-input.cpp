// Glue fixture for the bad-input sweep and the stress test: well-formed reference objects to
// hand the entry points beside the wrong values, and loops that make and resolve reference
// objects in bulk the way generated glue does.
#include <Quorvel.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A native array of double that the sweep's "doublePtr" references point to. Its size
// bounds every position that the sweep passes.
double sweep_doubles[8] = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};

// Distinct fake addresses for the bulk loop; they are compared, never dereferenced.
void *stress_address(R_xlen_t i) { return (void *)(uintptr_t)(0x10000 + 16 * (uintptr_t)i); }

}  // namespace

extern "C" {

// A reference object of class className, tagged typeName, to the sweep's array.
SEXP fx_sweep_ref(SEXP className, SEXP typeName) {
    return R_createNativeReference(sweep_doubles, R_CHAR(STRING_ELT(className, 0)),
                                   R_CHAR(STRING_ELT(typeName, 0)));
}

// TRUE when object resolves against typeName to the sweep's array.
SEXP fx_sweep_resolves(SEXP object, SEXP typeName) {
    void *address = R_getNativeReference(object, "sweep", R_CHAR(STRING_ELT(typeName, 0)));
    return Rf_ScalarLogical(address == sweep_doubles);
}

// The sweep's array, element i (0 to 7), as R sees it through the library.
SEXP fx_sweep_element(SEXP i) { return Rf_ScalarReal(sweep_doubles[Rf_asInteger(i) & 7]); }

// A bare external pointer to a new malloc block of one double, tagged "doublePtr", with no
// finalizer: a pointer on which a finalizer that frees may be registered.
SEXP fx_sweep_block(void) {
    double *block = (double *)malloc(sizeof(double));
    if (!block) {
        Rf_error("%s", "fx_sweep_block: out of memory");
    }
    *block = 0;
    return R_MakeExternalPtr(block, Rf_install("doublePtr"), R_NilValue);
}

// Makes n reference objects of className (typeName tags) at n distinct addresses, keeps
// them all in a list, then resolves each against typeName. Returns the number that gave
// back their own address.
SEXP fx_stress_refs(SEXP n, SEXP className, SEXP typeName) {
    R_xlen_t count = (R_xlen_t)Rf_asReal(n);
    const char *cls = R_CHAR(STRING_ELT(className, 0));
    const char *type = R_CHAR(STRING_ELT(typeName, 0));
    SEXP refs = PROTECT(Rf_allocVector(VECSXP, count));
    for (R_xlen_t i = 0; i < count; i++) {
        SET_VECTOR_ELT(refs, i, R_createNativeReference(stress_address(i), cls, type));
    }
    double matched = 0;
    for (R_xlen_t i = 0; i < count; i++) {
        void *address = R_getNativeReference(VECTOR_ELT(refs, i), "stress", type);
        matched += address == stress_address(i);
    }
    UNPROTECT(1); /* refs */
    return Rf_ScalarReal(matched);
}

}  // extern "C"
