// Glue fixture for callback contexts that glue does not have: every context function called
// with a null context, as a trampoline does when R_currentCallback() finds the stack empty.
#include <Quorvel.h>

namespace {

SEXP null_body(RCallback *, void *) { return Rf_ScalarInteger(1); }

}  // namespace

extern "C" {

// list(eval code, eval value, run code, run value, failed, condition, function, current);
// R_callbackRaise and R_releaseCallback are called too and must return.
SEXP fx_cbnull_readers(SEXP call) {
    SEXP value = call;
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 8));
    SET_VECTOR_ELT(ans, 0, Rf_ScalarInteger(R_callbackEval(NULL, call, &value)));
    SET_VECTOR_ELT(ans, 1, value);
    value = call;
    SET_VECTOR_ELT(ans, 2, Rf_ScalarInteger(R_callbackRun(NULL, null_body, NULL, &value)));
    SET_VECTOR_ELT(ans, 3, value);
    SET_VECTOR_ELT(ans, 4, Rf_ScalarInteger(R_callbackFailed(NULL)));
    SET_VECTOR_ELT(ans, 5, R_callbackCondition(NULL));
    SET_VECTOR_ELT(ans, 6, R_callbackFunction(NULL));
    SET_VECTOR_ELT(ans, 7, Rf_ScalarLogical(R_currentCallback() == NULL));
    R_callbackRaise(NULL);
    R_releaseCallback(NULL);
    R_finishCallback(NULL);
    UNPROTECT(1); /* ans */
    return ans;
}

SEXP fx_cbnull_pointer(void) { return R_callbackPointer(NULL); }

}  // extern "C"
