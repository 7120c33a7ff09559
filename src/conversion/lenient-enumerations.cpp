// Enumerations as C libraries use them: a value that the glue's table does not know (a newer
// library's result code) comes back named NA instead of ending the call, a bit mask comes back
// with the names of the constants it combines and the bits left over, and an R value (a
// constant's name or a number) goes back to the C value. The tables are createREnumerationValue's.
#include <climits>
#include <cmath>

#include "../frame.h"

namespace {

// Sets names (a one-element character vector holding name, NA for a null name) and class.
void enum_set_name_and_class(SEXP ans, const char *name, const char *enumName) {
    SEXP names = PROTECT(name ? Rf_mkString(name) : Rf_ScalarString(NA_STRING));
    Rf_setAttrib(ans, R_NamesSymbol, names);
    SEXP cls = PROTECT(Rf_mkString(enumName));
    Rf_setAttrib(ans, R_ClassSymbol, cls);
    UNPROTECT(2); /* cls, names */
}

// Whether constant i is named in mask, given the bits that earlier constants have named: all
// of its bits are set and not all of them are named already; a zero constant only names a zero
// mask, and only the first one.
bool enum_flag_named(unsigned v, unsigned mask, unsigned named, bool zero_named) {
    if (v == 0) {
        return mask == 0 && !zero_named;
    }
    return (mask & v) == v && (named & v) != v;
}

// The position of name in the table, or -1.
int enum_find_name(const char *name, const char *const *names, int count) {
    for (int i = 0; i < count; i++) {
        if (strcmp(names[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

// The int that a number x stands for: an integer (its NA only when classed enumName, since
// INT_MIN is a C value like any other), an integer64 or a double, when exactly an int.
int enum_number(SEXP x, const char *enumName) {
    if (TYPEOF(x) == INTSXP) {
        int v = INTEGER(x)[0];
        if (v == NA_INTEGER && !Rf_inherits(x, enumName)) {
            frame_raisef("NA is not a value of enumeration %s", enumName);
        }
        return v;
    }
    double d;
    if (Rf_inherits(x, "integer64")) {
        int64_t bits;
        memcpy(&bits, REAL(x), sizeof bits);
        if (bits == INT64_MIN) {
            frame_raisef("NA is not a value of enumeration %s", enumName);
        }
        if (bits < INT_MIN || bits > INT_MAX) {
            frame_raisef("%lld is not a value of enumeration %s: it does not fit in an int",
                         (long long)bits, enumName);
        }
        return (int)bits;
    }
    d = REAL(x)[0];
    if (ISNAN(d)) {
        frame_raisef("NA is not a value of enumeration %s", enumName);
    }
    if (d != std::trunc(d) || d < INT_MIN || d > INT_MAX) {
        frame_raisef("%.17g is not a value of enumeration %s: it is not an int", d, enumName);
    }
    return (int)d;
}

// The value of the constant named by the string s, or an R error.
int enum_named_value(SEXP s, const char *const *names, const int *values, int count,
                     const char *enumName) {
    if (s == NA_STRING) {
        frame_raisef("NA is not a constant of enumeration %s", enumName);
    }
    const char *name = R_CHAR(s);
    int i = enum_find_name(name, names, count);
    if (i < 0) {
        frame_raisef("\"%s\" is not a constant of enumeration %s", name, enumName);
    }
    return values[i];
}

[[noreturn]] void enum_raise_type(SEXP x, const char *what, const char *enumName) {
    frame_raisef("a value of enumeration %s must be %s, not an object of type %s and length %lld",
                 enumName, what, frame_type_name(x), (long long)Rf_xlength(x));
}

}  // namespace

extern "C" {

// As createREnumerationValue, with an NA name for a value that the table lacks.
QUORVEL_API SEXP createREnumerationValueLenient(int value, const char *const *names,
                                                const int *values, int count,
                                                const char *enumName) {
    SEXP ans = PROTECT(Rf_allocVector(INTSXP, 1));
    INTEGER(ans)[0] = value;
    int i = 0;
    while (i < count && values[i] != value) {
        i++;
    }
    enum_set_name_and_class(ans, i < count ? names[i] : NULL, enumName);
    UNPROTECT(1); /* ans */
    return ans;
}

// A bit mask as an integer classed enumName, with the names of its constants ("flags"), the
// bits they leave ("rest") and both joined with "|" as its names.
QUORVEL_API SEXP createRFlagsValue(int value, const char *const *names, const int *values,
                                   int count, const char *enumName) {
    unsigned mask = (unsigned)value, named = 0;
    bool zero_named = false;
    // First pass: how many constants are named, and how long the joined name is.
    int nflags = 0;
    size_t joined = 1;
    for (int i = 0; i < count; i++) {
        unsigned v = (unsigned)values[i];
        if (enum_flag_named(v, mask, named, zero_named)) {
            named |= v;
            zero_named = zero_named || v == 0;
            nflags++;
            joined += strlen(names[i]) + 1;
        }
    }
    unsigned rest = mask & ~named;
    joined += 12; /* "|0x" and 8 hex digits */

    SEXP ans = PROTECT(Rf_allocVector(INTSXP, 1));
    INTEGER(ans)[0] = value;
    SEXP flags = PROTECT(Rf_allocVector(STRSXP, nflags));
    // The joined name is built in R_alloc memory, given back before returning.
    const void *vmax = vmaxget();
    char *text = R_alloc(joined, 1);
    size_t used = 0;
    text[0] = '\0';
    named = 0;
    zero_named = false;
    for (int i = 0, k = 0; i < count; i++) {
        unsigned v = (unsigned)values[i];
        if (enum_flag_named(v, mask, named, zero_named)) {
            named |= v;
            zero_named = zero_named || v == 0;
            SET_STRING_ELT(flags, k++, Rf_mkChar(names[i]));
            used += snprintf(text + used, joined - used, "%s%s", used ? "|" : "", names[i]);
        }
    }
    if (rest || nflags == 0) {
        snprintf(text + used, joined - used, "%s%s%x", used ? "|" : "", rest ? "0x" : "", rest);
    }
    enum_set_name_and_class(ans, text, enumName);
    vmaxset(vmax);
    Rf_setAttrib(ans, Rf_install("flags"), flags);
    SEXP rest_value = PROTECT(Rf_ScalarInteger((int)rest));
    Rf_setAttrib(ans, Rf_install("rest"), rest_value);
    UNPROTECT(3); /* rest_value, flags, ans */
    return ans;
}

// The C value of one constant name or one number; numbers pass unchecked against the table.
QUORVEL_API int convertFromRToEnumerationValue(SEXP x, const char *const *names, const int *values,
                                               int count, const char *enumName) {
    int type = TYPEOF(x);
    if ((type != INTSXP && type != REALSXP && type != STRSXP) || XLENGTH(x) != 1) {
        enum_raise_type(x, "one constant name or one number", enumName);
    }
    if (type == STRSXP) {
        return enum_named_value(STRING_ELT(x, 0), names, values, count, enumName);
    }
    return enum_number(x, enumName);
}

// The mask of a character vector of constant names (or'ed), or of one number.
QUORVEL_API int convertFromRToFlagsValue(SEXP x, const char *const *names, const int *values,
                                         int count, const char *enumName) {
    int type = TYPEOF(x);
    if (type == STRSXP) {
        unsigned mask = 0;
        R_xlen_t n = XLENGTH(x);
        for (R_xlen_t i = 0; i < n; i++) {
            mask |= (unsigned)enum_named_value(STRING_ELT(x, i), names, values, count, enumName);
        }
        return (int)mask;
    }
    if ((type != INTSXP && type != REALSXP) || XLENGTH(x) != 1) {
        enum_raise_type(x, "constant names or one number", enumName);
    }
    return enum_number(x, enumName);
}

}  // extern "C"
