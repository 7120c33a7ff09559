// Safe callbacks: a callback context carries the R function that a C library reaches through
// the glue's trampoline. Each evaluation runs in the caller's own handler context under
// R_UnwindProtect: calling handlers, muffling and restarts work as in plain R code. When the
// evaluation jumps (an error on its way to an exiting handler or the top level, an interrupt,
// a restart), the jump is stopped at the guard, control goes back to the trampoline, which
// tells the library to stop, and the glue continues the jump (R_ContinueUnwind) once the
// library has returned. Also the current-context stack for callbacks without user data, the
// external pointer that ties a context's life to an R object, and RDerivedClass's guarded call.
#include <setjmp.h>

#include "../frame.h"

// The context. Everything R-side lives in one preserved list, so a context holds one
// preservation whatever it has met.
struct RCallback {
    SEXP store;                    // preserved list, see the CB_ slots below
    int failure;                   // R_CALLBACK_OK or the code of the first failure
    int busy;                      // evaluations on this context in progress
    int pending;                   // the token holds a stopped jump that is still to be continued
    int pending_depth;             // the busy level of the evaluation that stopped it
    unsigned long pending_serial;  // when it was stopped, counted by stop_serial
    SEXP owner;        // the external pointer from R_callbackPointer, or null; not preserved
    RCallback *below;  // the next context down the current-context stack
    int on_stack;      // whether this context is on that stack
    RCallback *prev;   // the list of live contexts, which lets a second release be told
    RCallback *next;   //   from a first one
};

namespace {

// Slots of a context's store: the function, the first failure's condition, the last value,
// and the continuation token that holds a stopped jump.
enum { CB_FUNCTION, CB_CONDITION, CB_VALUE, CB_TOKEN, CB_SLOTS };

RCallback *live_head = NULL;
unsigned long stop_serial = 0;  // jumps stopped so far, on any context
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
    jmp_buf stopped;  // where the cleanup returns when the evaluation jumps
};

SEXP cb_body(void *p) {
    cb_frame *f = static_cast<cb_frame *>(p);
    if (f->body) {
        return f->body(f->cb, f->data);
    }
    return Rf_eval(f->call, R_GlobalEnv);
}

// Runs once R has unwound the evaluation's frames to the guard (on.exit code included). A
// jump is not let through: control goes back to the guard, which reports it to the
// trampoline; the token keeps where the jump was going.
void cb_cleanup(void *p, Rboolean jump) {
    if (jump) {
        longjmp(static_cast<cb_frame *>(p)->stopped, 1);
    }
}

// What a stopped jump was: R hands an exiting handler (tryCatch, try) a list of four whose
// first element is the condition, or, for an error raised from C, R NULL or its message (the
// handler makes the condition from the message). Any other jump is a restart invoked or a jump
// to the top level (no value), where an error or an interrupt that no handler takes goes once
// R has reported it. Allocates nothing.
int cb_classify(SEXP value, SEXP *condition) {
    *condition = R_NilValue;
    // A jump to the top level carries no value at all.
    if (!value || TYPEOF(value) != VECSXP || XLENGTH(value) != 4 ||
        !Rf_isFunction(VECTOR_ELT(value, 2))) {
        return R_CALLBACK_JUMP;
    }
    SEXP cond = VECTOR_ELT(value, 0);
    if (cond == R_NilValue || TYPEOF(cond) == STRSXP) {
        return R_CALLBACK_ERROR;
    }
    if (!Rf_inherits(cond, "condition")) {
        return R_CALLBACK_JUMP;
    }
    *condition = cond;
    if (Rf_inherits(cond, "error")) {
        return R_CALLBACK_ERROR;
    }
    return Rf_inherits(cond, "interrupt") ? R_CALLBACK_INTERRUPT : R_CALLBACK_JUMP;
}

int cb_guard(cb_frame *f, SEXP *value) {
    RCallback *cb = f->cb;
    if (value) {
        *value = R_NilValue;
    }
    if (cb->failure != R_CALLBACK_OK) {
        return cb->failure;
    }
    int depth = ++cb->busy;
    SEXP token = VECTOR_ELT(cb->store, CB_TOKEN);
    if (setjmp(f->stopped)) {
        // The evaluation jumped; R has restored the protect stack to its height here.
        cb = f->cb;
        cb->busy--;
        SEXP cond;
        int code = cb_classify(CAR(VECTOR_ELT(cb->store, CB_TOKEN)), &cond);
        // A nested evaluation on this context may have failed first; that failure stays.
        if (cb->failure == R_CALLBACK_OK) {
            cb->failure = code;
            SET_VECTOR_ELT(cb->store, CB_CONDITION, cond);
        }
        cb->pending = 1;
        cb->pending_depth = cb->busy + 1;
        cb->pending_serial = ++stop_serial;
        return cb->failure;
    }
    SEXP result = R_UnwindProtect(cb_body, f, cb_cleanup, f, token);
    cb->busy--;
    // A jump stopped by a nested evaluation and never continued may have lost its target
    // while this evaluation went on: it can no longer be continued.
    if (cb->pending && cb->pending_depth > depth) {
        cb->pending = 0;
    }
    if (cb->failure != R_CALLBACK_OK) {
        return cb->failure;
    }
    SET_VECTOR_ELT(cb->store, CB_VALUE, result);
    if (value) {
        *value = result;
    }
    return R_CALLBACK_OK;
}

// Evaluates fn(arg) in the base namespace, so that a user's definitions cannot stand in.
void cb_eval_base(const char *fn, SEXP arg) {
    SEXP call = PROTECT(Rf_lang2(Rf_install(fn), arg));
    Rf_eval(call, R_BaseNamespace);
    UNPROTECT(1); /* call */
}

// Raises a failure whose jump can no longer be continued (it was stopped in a call that has
// ended since): an error as its own condition, when the jump carried one, and otherwise an R
// error that says what happened. An interrupt is offered to its handlers first.
void cb_raise_kept(int failure, SEXP cond) {
    if (failure == R_CALLBACK_INTERRUPT && cond != R_NilValue) {
        cb_eval_base("signalCondition", cond);
    }
    if (failure == R_CALLBACK_ERROR && cond != R_NilValue) {
        // stop() with a condition object keeps its class, message and call.
        cb_eval_base("stop", cond);
    }
    frame_raise("an R callback failed in a call that has ended, and the library was stopped");
}

// What an evaluation on a null context gives: nothing is evaluated and no failure can be kept,
// so the trampoline is told to stop, as for an error.
int cb_no_context(SEXP *value) {
    if (value) {
        *value = R_NilValue;
    }
    return R_CALLBACK_ERROR;
}

// Evaluates call, or runs body(cb, data) when body is given, under the guard of cb; a null
// context evaluates nothing.
int cb_run(RCallback *cb, SEXP call, SEXP (*body)(RCallback *, void *), void *data, SEXP *value) {
    if (!cb) {
        return cb_no_context(value);
    }
    cb_frame f;
    f.cb = cb;
    f.call = call;
    f.body = body;
    f.data = data;
    return cb_guard(&f, value);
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
    SET_VECTOR_ELT(store, CB_TOKEN, R_MakeUnwindCont());
    R_PreserveObject(store); /* released by R_releaseCallback */
    UNPROTECT(1);            /* store */
    RCallback *cb = static_cast<RCallback *>(malloc(sizeof(RCallback)));
    if (!cb) {
        R_ReleaseObject(store);
        frame_raise("cannot allocate a callback context");
    }
    cb->store = store;
    cb->failure = R_CALLBACK_OK;
    cb->busy = 0;
    cb->pending = 0;
    cb->pending_depth = 0;
    cb->pending_serial = 0;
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
    return cb_run(cb, call, NULL, NULL, value);
}

QUORVEL_API int R_callbackRun(RCallback *cb, SEXP (*body)(RCallback *cb, void *data), void *data,
                              SEXP *value) {
    return cb_run(cb, R_NilValue, body, data, value);
}

QUORVEL_API int R_callbackFailed(const RCallback *cb) { return cb ? cb->failure : R_CALLBACK_OK; }

QUORVEL_API SEXP R_callbackCondition(const RCallback *cb) {
    return cb ? VECTOR_ELT(cb->store, CB_CONDITION) : R_NilValue;
}

// A stopped jump is continued once: later raises of the same failure find it gone.
QUORVEL_API void R_callbackRaise(RCallback *cb) {
    if (!cb || cb->failure == R_CALLBACK_OK) {
        return;
    }
    if (cb->pending) {
        cb->pending = 0;
        R_ContinueUnwind(VECTOR_ELT(cb->store, CB_TOKEN));
    }
    cb_raise_kept(cb->failure, VECTOR_ELT(cb->store, CB_CONDITION));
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

// The token and the condition stay protected across the release, which frees the context.
QUORVEL_API void R_finishCallback(RCallback *cb) {
    if (!cb || !cb_is_live(cb)) {
        return;
    }
    int failure = cb->failure;
    int pending = failure != R_CALLBACK_OK && cb->pending;
    cb->pending = 0;
    SEXP token = PROTECT(VECTOR_ELT(cb->store, CB_TOKEN));
    SEXP cond = PROTECT(VECTOR_ELT(cb->store, CB_CONDITION));
    R_releaseCallback(cb);
    if (pending) {
        R_ContinueUnwind(token);
    }
    if (failure != R_CALLBACK_OK) {
        cb_raise_kept(failure, cond);
    }
    UNPROTECT(2); /* cond, token */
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

QUORVEL_API unsigned long R_callbackMark(void) { return stop_serial; }

// The first jump stopped since mark is the one R would have taken: it is continued, and the
// later ones (on other contexts, which the library called after the first failure) dropped.
QUORVEL_API void R_callbackRaiseSince(unsigned long mark) {
    RCallback *first = NULL;
    for (RCallback *p = live_head; p; p = p->next) {
        if (p->pending && p->pending_serial > mark) {
            if (!first || p->pending_serial < first->pending_serial) {
                first = p;
            }
            p->pending = 0;
        }
    }
    if (first) {
        R_ContinueUnwind(VECTOR_ELT(first->store, CB_TOKEN));
    }
}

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
