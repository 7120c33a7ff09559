// Glue fixture for hostile but legal input: the type tests and resolutions of glue called on
// objects that are code (calls, symbols), nested or self-referring references, the nesting
// bound as the header gives it, and reference objects whose tag and protected value are any
// R value.
#include <Quorvel.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace {

int hostile_cell = 7;

SEXP address_text(void *address) {
    char text[2 + 2 * sizeof(void *) + 1];
    snprintf(text, sizeof text, "0x%" PRIxPTR, (uintptr_t)address);
    return Rf_mkString(text);
}

// NULL as R NULL, a string as its text.
const char *type_or_null(SEXP typeName) {
    return Rf_isNull(typeName) ? NULL : R_CHAR(STRING_ELT(typeName, 0));
}

}  // namespace

extern "C" {

SEXP fx_hostile_is_varref(SEXP x) { return Rf_ScalarInteger(R_isVariableReference(x)); }

SEXP fx_hostile_is_s4(SEXP x, SEXP className) {
    return Rf_ScalarInteger(IS_S4_INSTANCE(x, R_CHAR(STRING_ELT(className, 0))));
}

// The address that x resolves to against typeName (R NULL for none), as "0x..." text.
SEXP fx_hostile_resolve(SEXP x, SEXP typeName) {
    return address_text(R_getNativeReference(x, "x", type_or_null(typeName)));
}

SEXP fx_hostile_var_resolve(SEXP x, SEXP typeName) {
    return address_text(getVariableReference(NULL, x, "x", type_or_null(typeName)));
}

SEXP fx_hostile_max_nesting(void) { return Rf_ScalarInteger(QUORVEL_MAX_NESTING); }

// A reference object of className to a static int, whose pointer has tag and protected value
// prot, any R values.
SEXP fx_hostile_tagged(SEXP className, SEXP tag, SEXP prot) {
    SEXP obj =
        PROTECT(R_createNativeReference(&hostile_cell, R_CHAR(STRING_ELT(className, 0)), "intPtr"));
    SEXP ptr = PROTECT(R_MakeExternalPtr(&hostile_cell, tag, prot));
    R_do_slot_assign(obj, Rf_install("ref"), ptr);
    UNPROTECT(2); /* ptr, obj */
    return obj;
}

}  // extern "C"
