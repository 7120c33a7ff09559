// Glue fixture for classed error conditions: raises conditions with up to four name/value
// pairs laid out by R, including null pointers in any position, and shows what happens after
// a `stop` that returns.
#include <Quorvel.h>

extern "C" {

SEXP fx_raise(SEXP className, SEXP message) {
    raiseError(R_CHAR(STRING_ELT(className, 0)), R_CHAR(STRING_ELT(message, 0)));
    return Rf_mkString("returned");
}

// Up to four pairs: names[i] (NA for a null pointer) and values[[i]] (a null pointer where
// null_value[i] is TRUE). A null pointer always follows the last pair given.
SEXP fx_raise_values(SEXP className, SEXP message, SEXP names, SEXP values, SEXP null_value) {
    const char *n[4] = {NULL, NULL, NULL, NULL};
    SEXP v[4] = {NULL, NULL, NULL, NULL};
    int count = Rf_length(names);
    if (count > 4 || Rf_length(values) != count || Rf_length(null_value) != count) {
        Rf_error("%s", "the fixture takes up to four pairs, as names, values and null_value");
    }
    for (int i = 0; i < count; i++) {
        SEXP name = STRING_ELT(names, i);
        n[i] = name == NA_STRING ? NULL : R_CHAR(name);
        v[i] = LOGICAL(null_value)[i] ? NULL : VECTOR_ELT(values, i);
    }
    raiseErrorWithValues(R_CHAR(STRING_ELT(className, 0)), R_CHAR(STRING_ELT(message, 0)), n[0],
                         v[0], n[1], v[1], n[2], v[2], n[3], v[3], (const char *)NULL);
    return Rf_mkString("returned");
}

// A null pointer as the very first variadic argument: no pairs.
SEXP fx_raise_no_pairs(SEXP className) {
    raiseErrorWithValues(R_CHAR(STRING_ELT(className, 0)), "no pairs", (const char *)NULL);
    return Rf_mkString("returned");
}

// Values the fixture makes itself, protected until the call, as glue must keep them.
SEXP fx_raise_fresh_values(void) {
    SEXP a = PROTECT(Rf_ScalarInteger(42));
    SEXP b = PROTECT(Rf_mkString("forty-two"));
    raiseErrorWithValues("freshError", "fresh values", "a", a, "b", b, (const char *)NULL);
    UNPROTECT(2); /* b, a */
    return Rf_mkString("returned");
}

// Leaves one protection behind on purpose: shows that R reports an unbalanced .Call.
SEXP fx_unbalanced(void) {
    PROTECT(Rf_ScalarInteger(1));
    return Rf_mkString("returned");
}

}  // extern "C"
