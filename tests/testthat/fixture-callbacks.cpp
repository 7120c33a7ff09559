// Glue fixture for safe callbacks: a fake C library that calls the glue's trampolines (one
// with user data, one without, both re-entrant), the .Call entry points that drive it the
// way generated glue would, and helpers that read the protect stack's height, make an
// interrupt arrive, read callables from R and raise conditions with several classes.
#include <Quorvel.h>
#include <dlfcn.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Set by R's signal handler when an interrupt arrives; glue never touches it, but the fixture
// plays the arrival of one (R_ext/GraphicsDevice.h declares it).
extern "C" int R_interrupts_pending;

namespace {

// The fake library's bookkeeping: each library call counts its return, and a local with a
// destructor counts the frames that were left normally (a longjmp through one skips it).
int library_returns = 0;
int library_frames_closed = 0;

struct LibraryFrame {
    ~LibraryFrame() { library_frames_closed++; }
};

// The library's two callback shapes: with user data, and without (as qsort's comparator).
// Both call back n times and add up what the callback gives; with user data, a non-zero
// stop flag from the callback ends the loop early.
typedef int (*with_data_fn)(void *data, int i, int *stop);
typedef int (*no_data_fn)(int i);

int library_each(int n, with_data_fn fn, void *data) {
    LibraryFrame frame;
    int sum = 0;
    for (int i = 1; i <= n; i++) {
        int stop = 0;
        sum += fn(data, i, &stop);
        if (stop) {
            break;
        }
    }
    library_returns++;
    return sum;
}

int library_each_no_data(int n, no_data_fn fn) {
    LibraryFrame frame;
    int sum = 0;
    for (int i = 1; i <= n; i++) {
        sum += fn(i);
    }
    library_returns++;
    return sum;
}

// The height of the protect stack: PROTECT_WITH_INDEX gives the index that the object takes.
int pp_height(void) {
    PROTECT_INDEX at;
    PROTECT_WITH_INDEX(R_NilValue, &at);
    UNPROTECT(1); /* R_NilValue */
    return (int)at;
}

// Builds f(i), evaluates it and converts the result, all under the guard, so that a result
// that is not one number raises inside it and is kept like any R error.
SEXP call_with_index(RCallback *cb, void *data) {
    SEXP arg = PROTECT(Rf_ScalarInteger(*static_cast<int *>(data)));
    SEXP call = PROTECT(Rf_lang2(R_callbackFunction(cb), arg));
    SEXP value = PROTECT(Rf_eval(call, R_GlobalEnv));
    if (!Rf_isNumeric(value) || Rf_length(value) != 1) {
        Rf_error("%s", "the callback must return one number");
    }
    SEXP result = Rf_ScalarInteger(Rf_asInteger(value));
    UNPROTECT(3); /* value, call, arg */
    return result;
}

int value_of(RCallback *cb, int i) {
    SEXP value;
    if (R_callbackRun(cb, call_with_index, &i, &value) != R_CALLBACK_OK) {
        return 0;
    }
    return INTEGER(value)[0];
}

int trampoline_with_data(void *data, int i, int *stop) {
    RCallback *cb = static_cast<RCallback *>(data);
    int v = value_of(cb, i);
    *stop = R_callbackFailed(cb);
    return v;
}

int trampoline_no_data(int i) { return value_of(R_currentCallback(), i); }

// The trampoline of the prebuilt-call form: data is the call, whose argument is rewritten in
// place, so nothing is allocated outside the guard.
int trampoline_eval(void *data, int i, int *stop) {
    RCallback *cb = R_currentCallback();
    SEXP call = static_cast<SEXP>(data);
    INTEGER(CADR(call))[0] = i;
    SEXP value;
    int status = R_callbackEval(cb, call, &value);
    *stop = status != R_CALLBACK_OK;
    return status == R_CALLBACK_OK ? Rf_asInteger(value) : 0;
}

const char *failure_name(int code) {
    switch (code) {
        case R_CALLBACK_OK:
            return "ok";
        case R_CALLBACK_ERROR:
            return "error";
        case R_CALLBACK_INTERRUPT:
            return "interrupt";
        case R_CALLBACK_JUMP:
            return "jump";
        default:
            return "unknown";
    }
}

// What one run through the library gives R: the failure, the class of the condition kept,
// the library's sum, whether the library and its frame returned, and the protect stack's
// growth over the run.
SEXP run_report(RCallback *cb, int sum, int returns, int closed, int growth) {
    const char *names[] = {"failure", "class", "sum", "returned", "closed", "growth"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 6));
    SET_VECTOR_ELT(out, 0, Rf_mkString(failure_name(R_callbackFailed(cb))));
    SET_VECTOR_ELT(out, 1, Rf_getAttrib(R_callbackCondition(cb), R_ClassSymbol));
    SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(sum));
    SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(returns));
    SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(closed));
    SET_VECTOR_ELT(out, 5, Rf_ScalarInteger(growth));
    SEXP nm = PROTECT(R_makeNames(names, 6));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2); /* nm, out */
    return out;
}

// A derived class whose method "area" is called through the guarded call.
class GuardedShape final : public RDerivedClass {
  public:
    explicit GuardedShape(SEXP methods) : RDerivedClass(methods) {}
    SEXP R_getDefaultMethods() const override { return R_NilValue; }

    // Null when the R method failed; the failure stays in cb.
    SEXP area(RCallback *cb, double scale) {
        SEXP fn = lookupFunction("area");
        if (!fn) {
            return NULL;
        }
        SEXP arg = PROTECT(Rf_ScalarReal(scale));
        SEXP call = PROTECT(Rf_lang2(fn, arg));
        SEXP value = callMethodGuarded(call, cb);
        UNPROTECT(2); /* call, arg */
        return value;
    }
};

}  // namespace

extern "C" {

// Runs the library n times over with a context for f. mode "data" passes the context as user
// data, "current" pushes it for the trampoline without user data, "eval" pushes it and
// evaluates a prebuilt call. With finish TRUE the context ends with R_finishCallback (which
// raises what was caught); otherwise it is released and the report says what happened.
SEXP fx_cb_each(SEXP f, SEXP n, SEXP mode, SEXP finish) {
    const char *m = R_CHAR(STRING_ELT(mode, 0));
    int count = Rf_asInteger(n);
    SEXP arg = PROTECT(Rf_ScalarInteger(0));
    SEXP call = PROTECT(strcmp(m, "eval") == 0 ? Rf_lang2(f, arg) : R_NilValue);
    int returns = library_returns, closed = library_frames_closed;
    int height = pp_height();
    RCallback *cb = R_newCallback(f);
    int sum;
    if (strcmp(m, "data") == 0) {
        sum = library_each(count, trampoline_with_data, cb);
    } else {
        R_pushCallback(cb);
        if (strcmp(m, "eval") == 0) {
            sum = library_each(count, trampoline_eval, call);
        } else {
            sum = library_each_no_data(count, trampoline_no_data);
        }
        R_popCallback(cb);
    }
    int growth = pp_height() - height;
    if (Rf_asLogical(finish) == TRUE) {
        R_finishCallback(cb);
        UNPROTECT(2); /* call, arg */
        return Rf_ScalarInteger(sum);
    }
    SEXP out = PROTECT(
        run_report(cb, sum, library_returns - returns, library_frames_closed - closed, growth));
    R_releaseCallback(cb);
    UNPROTECT(3); /* out, call, arg */
    return out;
}

// Makes, fails and releases times contexts for f in one call (one evaluation each, then a
// second that must not evaluate); gives the largest change of the protect stack's height
// seen after an iteration and the number of contexts left live.
SEXP fx_cb_balance(SEXP f, SEXP times) {
    int n = Rf_asInteger(times);
    int live = R_liveCallbacks();
    int height = pp_height(), worst = 0;
    for (int k = 0; k < n; k++) {
        RCallback *cb = R_newCallback(f);
        R_pushCallback(cb);
        trampoline_no_data(1);
        trampoline_no_data(2);
        R_popCallback(cb);
        R_releaseCallback(cb);
        int d = pp_height() - height;
        if (d < 0) {
            d = -d;
        }
        if (d > worst) {
            worst = d;
        }
    }
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(out)[0] = worst;
    INTEGER(out)[1] = R_liveCallbacks() - live;
    UNPROTECT(1); /* out */
    return out;
}

// Plays an interrupt arriving while R code runs: R then signals it at the next check.
SEXP fx_cb_interrupt(void) {
    R_interrupts_pending = 1;
    R_CheckUserInterrupt();
    return R_NilValue;
}

SEXP fx_cb_live(void) { return Rf_ScalarInteger(R_liveCallbacks()); }

// How many times the fake library has returned, and how many of its frames were closed.
SEXP fx_cb_library_counts(void) {
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(out)[0] = library_returns;
    INTEGER(out)[1] = library_frames_closed;
    UNPROTECT(1); /* out */
    return out;
}

// The current context's function, or R NULL when the stack is empty.
SEXP fx_cb_current_function(void) {
    RCallback *cb = R_currentCallback();
    return cb ? R_callbackFunction(cb) : R_NilValue;
}

// A context owned by an external pointer; asked for twice, which must give one owner.
SEXP fx_cb_pointer(SEXP f) {
    RCallback *cb = R_newCallback(f);
    SEXP ptr = PROTECT(R_callbackPointer(cb));
    if (R_callbackPointer(cb) != ptr) {
        Rf_error("%s", "a context got a second owner");
    }
    UNPROTECT(1); /* ptr */
    return ptr;
}

// Calls through a context owned by an external pointer.
SEXP fx_cb_pointer_call(SEXP ptr, SEXP i) {
    int index = Rf_asInteger(i);
    RCallback *cb = R_callbackFromPointer(ptr);
    SEXP value;
    int status = R_callbackRun(cb, call_with_index, &index, &value);
    if (status != R_CALLBACK_OK) {
        R_callbackRaise(cb);
    }
    return value;
}

SEXP fx_cb_pointer_release(SEXP ptr) {
    R_releaseCallback(R_callbackFromPointer(ptr));
    return R_NilValue;
}

// Releases a context twice (and a null one): gives the change in live contexts, 0 when the
// one release counted once.
SEXP fx_cb_release_twice(SEXP f) {
    int live = R_liveCallbacks();
    RCallback *cb = R_newCallback(f);
    R_releaseCallback(cb);
    R_releaseCallback(cb);
    R_releaseCallback(NULL);
    R_finishCallback(NULL);
    return Rf_ScalarInteger(R_liveCallbacks() - live);
}

// Evaluates f(1) through one context from inside an evaluation on the same context (f calls
// fx_cb_same_again): the inner failure is the one kept. With finish TRUE what was met is
// raised at the end instead of reported.
SEXP fx_cb_nested_same(SEXP f, SEXP finish) {
    RCallback *cb = R_newCallback(f);
    R_pushCallback(cb);
    int v = trampoline_no_data(1);
    R_popCallback(cb);
    if (Rf_asLogical(finish) == TRUE) {
        R_finishCallback(cb);
        return Rf_ScalarInteger(v);
    }
    SEXP out = PROTECT(run_report(cb, v, 0, 0, 0));
    R_releaseCallback(cb);
    UNPROTECT(1); /* out */
    return out;
}

SEXP fx_cb_same_again(SEXP i) {
    RCallback *cb = R_currentCallback();
    int index = Rf_asInteger(i);
    return Rf_ScalarInteger(value_of(cb, index));
}

// The method "area" of a GuardedShape made from methods, at each scale in turn; R NULL for
// a failed call. With finish TRUE what was caught is raised at the end.
SEXP fx_cb_method(SEXP methods, SEXP scales, SEXP finish) {
    int n = Rf_length(scales);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
    RCallback *cb = R_newCallback(VECTOR_ELT(methods, 0));
    GuardedShape shape(methods);
    for (int k = 0; k < n; k++) {
        SEXP v = shape.area(cb, REAL(scales)[k]);
        SET_VECTOR_ELT(out, k, v ? v : R_NilValue);
    }
    shape.R_setMethods(R_NilValue);
    if (Rf_asLogical(finish) == TRUE) {
        R_finishCallback(cb);
    } else {
        R_releaseCallback(cb);
    }
    UNPROTECT(1); /* out */
    return out;
}

// RDerivedClass's layout seen from glue: its size, and whether the library's vtable holds
// R_getMethods, R_setMethods and the pure-virtual slot, in that order.
SEXP fx_cb_layout(void) {
    void **vtable = static_cast<void **>(dlsym(RTLD_DEFAULT, "_ZTV13RDerivedClass"));
    void *get = dlsym(RTLD_DEFAULT, "_ZN13RDerivedClass12R_getMethodsEv");
    void *set = dlsym(RTLD_DEFAULT, "_ZN13RDerivedClass12R_setMethodsEP7SEXPREC");
    void *pure = dlsym(RTLD_DEFAULT, "__cxa_pure_virtual");
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 4));
    INTEGER(out)[0] = (int)sizeof(RDerivedClass);
    // The slots follow the offset to the top and the type information.
    INTEGER(out)[1] = vtable && get && vtable[2] == get;
    INTEGER(out)[2] = vtable && set && vtable[3] == set;
    INTEGER(out)[3] = vtable && pure && vtable[4] == pure;
    UNPROTECT(1); /* out */
    return out;
}

// R_fromCallable on x: list(address as "0x..." text, or "closure" for x itself; the flag).
SEXP fx_cb_from_callable(SEXP x, SEXP typeName) {
    int flag = -1;
    const char *type = typeName == R_NilValue ? NULL : R_CHAR(STRING_ELT(typeName, 0));
    void *p = R_fromCallable(x, type, &flag);
    char buf[32];
    if (p == (void *)x) {
        snprintf(buf, sizeof buf, "closure");
    } else {
        snprintf(buf, sizeof buf, "0x%" PRIxPTR, (uintptr_t)p);
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, Rf_mkString(buf));
    SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(flag));
    UNPROTECT(1); /* out */
    return out;
}

// R_raiseCondition with the given classes (a character vector) and up to two name/value
// pairs from the named list values; with single TRUE, R_raiseErrorWithValues with the first
// class. An NA message passes a null message.
SEXP fx_cb_raise(SEXP classes, SEXP message, SEXP values, SEXP single) {
    const char *cls[4] = {NULL, NULL, NULL, NULL};
    int n = Rf_length(classes) < 4 ? Rf_length(classes) : 4;
    for (int i = 0; i < n; i++) {
        cls[i] = STRING_ELT(classes, i) == NA_STRING ? NULL : R_CHAR(STRING_ELT(classes, i));
    }
    const char *msg = STRING_ELT(message, 0) == NA_STRING ? NULL : R_CHAR(STRING_ELT(message, 0));
    SEXP names = Rf_getAttrib(values, R_NamesSymbol);
    const char *n1 = NULL, *n2 = NULL;
    SEXP v1 = NULL, v2 = NULL;
    if (Rf_length(values) > 0) {
        n1 = R_CHAR(STRING_ELT(names, 0));
        v1 = VECTOR_ELT(values, 0);
    }
    if (Rf_length(values) > 1) {
        n2 = R_CHAR(STRING_ELT(names, 1));
        v2 = VECTOR_ELT(values, 1);
    }
    if (Rf_asLogical(single) == TRUE) {
        R_raiseErrorWithValues(cls[0], msg, n1, v1, n2, v2, (const char *)NULL);
    }
    R_raiseCondition(cls, n, msg, n1, v1, n2, v2, (const char *)NULL);
}

}  // extern "C"
