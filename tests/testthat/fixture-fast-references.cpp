// Glue fixture for fast references: resolution on the fast path, class lookup in a package's
// namespace, and creation from a class definition or a prepared class, called the way
// generated glue calls them.
// Addresses travel to R as "0x..." text, as in fixture-reference-objects.cpp.
#include <Quorvel.h>

#include <cinttypes>
#include <cstdio>

namespace {

int fast_cells[4];

const char *fast_string(SEXP x) { return x == R_NilValue ? NULL : R_CHAR(STRING_ELT(x, 0)); }

SEXP fast_address_text(const void *address) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%" PRIxPTR, (uintptr_t)address);
    return Rf_mkString(buf);
}

// A fixture cell (index 0 to 3), or null for NA.
void *fast_cell(SEXP index) {
    int i = Rf_asInteger(index);
    return i == NA_INTEGER ? NULL : &fast_cells[i];
}

// The class that glue holds, found once and preserved, as the header's idiom does.
SEXP held_class = NULL;

}  // namespace

extern "C" {

SEXP fx_fast_cell_address(SEXP index) { return fast_address_text(fast_cell(index)); }

// An external pointer to a fixture cell with any tag (an R object, or NULL).
SEXP fx_fast_extptr(SEXP index, SEXP tag) {
    return R_MakeExternalPtr(fast_cell(index), tag, R_NilValue);
}

SEXP fx_fast_resolve(SEXP object, SEXP typeName) {
    return fast_address_text(R_getNativeReferenceFast(object, "fixture", fast_string(typeName)));
}

SEXP fx_find_class(SEXP className, SEXP packageName) {
    return R_findPackageClass(fast_string(className), fast_string(packageName));
}

// The prescribed creation on the same cells, to compare with creation from a class.
SEXP fx_create_by_name(SEXP index, SEXP className, SEXP typeName) {
    return R_createNativeReference(fast_cell(index), fast_string(className), fast_string(typeName));
}

SEXP fx_create_array_by_name(SEXP index, SEXP className, SEXP typeName, SEXP dims) {
    return R_createArrayReference(fast_cell(index), fast_string(className), fast_string(typeName),
                                  INTEGER(dims), (unsigned int)XLENGTH(dims), (int)sizeof(int));
}

SEXP fx_create_from_class(SEXP index, SEXP classDef, SEXP typeName) {
    return R_createNativeReferenceFromClass(fast_cell(index), classDef, fast_string(typeName));
}

// dims: an integer vector (its length is ndims), or NULL for a null dims pointer with ndims 1.
SEXP fx_create_array_from_class(SEXP index, SEXP classDef, SEXP typeName, SEXP dims) {
    const int *d = dims == R_NilValue ? NULL : INTEGER(dims);
    unsigned int n = dims == R_NilValue ? 1 : (unsigned int)XLENGTH(dims);
    return R_createArrayReferenceFromClass(fast_cell(index), classDef, fast_string(typeName), d, n,
                                           (int)sizeof(int));
}

SEXP fx_prepare_class(SEXP classDef) { return R_prepareReferenceClass(classDef); }

SEXP fx_create_from_prepared(SEXP index, SEXP prepared, SEXP typeName) {
    return R_createNativeReferenceFromPrepared(fast_cell(index), prepared, fast_string(typeName));
}

SEXP fx_create_array_from_prepared(SEXP index, SEXP prepared, SEXP typeName, SEXP dims) {
    const int *d = dims == R_NilValue ? NULL : INTEGER(dims);
    unsigned int n = dims == R_NilValue ? 1 : (unsigned int)XLENGTH(dims);
    return R_createArrayReferenceFromPrepared(fast_cell(index), prepared, fast_string(typeName), d,
                                              n, (int)sizeof(int));
}

// Makes a reference from the held class of className in packageName, looking it up on the
// first call only. Returns the reference; the held class stays preserved.
SEXP fx_create_from_held(SEXP index, SEXP className, SEXP packageName, SEXP typeName) {
    if (!held_class) {
        held_class = R_findPackageClass(fast_string(className), fast_string(packageName));
        R_PreserveObject(held_class); /* released by fx_release_held */
    }
    return R_createNativeReferenceFromClass(fast_cell(index), held_class, fast_string(typeName));
}

SEXP fx_release_held(void) {
    if (held_class) {
        R_ReleaseObject(held_class);
        held_class = NULL;
    }
    return R_NilValue;
}

}  // extern "C"
