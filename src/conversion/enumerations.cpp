// Enumeration values for generated glue: a C enumeration constant reaches R as an integer of
// length 1 named by its constant and classed by its enumeration, looked up in the parallel
// name and value tables that the glue holds for each enumeration.
#include "../frame.h"

extern "C" {

// A new integer holding value, with names = the first constant of the table whose value it
// is, then class = enumName. A value absent from the table (every value, for an empty table)
// raises "Unrecognized value (%d) in enumeration %s". The strings are copied. Returns
// unprotected.
QUORVEL_API SEXP createREnumerationValue(int value, const char *const *names, const int *values,
                                         int count, const char *enumName) {
    SEXP ans = PROTECT(Rf_allocVector(INTSXP, 1));
    INTEGER(ans)[0] = value;
    int i = 0;
    while (i < count && values[i] != value) {
        i++;
    }
    if (i >= count) {
        // Bounded formatting: a name too long for the message buffer is cut, not overrun.
        frame_raisef("Unrecognized value (%d) in enumeration %s", value, enumName);
    }
    SEXP name = PROTECT(Rf_mkString(names[i]));
    Rf_setAttrib(ans, R_NamesSymbol, name);
    SEXP cls = PROTECT(Rf_mkString(enumName));
    Rf_setAttrib(ans, R_ClassSymbol, cls);
    UNPROTECT(3); /* cls, name, ans */
    return ans;
}

}  // extern "C"
