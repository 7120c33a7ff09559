// Safe callbacks: a callback context carries the R function that a C library reaches through
// the glue's trampoline, evaluates calls to it under a guard from which no R error, interrupt
// or jump escapes into the library's frames, keeps the first failure, and raises it once the
// library has returned. Also the current-context stack for callbacks without user data, the
// external pointer that ties a context's life to an R object, and RDerivedClass's guarded call.
#include "../frame.h"

// The context. Everything R-side lives in one preserved list, so a context holds one
// preservation whatever it has caught.
struct RCallback {
    SEXP store;        // preserved list, see the CB_ slots below
    int failure;       // R_CALLBACK_OK or the code of the first failure
    int busy;          // evaluations on this context in progress
    SEXP owner;        // the external pointer from R_callbackPointer, or null; not preserved
    RCallback *below;  // the next context down the current-context stack
    int on_stack;      // whether this context is on that stack
    RCallback *prev;   // the list of live contexts, which lets a second release be told
    RCallback *next;   //   from a first one
};

namespace {

// Slots of a context's store.
enum { CB_FUNCTION, CB_CONDITION, CB_VALUE, CB_CLASSES, CB_SLOTS };

RCallback *live_head = NULL;
int live_count = 0;
RCallback *stack_top = NULL;

bool cb_is_live(const RCallback *cb) {
    for (const RCallback *p = live_head; p; p = p->next) {
        if (p == cb) {
            return true;
        }
    }
    return false;
}

void cb_unlink_live(RCallback *cb) {
    if (cb->prev) {
        cb->prev->next = cb->next;
    } else {
        live_head = cb->next;
    }
    if (cb->next) {
        cb->next->prev = cb->prev;
    }
    live_count--;
}

// One guarded evaluation: either call is evaluated, or body(cb, data) is run.
struct cb_frame {
    RCallback *cb;
    SEXP call;
    SEXP (*body)(RCallback *, void *);
    void *data;
    int caught;  // R_CALLBACK_ERROR or R_CALLBACK_INTERRUPT once the handler has run
};

SEXP cb_body(void *p) {
    cb_frame *f = static_cast<cb_frame *>(p);
    if (f->body) {
        return f->body(f->cb, f->data);
    }
    return Rf_eval(f->call, R_GlobalEnv);
}

// The exiting handler for "error" and "interrupt": records the condition (the first failure
// only) where it stays reachable. Allocates nothing and raises nothing.
SEXP cb_handler(SEXP condition, void *p) {
    cb_frame *f = static_cast<cb_frame *>(p);
    f->caught = Rf_inherits(condition, "interrupt") ? R_CALLBACK_INTERRUPT : R_CALLBACK_ERROR;
    if (f->cb->failure == R_CALLBACK_OK) {
        SET_VECTOR_ELT(f->cb->store, CB_CONDITION, condition);
    }
    return R_NilValue;
}

// Runs inside R_ToplevelExec, which stops every jump that the catch below lets through (a
// restart invoked, a jump to the top level). The top-level context also hides the caller's
// handlers and restarts, so the condition is caught here, never by handlers outside.
void cb_toplevel(void *p) {
    cb_frame *f = static_cast<cb_frame *>(p);
    SEXP value =
        R_tryCatch(cb_body, f, VECTOR_ELT(f->cb->store, CB_CLASSES), cb_handler, f, NULL, NULL);
    if (f->caught == R_CALLBACK_OK) {
        SET_VECTOR_ELT(f->cb->store, CB_VALUE, value);
    }
}

int cb_guard(cb_frame *f, SEXP *value) {
    RCallback *cb = f->cb;
    if (value) {
        *value = R_NilValue;
    }
    if (cb->failure != R_CALLBACK_OK) {
        return cb->failure;
    }
    cb->busy++;
    Rboolean completed = R_ToplevelExec(cb_toplevel, f);
    cb->busy--;
    int status = !completed ? R_CALLBACK_JUMP : f->caught;
    if (status != R_CALLBACK_OK) {
        // A nested evaluation on this context may have failed first; that failure stays.
        if (cb->failure == R_CALLBACK_OK) {
            cb->failure = status;
        }
        return cb->failure;
    }
    if (value) {
        *value = VECTOR_ELT(cb->store, CB_VALUE);
    }
    return R_CALLBACK_OK;
}

// Evaluates fn(arg) in the base namespace, so that a user's definitions cannot stand in.
void cb_eval_base(const char *fn, SEXP arg) {
    SEXP call = PROTECT(Rf_lang2(Rf_install(fn), arg));
    Rf_eval(call, R_BaseNamespace);
    UNPROTECT(1); /* call */
}

// Raises a failure of the given code whose condition is cond (R NULL for a jump).
void cb_raise(int failure, SEXP cond) {
    switch (failure) {
        case R_CALLBACK_ERROR:
            // stop() with a condition object keeps its class, message and call.
            cb_eval_base("stop", cond);
            break;
        case R_CALLBACK_INTERRUPT: {
            // As R does for an interrupt: handlers for it are offered the condition, then,
            // when none takes it, the evaluation is abandoned to the top level.
            cb_eval_base("signalCondition", cond);
            SEXP abort = PROTECT(Rf_mkString("abort"));
            cb_eval_base("invokeRestart", abort);
            UNPROTECT(1); /* abort */
            break;
        }
        case R_CALLBACK_JUMP: {
            // The jump was to the top level (restarts outside were hidden): complete it.
            SEXP abort = PROTECT(Rf_mkString("abort"));
            cb_eval_base("invokeRestart", abort);
            UNPROTECT(1); /* abort */
            break;
        }
        default:
            break;
    }
}

// What an evaluation on a null context gives: nothing is evaluated and no failure can be kept,
// so the trampoline is told to stop, as for an error.
int cb_no_context(SEXP *value) {
    if (value) {
        *value = R_NilValue;
    }
    return R_CALLBACK_ERROR;
}

// The finalizer of a context's owning external pointer.
void cb_pointer_finalizer(SEXP ptr) {
    RCallback *cb = static_cast<RCallback *>(R_ExternalPtrAddr(ptr));
    if (!cb) {
        return;
    }
    cb->owner = NULL;
    R_releaseCallback(cb);
    R_ClearExternalPtr(ptr);
}

}  // namespace

extern "C" {

// Tests the function, makes the store (protected), preserves it, and only then takes the
// malloc block, so that nothing raises while the block is not yet owned.
QUORVEL_API RCallback *R_newCallback(SEXP function) {
    if (!Rf_isFunction(function)) {
        frame_raisef("a callback must be an R function, not an object of type %s",
                     frame_type_name(function));
    }
    SEXP store = PROTECT(Rf_allocVector(VECSXP, CB_SLOTS));
    SET_VECTOR_ELT(store, CB_FUNCTION, function);
    SEXP classes = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(classes, 0, Rf_mkChar("error"));
    SET_STRING_ELT(classes, 1, Rf_mkChar("interrupt"));
    SET_VECTOR_ELT(store, CB_CLASSES, classes);
    R_PreserveObject(store); /* released by R_releaseCallback */
    UNPROTECT(2);            /* classes, store */
    RCallback *cb = static_cast<RCallback *>(malloc(sizeof(RCallback)));
    if (!cb) {
        R_ReleaseObject(store);
        frame_raise("cannot allocate a callback context");
    }
    cb->store = store;
    cb->failure = R_CALLBACK_OK;
    cb->busy = 0;
    cb->owner = NULL;
    cb->below = NULL;
    cb->on_stack = 0;
    cb->prev = NULL;
    cb->next = live_head;
    if (live_head) {
        live_head->prev = cb;
    }
    live_head = cb;
    live_count++;
    return cb;
}

// A null context (R_currentCallback on an empty stack, say) has no function, no failure and
// no condition, and evaluates nothing.
QUORVEL_API SEXP R_callbackFunction(const RCallback *cb) {
    return cb ? VECTOR_ELT(cb->store, CB_FUNCTION) : R_NilValue;
}

QUORVEL_API int R_callbackEval(RCallback *cb, SEXP call, SEXP *value) {
    if (!cb) {
        return cb_no_context(value);
    }
    cb_frame f = {cb, call, NULL, NULL, R_CALLBACK_OK};
    return cb_guard(&f, value);
}

QUORVEL_API int R_callbackRun(RCallback *cb, SEXP (*body)(RCallback *cb, void *data), void *data,
                              SEXP *value) {
    if (!cb) {
        return cb_no_context(value);
    }
    cb_frame f = {cb, R_NilValue, body, data, R_CALLBACK_OK};
    return cb_guard(&f, value);
}

QUORVEL_API int R_callbackFailed(const RCallback *cb) { return cb ? cb->failure : R_CALLBACK_OK; }

QUORVEL_API SEXP R_callbackCondition(const RCallback *cb) {
    return cb ? VECTOR_ELT(cb->store, CB_CONDITION) : R_NilValue;
}

QUORVEL_API void R_callbackRaise(RCallback *cb) {
    if (!cb || cb->failure == R_CALLBACK_OK) {
        return;
    }
    cb_raise(cb->failure, VECTOR_ELT(cb->store, CB_CONDITION));
}

QUORVEL_API void R_releaseCallback(RCallback *cb) {
    // Only a live context is released; one still being evaluated is left alone, since the
    // running call reads it when it comes back.
    if (!cb || !cb_is_live(cb) || cb->busy > 0) {
        return;
    }
    R_popCallback(cb);
    if (cb->owner) {
        R_ClearExternalPtr(cb->owner);
    }
    cb_unlink_live(cb);
    R_ReleaseObject(cb->store); /* preserved by R_newCallback */
    free(cb);
}

// The condition stays protected across the release, which frees the context.
QUORVEL_API void R_finishCallback(RCallback *cb) {
    if (!cb || !cb_is_live(cb)) {
        return;
    }
    int failure = cb->failure;
    SEXP cond = PROTECT(VECTOR_ELT(cb->store, CB_CONDITION));
    R_releaseCallback(cb);
    cb_raise(failure, cond);
    UNPROTECT(1); /* cond */
}

// Only the two allocations (the pointer, the finalizer's weak reference) can raise, and only
// when R runs out of memory; cb is then lost with the jump, as any block would be. A context
// has one owner: asked again, this gives the pointer that owns it already.
QUORVEL_API SEXP R_callbackPointer(RCallback *cb) {
    if (!cb) {
        frame_raise("a callback pointer needs a callback context, not a null pointer");
    }
    if (cb->owner) {
        return cb->owner;
    }
    SEXP ptr = PROTECT(R_MakeExternalPtr(cb, Rf_install("RCallback"), R_NilValue));
    R_RegisterCFinalizer(ptr, cb_pointer_finalizer);
    cb->owner = ptr;
    UNPROTECT(1); /* ptr */
    return ptr;
}

QUORVEL_API RCallback *R_callbackFromPointer(SEXP pointer) {
    frame_need_extptr(pointer, "a callback pointer");
    if (R_ExternalPtrTag(pointer) != Rf_install("RCallback")) {
        frame_raise("a callback pointer must be tagged RCallback");
    }
    RCallback *cb = static_cast<RCallback *>(R_ExternalPtrAddr(pointer));
    if (!cb) {
        frame_raise("the callback context of this pointer was released");
    }
    return cb;
}

QUORVEL_API int R_liveCallbacks(void) { return live_count; }

QUORVEL_API void R_pushCallback(RCallback *cb) {
    if (!cb || cb->on_stack) {
        return;
    }
    cb->below = stack_top;
    cb->on_stack = 1;
    stack_top = cb;
}

QUORVEL_API void R_popCallback(RCallback *cb) {
    if (!cb || !cb->on_stack) {
        return;
    }
    for (RCallback **p = &stack_top; *p; p = &(*p)->below) {
        if (*p == cb) {
            *p = cb->below;
            break;
        }
    }
    cb->below = NULL;
    cb->on_stack = 0;
}

QUORVEL_API RCallback *R_currentCallback(void) { return stack_top; }

}  // extern "C"

SEXP RDerivedClass::callMethodGuarded(SEXP call, RCallback *cb) {
    if (!cb) {
        return NULL;
    }
    SEXP value;
    return R_callbackEval(cb, call, &value) == R_CALLBACK_OK ? value : NULL;
}
