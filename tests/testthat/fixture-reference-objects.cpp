// Glue fixture for reference objects: .Call entry points that drive the glue-facing
// functions the way generated bindings do. Addresses travel to R as "0x..." text, in the
// form that addressOf() gives, so tests can compare them.
#include <Quorvel.h>

#include <cinttypes>
#include <cstdio>

namespace {

int fixture_cells[4];

const char *opt_string(SEXP x) { return x == R_NilValue ? NULL : R_CHAR(STRING_ELT(x, 0)); }

SEXP address_text(const void *address) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%" PRIxPTR, (uintptr_t)address);
    return Rf_mkString(buf);
}

// A fixture cell (index 0 to 3), or null for NA.
void *cell(SEXP index) {
    int i = Rf_asInteger(index);
    return i == NA_INTEGER ? NULL : &fixture_cells[i];
}

}  // namespace

extern "C" {

SEXP fx_cell_address(SEXP index) { return address_text(cell(index)); }

SEXP fx_create_ref(SEXP index, SEXP className, SEXP typeName) {
    return R_createNativeReference(cell(index), opt_string(className), opt_string(typeName));
}

SEXP fx_make_var_ref(SEXP index, SEXP typeName) {
    return R_make_var_reference(cell(index), opt_string(typeName));
}

SEXP fx_resolve(SEXP object, SEXP typeName) {
    return address_text(R_getNativeReference(object, "fixture", opt_string(typeName)));
}

SEXP fx_resolve_var(SEXP object, SEXP typeName) {
    return address_text(getVariableReference(NULL, object, "fixture", opt_string(typeName)));
}

SEXP fx_is_var_ref(SEXP object) { return Rf_ScalarInteger(R_isVariableReference(object)); }

SEXP fx_is_s4_instance(SEXP object, SEXP className) {
    return Rf_ScalarInteger(IS_S4_INSTANCE(object, opt_string(className)));
}

// An external pointer with any tag (an R object, or NULL) and a fixture cell's address.
SEXP fx_extptr(SEXP index, SEXP tag) { return R_MakeExternalPtr(cell(index), tag, R_NilValue); }

}  // extern "C"
