// The protected mark: the attribute "C++Protected" set to TRUE on an R object, set by
// R_make_protected_callable and read by the two tests below. The attribute's symbol is
// interned on first need and kept in the one exported global, Protected_Indicator_Attribute,
// so that glue can use it directly.
#include "../frame.h"

namespace {

// The attribute's symbol, after RDerivedClass_init has run. The test of the global is made
// here, inline, so that a test of the mark pays no call for it once the symbol is set;
// RDerivedClass_init makes the same test and would return at once.
inline SEXP pm_symbol() {
    if (!Protected_Indicator_Attribute) {
        RDerivedClass_init();
    }
    return Protected_Indicator_Attribute;
}

}  // namespace

extern "C" {

// Null until RDerivedClass_init first runs; then the symbol "C++Protected", unless glue
// stored a symbol of its own here before that, which is then used as it is.
QUORVEL_API SEXP Protected_Indicator_Attribute = NULL;

// Interns and preserves the attribute's symbol once. The preservation is never released: the
// global holds the symbol for as long as the library is loaded. Cannot raise.
QUORVEL_API void RDerivedClass_init(void) {
    if (Protected_Indicator_Attribute) {
        return;
    }
    Protected_Indicator_Attribute = Rf_install("C++Protected");
    R_PreserveObject(Protected_Indicator_Attribute); /* kept for the library's lifetime */
}

// 1 when the object's "C++Protected" attribute is a logical vector whose first element is
// TRUE; 0 for anything else (absent, FALSE, NA, empty, another type). Never raises.
QUORVEL_API int RDerivedClass_isProtectedNativeObject(SEXP object) {
    SEXP mark = Rf_getAttrib(object, pm_symbol());
    if (mark == R_NilValue || TYPEOF(mark) != LGLSXP) {
        return 0;
    }
    return Rf_asLogical(mark) == TRUE;
}

// .Call entry: TRUE or FALSE (never NA) for RDerivedClass_isProtectedNativeObject.
QUORVEL_API SEXP R_isProtectedNativeObject(SEXP object) {
    return Rf_ScalarLogical(RDerivedClass_isProtectedNativeObject(object));
}

}  // extern "C"

// Marks the object itself (no copy) with "C++Protected" = TRUE and returns it. An object
// that cannot carry attributes, R NULL among them, raises R's own error from Rf_setAttrib.
QUORVEL_API SEXP R_make_protected_callable(SEXP object) {
    RDerivedClass_init();
    PROTECT(object);
    SEXP value = PROTECT(Rf_ScalarLogical(TRUE));
    Rf_setAttrib(object, Protected_Indicator_Attribute, value);
    UNPROTECT(2); /* value, object */
    return object;
}
