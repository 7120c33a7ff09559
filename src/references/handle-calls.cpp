// The handles of the calls in progress, innermost last: a callback that a library keeps (a
// handler set with set_handler(parser, f)) and calls during a later call on that handle finds
// its context kept with the handle, at any depth of calls re-entering the library. The stack
// grows as deep as the calls go; were memory to run out, a deeper call still runs, but a
// callback kept with its handle then finds no context and fails safe.
#include "../frame.h"

namespace {

struct handle_call {
    SEXP handle;  // an argument of the .Call in progress, so protected by R
    RCallback *failed;
};

handle_call *handle_calls = NULL;
int handle_cap = 0;    // entries allocated
int handle_depth = 0;  // calls in progress (may exceed handle_cap only when memory ran out)

// Room for one more entry; false when memory runs out.
bool handle_room(void) {
    if (handle_depth < handle_cap) {
        return true;
    }
    if (handle_cap > INT_MAX / 2) {
        return false;
    }
    int cap = handle_cap ? handle_cap * 2 : 64;
    void *grown = realloc(handle_calls, (size_t)cap * sizeof(handle_call));
    if (!grown) {
        return false;
    }
    handle_calls = static_cast<handle_call *>(grown);
    handle_cap = cap;
    return true;
}

}  // namespace

extern "C" {

QUORVEL_API void R_enterHandleCall(SEXP handle) {
    if (handle_depth < handle_cap || (handle_depth == handle_cap && handle_room())) {
        handle_calls[handle_depth].handle = handle;
        handle_calls[handle_depth].failed = NULL;
    }
    handle_depth++;
}

QUORVEL_API RCallback *R_leaveHandleCall(void) {
    if (handle_depth <= 0) {
        return NULL;
    }
    handle_depth--;
    return handle_depth < handle_cap ? handle_calls[handle_depth].failed : NULL;
}

QUORVEL_API RCallback *R_handleCallback(const char *key, int *level) {
    int top = handle_depth < handle_cap ? handle_depth : handle_cap;
    for (int i = top - 1; i >= 0; i--) {
        SEXP handle = handle_calls[i].handle;
        if (!Rf_isS4(handle)) {
            continue;
        }
        SEXP ptr = R_keptWithNativeObject(handle, key);
        if (TYPEOF(ptr) == EXTPTRSXP && R_ExternalPtrAddr(ptr)) {
            if (level) {
                *level = i;
            }
            return R_callbackFromPointer(ptr);
        }
    }
    return NULL;
}

QUORVEL_API void R_handleCallFailed(int level, RCallback *cb) {
    if (level >= 0 && level < handle_cap && level < handle_depth && !handle_calls[level].failed) {
        handle_calls[level].failed = cb;
    }
}

QUORVEL_API SEXP R_handleCallDepth(void) { return Rf_ScalarInteger(handle_depth); }

}  // extern "C"
