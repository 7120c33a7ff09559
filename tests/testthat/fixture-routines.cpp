// Glue fixture for routine references, callables and the protected mark: .Call entry points
// that make routine references with 0 to 4 parameter types, read callables with both
// readers, and mark and test objects. Addresses travel to R as "0x..." text.
#include <Quorvel.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Where Rfrom_Callbable writes its flag; R reads and sets it between calls.
int fixture_flag = -1;

const char *opt_string(SEXP x) { return x == R_NilValue ? NULL : R_CHAR(STRING_ELT(x, 0)); }

SEXP address_text(const void *address) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%" PRIxPTR, (uintptr_t)address);
    return Rf_mkString(buf);
}

double fixture_cos(double x) { return std::cos(x); }
int fixture_fallback(void) { return 0; }

}  // namespace

extern "C" {

// The fixture's own routines, by name: "cos", "fallback", or anything else for null.
SEXP fx_routine_address(SEXP which) {
    const char *w = R_CHAR(STRING_ELT(which, 0));
    void *address = NULL;
    if (strcmp(w, "cos") == 0) {
        address = (void *)&fixture_cos;
    } else if (strcmp(w, "fallback") == 0) {
        address = (void *)&fixture_fallback;
    }
    return address_text(address);
}

// A routine reference for fixture_cos (or null when null_address is TRUE) with the given
// name (R NULL for a null name), return type and up to four parameter types.
SEXP fx_routine_ref(SEXP name, SEXP returnType, SEXP types, SEXP null_address) {
    void *address = Rf_asLogical(null_address) == TRUE ? NULL : (void *)&fixture_cos;
    const char *n = opt_string(name);
    const char *r = opt_string(returnType);
    const char *t[4] = {NULL, NULL, NULL, NULL};
    int count = Rf_length(types);
    if (count > 4) {
        Rf_error("%s", "the fixture takes at most four parameter types");
    }
    for (int i = 0; i < count; i++) {
        t[i] = R_CHAR(STRING_ELT(types, i));
    }
    switch (count) {
        case 0:
            return createRRoutineReference(address, n, r, 0);
        case 1:
            return createRRoutineReference(address, n, r, 1, t[0]);
        case 2:
            return createRRoutineReference(address, n, r, 2, t[0], t[1]);
        case 3:
            return createRRoutineReference(address, n, r, 3, t[0], t[1], t[2]);
        default:
            return createRRoutineReference(address, n, r, 4, t[0], t[1], t[2], t[3]);
    }
}

// Only the count ends the variadic part: a fifth argument after four names is never read.
SEXP fx_routine_ref_extra(void) {
    return createRRoutineReference(NULL, "f", "void", 2, "int", "char *", "not read");
}

// An external pointer to fixture_cos (or null) with any tag: an R symbol made from a string,
// or R NULL for no tag.
SEXP fx_routine_ptr(SEXP tag, SEXP null_address) {
    void *address = Rf_asLogical(null_address) == TRUE ? NULL : (void *)&fixture_cos;
    SEXP sym = tag == R_NilValue ? R_NilValue : Rf_install(R_CHAR(STRING_ELT(tag, 0)));
    return R_MakeExternalPtr(address, sym, R_NilValue);
}

// Rfrom_Callbable on x. With use_flag TRUE the flag goes to fixture_flag, else a null flag
// pointer is passed. Gives list(result, flag): the closure itself for a closure, otherwise
// the address as text.
SEXP fx_from_callable(SEXP x, SEXP typeName, SEXP use_flag) {
    int *flag = Rf_asLogical(use_flag) == TRUE ? &fixture_flag : NULL;
    void *result = Rfrom_Callbable(x, opt_string(typeName), flag);
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(ans, 0, TYPEOF(x) == CLOSXP ? (SEXP)result : address_text(result));
    SET_VECTOR_ELT(ans, 1, Rf_ScalarInteger(fixture_flag));
    UNPROTECT(1); /* ans */
    return ans;
}

SEXP fx_set_flag(SEXP value) {
    fixture_flag = Rf_asInteger(value);
    return R_NilValue;
}

SEXP fx_get_flag(void) { return Rf_ScalarInteger(fixture_flag); }

// R_asFunctionPointer on x, with fixture_fallback as the R-function routine (or null when
// null_fallback is TRUE). The routine chosen, as text.
SEXP fx_as_function_pointer(SEXP x, SEXP null_fallback) {
    void *fallback = Rf_asLogical(null_fallback) == TRUE ? NULL : (void *)&fixture_fallback;
    return address_text(R_asFunctionPointer(x, fallback));
}

// The protected mark from C.

// Protected_Indicator_Attribute as it stands: R NULL for a null pointer, else its value.
SEXP fx_indicator(void) {
    return Protected_Indicator_Attribute ? Protected_Indicator_Attribute : R_NilValue;
}

// Stores a symbol of the caller's choosing before the first initialisation.
SEXP fx_set_indicator(SEXP name) {
    Protected_Indicator_Attribute = Rf_install(R_CHAR(STRING_ELT(name, 0)));
    return R_NilValue;
}

SEXP fx_init(SEXP times) {
    int n = Rf_asInteger(times);
    for (int i = 0; i < n; i++) {
        RDerivedClass_init();
    }
    return R_NilValue;
}

SEXP fx_mark(SEXP x) { return R_make_protected_callable(x); }

// TRUE when marking gives back the very object it was passed.
SEXP fx_mark_is_same(SEXP x) { return Rf_ScalarLogical(R_make_protected_callable(x) == x); }

SEXP fx_is_marked(SEXP x) { return Rf_ScalarInteger(RDerivedClass_isProtectedNativeObject(x)); }

}  // extern "C"
