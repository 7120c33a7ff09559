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

namespace {

// Calls the context's function with the context's own pointer, under the guard, and reports
// what the trampoline sees afterwards: the status, the value, and the live count.
SEXP call_with_pointer(RCallback *cb, void *data) {
    SEXP call = PROTECT(Rf_lang2(R_callbackFunction(cb), static_cast<SEXP>(data)));
    SEXP value = Rf_eval(call, R_GlobalEnv);
    UNPROTECT(1); /* call */
    return value;
}

// A derived class whose method "visit" is called through the guarded call, on a context of
// the object's own: the method may enter the library again (fx_cbctx_nested).
class NestedVisitor final : public RDerivedClass {
  public:
    explicit NestedVisitor(SEXP methods) : RDerivedClass(methods) {}
    SEXP R_getDefaultMethods() const override { return R_NilValue; }
};

}  // namespace

extern "C" {

// The R function f gets the pointer that owns its context, and may release the context
// while it is being evaluated: list(status, value, contexts live after the evaluation minus
// before the context was made).
SEXP fx_cbctx_self_release(SEXP f) {
    int live = R_liveCallbacks();
    RCallback *cb = R_newCallback(f);
    SEXP ptr = PROTECT(R_callbackPointer(cb));
    SEXP value;
    int status = R_callbackRun(cb, call_with_pointer, ptr, &value);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(status));
    SET_VECTOR_ELT(out, 1, value);
    SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(R_liveCallbacks() - live));
    UNPROTECT(2); /* out, ptr */
    return out;
}

// Contexts released while on the current-context stack: whether R_currentCallback() gave
// the expected context after each release (never a released one).
SEXP fx_cbctx_release_on_stack(SEXP f) {
    SEXP out = PROTECT(Rf_allocVector(LGLSXP, 4));
    RCallback *a = R_newCallback(f);
    R_pushCallback(a);
    R_releaseCallback(a);
    LOGICAL(out)[0] = R_currentCallback() == NULL;
    a = R_newCallback(f);
    RCallback *b = R_newCallback(f);
    R_pushCallback(a);
    R_pushCallback(b);
    R_releaseCallback(b);
    LOGICAL(out)[1] = R_currentCallback() == a;
    b = R_newCallback(f);
    R_pushCallback(b);
    R_releaseCallback(a);  // below the top
    LOGICAL(out)[2] = R_currentCallback() == b;
    R_popCallback(b);
    LOGICAL(out)[3] = R_currentCallback() == NULL;
    R_releaseCallback(b);
    UNPROTECT(1); /* out */
    return out;
}

// Calls the method "visit" of a NestedVisitor made from methods with depth, through the
// guarded call on a context of its own, then finishes the context (raising what stopped it).
// The method may call this function again: nested R overrides.
SEXP fx_cbctx_nested(SEXP methods, SEXP depth) {
    NestedVisitor v(methods);
    SEXP fn = v.lookupFunction("visit");
    RCallback *cb = R_newCallback(fn);
    SEXP owner = PROTECT(R_callbackPointer(cb));
    SEXP call = PROTECT(Rf_lang2(fn, depth));
    SEXP value = v.callMethodGuarded(call, cb);
    SEXP result = PROTECT(value ? value : R_NilValue);
    v.R_setMethods(R_NilValue);
    R_finishCallback(cb);
    UNPROTECT(3); /* result, call, owner */
    return result;
}

}  // extern "C"
