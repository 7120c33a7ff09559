// Classed error conditions raised from native code: a condition list ("message", "call" and
// the caller's named values) of the classes (className, "error", "condition"), handed to the
// `stop` found from the global environment, so that R code catches it by its class.
#include "../frame.h"

// Builds the condition and evaluates stop(condition) in the global environment. The pairs
// (const char *name, SEXP value, ...) end at the first null pointer; values are stored as
// they are, not copied and not protected here, so the caller keeps them protected. Does not
// return unless a `stop` found from the global environment returns; then every protection
// taken here is released first.
QUORVEL_API void raiseErrorWithValues(const char *className, const char *message, ...) {
    va_list ap;
    va_start(ap, message);
    va_list count_ap;
    va_copy(count_ap, ap);
    R_xlen_t pairs = frame_count_pairs(count_ap);
    va_end(count_ap);

    // Nothing below raises before stop() but an allocation failure, which leaves ap open;
    // va_end is a no-op on the platforms R supports.
    SEXP call = PROTECT(Rf_allocVector(LANGSXP, 2));
    SETCAR(call, Rf_install("stop"));

    SEXP cond = PROTECT(Rf_allocVector(VECSXP, pairs + 2));
    SET_VECTOR_ELT(cond, 0, Rf_mkString(message));

    SEXP names = PROTECT(Rf_allocVector(STRSXP, pairs + 2));
    frame_set_pairs(cond, names, pairs, ap);
    va_end(ap);
    Rf_setAttrib(cond, R_NamesSymbol, names);

    SEXP classes = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(classes, 0, Rf_mkChar(className));
    SET_STRING_ELT(classes, 1, Rf_mkChar("error"));
    SET_STRING_ELT(classes, 2, Rf_mkChar("condition"));
    Rf_setAttrib(cond, R_ClassSymbol, classes);

    SETCAR(CDR(call), cond);
    Rf_eval(call, R_GlobalEnv);
    UNPROTECT(4); /* classes, names, cond, call */
}

// raiseErrorWithValues with no pairs: a condition of "message" and "call" only.
QUORVEL_API void raiseError(const char *className, const char *message) {
    raiseErrorWithValues(className, message, (const char *)NULL);
}
