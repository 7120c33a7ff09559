// Glue fixture for arrays and pointer lists: makes native double arrays and array reference
// objects the way generated bindings do, and reads arrays and pointer-list records back, so
// that tests can see what the library wrote. Addresses travel to R as "0x..." text.
#include <Quorvel.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double array_cells[4];

SEXP address_text(const void *address) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%" PRIxPTR, (uintptr_t)address);
    return Rf_mkString(buf);
}

}  // namespace

extern "C" {

// A malloc array holding the given doubles, as a "doublePtr" reference of class "doublePtr".
SEXP fx_arr_doubles(SEXP values) {
    SEXP obj = PROTECT(R_createNativeReference(NULL, "doublePtr", "doublePtr"));
    double *array = (double *)malloc((XLENGTH(values) ? XLENGTH(values) : 1) * sizeof(double));
    if (!array) {
        Rf_error("%s", "fixture: out of memory");
    }
    memcpy(array, REAL(values), XLENGTH(values) * sizeof(double));
    R_SetExternalPtrAddr(R_do_slot(obj, Rf_install("ref")), array);
    UNPROTECT(1); /* obj */
    return obj;
}

// The first n doubles of the array behind a "doublePtr" reference.
SEXP fx_arr_read(SEXP ref, SEXP n) {
    const double *array = (const double *)R_getNativeReference(ref, "doublePtr", "doublePtr");
    SEXP ans = PROTECT(Rf_allocVector(REALSXP, Rf_asInteger(n)));
    memcpy(REAL(ans), array, XLENGTH(ans) * sizeof(double));
    UNPROTECT(1); /* ans */
    return ans;
}

// Whether a and b are the very same R object.
SEXP fx_arr_same(SEXP a, SEXP b) { return Rf_ScalarLogical(a == b); }

SEXP fx_arr_cell_address(SEXP index) { return address_text(&array_cells[Rf_asInteger(index)]); }

// R_createArrayReference on a fixture cell; dims NULL passes a null pointer and 0 dimensions.
SEXP fx_arr_create(SEXP index, SEXP className, SEXP typeName, SEXP dims, SEXP elementSize) {
    const int *d = dims == R_NilValue ? NULL : INTEGER(dims);
    unsigned int nd = dims == R_NilValue ? 0 : (unsigned int)XLENGTH(dims);
    return R_createArrayReference(&array_cells[Rf_asInteger(index)],
                                  R_CHAR(STRING_ELT(className, 0)), R_CHAR(STRING_ELT(typeName, 0)),
                                  d, nd, Rf_asInteger(elementSize));
}

// R_createArrayReference with any of its pointers null: className and typeName may be R NULL
// (a null pointer), dims R NULL (a null pointer) with the count ndims given separately.
SEXP fx_arr_create_raw(SEXP className, SEXP typeName, SEXP dims, SEXP ndims) {
    const char *cls = className == R_NilValue ? NULL : R_CHAR(STRING_ELT(className, 0));
    const char *type = typeName == R_NilValue ? NULL : R_CHAR(STRING_ELT(typeName, 0));
    const int *d = dims == R_NilValue ? NULL : INTEGER(dims);
    return R_createArrayReference(&array_cells[0], cls, type, d, (unsigned int)Rf_asInteger(ndims),
                                  (int)sizeof(double));
}

// The same from a class definition, with R_createArrayReferenceFromClass.
SEXP fx_arr_create_raw_class(SEXP classDef, SEXP typeName, SEXP dims, SEXP ndims) {
    const char *type = typeName == R_NilValue ? NULL : R_CHAR(STRING_ELT(typeName, 0));
    const int *d = dims == R_NilValue ? NULL : INTEGER(dims);
    return R_createArrayReferenceFromClass(&array_cells[0], classDef, type, d,
                                           (unsigned int)Rf_asInteger(ndims), (int)sizeof(double));
}

// The record behind a pointer-list reference, read as native code would: list(els, length),
// els as address texts, length as a double.
SEXP fx_arr_record(SEXP ref) {
    const RPointerList *record =
        (const RPointerList *)R_getNativeReference(ref, "RPointerList", "RPointerList");
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP els = PROTECT(Rf_allocVector(STRSXP, record->length));
    for (unsigned int i = 0; i < record->length; i++) {
        SEXP text = address_text(record->els[i]);
        SET_STRING_ELT(els, i, STRING_ELT(text, 0));
    }
    SET_VECTOR_ELT(ans, 0, els);
    SET_VECTOR_ELT(ans, 1, Rf_ScalarReal((double)record->length));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("els"));
    SET_STRING_ELT(names, 1, Rf_mkChar("length"));
    Rf_setAttrib(ans, R_NamesSymbol, names);
    UNPROTECT(3); /* names, els, ans */
    return ans;
}

// A pointer-list record that claims n addresses and holds none (els is null), for lengths
// that no R list in a test could reach.
SEXP fx_arr_record_of_length(SEXP n) {
    SEXP obj = PROTECT(R_createNativeReference(NULL, "RPointerList", "RPointerList"));
    RPointerList *record = (RPointerList *)malloc(sizeof(RPointerList));
    if (!record) {
        Rf_error("%s", "fixture: out of memory");
    }
    record->els = NULL;
    record->length = (unsigned int)Rf_asReal(n);
    R_SetExternalPtrAddr(R_do_slot(obj, Rf_install("ref")), record);
    UNPROTECT(1); /* obj */
    return obj;
}

// Frees a pointer list's record as the native code that took it over would, and clears it.
SEXP fx_arr_free_record(SEXP ref) {
    RPointerList *record =
        (RPointerList *)R_getNativeReference(ref, "RPointerList", "RPointerList");
    free(record->els);
    free(record);
    R_ClearExternalPtr(R_do_slot(ref, Rf_install("ref")));
    return R_NilValue;
}

}  // extern "C"
