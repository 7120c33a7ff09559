// Glue fixture for classed error conditions: raises conditions (raiseErrorWithValues and
// R_raiseCondition) with up to four name/value pairs laid out by R, including null pointers in
// any position, and shows what happens after a `stop` that returns.
#include <Quorvel.h>

extern "C" {

SEXP fx_raise(SEXP className, SEXP message) {
    raiseError(R_CHAR(STRING_ELT(className, 0)), R_CHAR(STRING_ELT(message, 0)));
    return Rf_mkString("returned");
}

namespace {

// Up to four pairs: names[i] (NA for a null pointer) and values[[i]] (a null pointer where
// null_value[i] is TRUE), as the variadic arguments of a raise take them.
struct fx_pairs {
    const char *n[4];
    SEXP v[4];
};

fx_pairs fx_read_pairs(SEXP names, SEXP values, SEXP null_value) {
    fx_pairs p = {{NULL, NULL, NULL, NULL}, {NULL, NULL, NULL, NULL}};
    int count = Rf_length(names);
    if (count > 4 || Rf_length(values) != count || Rf_length(null_value) != count) {
        Rf_error("%s", "the fixture takes up to four pairs, as names, values and null_value");
    }
    for (int i = 0; i < count; i++) {
        SEXP name = STRING_ELT(names, i);
        p.n[i] = name == NA_STRING ? NULL : R_CHAR(name);
        p.v[i] = LOGICAL(null_value)[i] ? NULL : VECTOR_ELT(values, i);
    }
    return p;
}

}  // namespace

// raiseErrorWithValues with the pairs of fx_read_pairs; a null pointer always follows the
// last pair given.
SEXP fx_raise_values(SEXP className, SEXP message, SEXP names, SEXP values, SEXP null_value) {
    fx_pairs p = fx_read_pairs(names, values, null_value);
    raiseErrorWithValues(R_CHAR(STRING_ELT(className, 0)), R_CHAR(STRING_ELT(message, 0)), p.n[0],
                         p.v[0], p.n[1], p.v[1], p.n[2], p.v[2], p.n[3], p.v[3],
                         (const char *)NULL);
    return Rf_mkString("returned");
}

// R_raiseCondition with up to four classes and the pairs of fx_read_pairs.
SEXP fx_raise_condition(SEXP classes, SEXP message, SEXP names, SEXP values, SEXP null_value) {
    const char *cls[4] = {NULL, NULL, NULL, NULL};
    int n = Rf_length(classes);
    if (n > 4) {
        Rf_error("%s", "the fixture takes up to four classes");
    }
    for (int i = 0; i < n; i++) {
        cls[i] = R_CHAR(STRING_ELT(classes, i));
    }
    fx_pairs p = fx_read_pairs(names, values, null_value);
    R_raiseCondition(cls, n, R_CHAR(STRING_ELT(message, 0)), p.n[0], p.v[0], p.n[1], p.v[1], p.n[2],
                     p.v[2], p.n[3], p.v[3], (const char *)NULL);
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
