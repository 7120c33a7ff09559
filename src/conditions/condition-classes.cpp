// Classed error conditions with C linkage and with several classes: the same condition list
// as raiseErrorWithValues ("message", "call" and the caller's named values), classed by the
// caller's classes followed by "error" and "condition", raised through base R's stop().
#include "../frame.h"

namespace {

// Builds the condition from the pairs in ap and raises it. Never returns: base R's stop()
// does not come back, whatever the global environment defines.
[[noreturn]] void cnd_raise(const char *const *classes, int nclasses, const char *message,
                            va_list ap) {
    if (!classes || nclasses < 0) {
        nclasses = 0;
    }
    va_list count_ap;
    va_copy(count_ap, ap);
    R_xlen_t pairs = frame_count_pairs(count_ap);
    va_end(count_ap);

    SEXP cond = PROTECT(Rf_allocVector(VECSXP, pairs + 2));
    SEXP text = PROTECT(Rf_mkString(message ? message : ""));
    SET_VECTOR_ELT(cond, 0, text);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, pairs + 2));
    frame_set_pairs(cond, names, pairs, ap);
    Rf_setAttrib(cond, R_NamesSymbol, names);

    // A null class name among the caller's is skipped rather than read.
    int given = 0;
    for (int i = 0; i < nclasses; i++) {
        given += classes[i] != NULL;
    }
    SEXP klass = PROTECT(Rf_allocVector(STRSXP, given + 2));
    int at = 0;
    for (int i = 0; i < nclasses; i++) {
        if (classes[i]) {
            SET_STRING_ELT(klass, at++, Rf_mkChar(classes[i]));
        }
    }
    SET_STRING_ELT(klass, at++, Rf_mkChar("error"));
    SET_STRING_ELT(klass, at, Rf_mkChar("condition"));
    Rf_setAttrib(cond, R_ClassSymbol, klass);

    // ap is left open by the jump; va_end is a no-op on the platforms R supports.
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), cond));
    Rf_eval(call, R_BaseNamespace);
    // stop() with a condition ends in R's default error handling if no handler jumps first.
    UNPROTECT(5); /* call, klass, names, text, cond */
    Rf_error("%s", message ? message : "");
}

}  // namespace

extern "C" {

QUORVEL_API void R_raiseCondition(const char *const *classes, int nclasses, const char *message,
                                  ...) {
    va_list ap;
    va_start(ap, message);
    cnd_raise(classes, nclasses, message, ap);
}

QUORVEL_API void R_raiseErrorWithValues(const char *className, const char *message, ...) {
    const char *classes[1] = {className};
    va_list ap;
    va_start(ap, message);
    cnd_raise(classes, 1, message, ap);
}

}  // extern "C"
