// Exact 64-bit integers for generated glue, in bit64's "integer64" representation: a double
// vector whose 8 bytes hold the int64_t bits, classed "integer64". Making one needs no package.
// On the way in, R integers and doubles are taken only when the value is exact: nothing here
// rounds, and a value that does not fit raises.
#include <cmath>

#include "../frame.h"

namespace {

// 2^53: beyond it a double no longer holds every integer, so a double there may already have
// been rounded before it reached us.
const double conv64_exact_limit = 9007199254740992.0;

// A new integer64 vector of n elements, its bits not yet set. Returns unprotected.
SEXP conv64_alloc(R_xlen_t n) {
    // One class vector, made once and shared by every result (R copies a shared vector
    // before it changes one).
    static SEXP cls = NULL;
    if (!cls) {
        SEXP made = PROTECT(Rf_mkString("integer64"));
        R_PreserveObject(made);
        MARK_NOT_MUTABLE(made);
        UNPROTECT(1); /* made, now preserved */
        cls = made;
    }
    SEXP ans = PROTECT(Rf_allocVector(REALSXP, n));
    Rf_setAttrib(ans, R_ClassSymbol, cls);
    UNPROTECT(1); /* ans */
    return ans;
}

bool conv64_is_integer64(SEXP x) { return TYPEOF(x) == REALSXP && Rf_inherits(x, "integer64"); }

// The value of x, which must be one integer64, integer or double, exactly.
int64_t conv64_from_r(SEXP x, const char *target) {
    int type = TYPEOF(x);
    if ((type != INTSXP && type != REALSXP) || XLENGTH(x) != 1) {
        frame_raisef("%s must be one integer64, integer or double value, not %s %s of length %lld",
                     target, conv64_is_integer64(x) ? "an" : "an object of type",
                     conv64_is_integer64(x) ? "integer64" : frame_type_name(x),
                     (long long)Rf_xlength(x));
    }
    if (conv64_is_integer64(x)) {
        int64_t value;
        memcpy(&value, REAL(x), sizeof value);
        if (value == INT64_MIN) {
            frame_raisef("cannot convert NA to %s", target);
        }
        return value;
    }
    if (type == INTSXP) {
        int value = INTEGER(x)[0];
        if (value == NA_INTEGER) {
            frame_raisef("cannot convert NA to %s", target);
        }
        return value;
    }
    double d = REAL(x)[0];
    if (ISNAN(d)) {
        frame_raisef("cannot convert %s to %s", R_IsNA(d) ? "NA" : "NaN", target);
    }
    if (!R_FINITE(d)) {
        frame_raisef("cannot convert %sInf to %s", d < 0 ? "-" : "", target);
    }
    if (d != std::trunc(d)) {
        frame_raisef("cannot convert %.17g to %s: it is not a whole number", d, target);
    }
    if (std::fabs(d) > conv64_exact_limit) {
        frame_raisef(
            "cannot convert %.17g to %s exactly: a double beyond 2^53 may already be rounded; "
            "pass an integer64",
            d, target);
    }
    return (int64_t)d;
}

}  // namespace

extern "C" {

// A new integer64 of length 1 holding value; INT64_MIN is integer64's NA. Returns unprotected.
QUORVEL_API SEXP convertInt64ToR(int64_t value) {
    SEXP ans = conv64_alloc(1);
    memcpy(REAL(ans), &value, sizeof value);
    return ans;
}

// As convertInt64ToR for an unsigned value, which must be at most INT64_MAX.
QUORVEL_API SEXP convertUInt64ToR(uint64_t value) {
    if (value > (uint64_t)INT64_MAX) {
        frame_raisef("%" PRIu64 " does not fit in an integer64, whose largest value is %" PRId64,
                     value, INT64_MAX);
    }
    return convertInt64ToR((int64_t)value);
}

// A new integer64 of n elements copied bit for bit from values. Returns unprotected.
QUORVEL_API SEXP convertInt64ArrayToR(const int64_t *values, R_xlen_t n) {
    if (n < 0) {
        frame_raisef("cannot make an integer64 vector of negative length %lld", (long long)n);
    }
    SEXP ans = conv64_alloc(n);
    if (n > 0) {
        memcpy(REAL(ans), values, (size_t)n * sizeof(int64_t));
    }
    return ans;
}

// One integer64, integer or double as an int64_t, exactly, or an R error.
QUORVEL_API int64_t convertFromRToInt64(SEXP x) { return conv64_from_r(x, "a 64-bit integer"); }

// As convertFromRToInt64, refusing negative values.
QUORVEL_API uint64_t convertFromRToUInt64(SEXP x) {
    int64_t value = conv64_from_r(x, "an unsigned 64-bit integer");
    if (value < 0) {
        frame_raisef("cannot convert %" PRId64 " to an unsigned 64-bit integer: it is negative",
                     value);
    }
    return (uint64_t)value;
}

// An unsigned value as an integer64 of the same 64 bits. Returns unprotected.
QUORVEL_API SEXP convertUInt64BitsToR(uint64_t value) {
    int64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return convertInt64ToR(bits);
}

// As convertFromRToUInt64, taking a negative integer64 as the bits of a value above
// INT64_MAX.
QUORVEL_API uint64_t convertFromRToUInt64Bits(SEXP x) {
    int64_t value = conv64_from_r(x, "an unsigned 64-bit integer");
    if (value < 0 && !conv64_is_integer64(x)) {
        frame_raisef("cannot convert %" PRId64 " to an unsigned 64-bit integer: it is negative",
                     value);
    }
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A size as a double when a double holds it exactly, else as its integer64 bits.
QUORVEL_API SEXP convertSizeToR(uint64_t value) {
    if (value <= (uint64_t)conv64_exact_limit) {
        return Rf_ScalarReal((double)value);
    }
    return convertUInt64BitsToR(value);
}

// A signed size as a double when a double holds it exactly, else as an integer64.
QUORVEL_API SEXP convertSignedSizeToR(int64_t value) {
    if (value >= -(int64_t)conv64_exact_limit && value <= (int64_t)conv64_exact_limit) {
        return Rf_ScalarReal((double)value);
    }
    return convertInt64ToR(value);
}

}  // extern "C"
