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

// Frees a block of fx_sweep_block quietly; a finalizer that the sweep adds to the same
// pointer, run before or after it, finds the pointer cleared.
void sweep_free_block(SEXP ptr) {
    void *block = R_ExternalPtrAddr(ptr);
    if (block) {
        free(block);
        R_ClearExternalPtr(ptr);
    }
}

// An RDerivedClass instance with no method list, for the derived-class entry point. It lives
// as long as the fixture, so no reference to it ever dangles.
class SweepDerived final : public RDerivedClass {
  public:
    SweepDerived() : RDerivedClass(NULL) {}
    SEXP R_getDefaultMethods() const override { return R_NilValue; }
};
SweepDerived sweep_derived;

// Distinct fake addresses for the bulk loop; they are compared, never dereferenced.
void *stress_address(R_xlen_t i) { return (void *)(uintptr_t)(0x10000 + 16 * (uintptr_t)i); }

}  // namespace

extern "C" {

// Gives the native array its first values back, so that each case starts from the state of a
// fresh child whatever cases ran before it in the same one.
SEXP fx_sweep_reset(void) {
    for (int i = 0; i < 8; i++) {
        sweep_doubles[i] = i + 0.5;
    }
    return R_NilValue;
}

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

// A bare external pointer to a new malloc block of one double, tagged "doublePtr", that frees
// itself when R collects the pointer: a pointer on which the sweep may register finalizers.
SEXP fx_sweep_block(void) {
    SEXP ptr = PROTECT(R_MakeExternalPtr(NULL, Rf_install("doublePtr"), R_NilValue));
    double *block = (double *)malloc(sizeof(double));
    if (!block) {
        Rf_error("%s", "fx_sweep_block: out of memory");
    }
    *block = 0;
    R_SetExternalPtrAddr(ptr, block);
    R_RegisterCFinalizer(ptr, sweep_free_block);
    UNPROTECT(1); /* ptr */
    return ptr;
}

// A reference object of class className, tagged typeName, to the fixture's RDerivedClass
// instance.
SEXP fx_sweep_derived(SEXP className, SEXP typeName) {
    return R_createNativeReference(static_cast<RDerivedClass *>(&sweep_derived),
                                   R_CHAR(STRING_ELT(className, 0)),
                                   R_CHAR(STRING_ELT(typeName, 0)));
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
