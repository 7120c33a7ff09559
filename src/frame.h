// Private to Quorvel's src/ files; generated glue includes only Quorvel.h.
//
// The frame procedures that every subsystem follows: raising a message through the 4096-byte
// message buffer, S4 class lookup, and the `is` test evaluated from the global environment.
// Everything here is static inline, so nothing of it is exported.
#ifndef QUORVEL_FRAME_H
#define QUORVEL_FRAME_H

#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Quorvel.h"

// Unbounded formatting and copying are banned in the library: use snprintf into a sized buffer.
#pragma GCC poison sprintf vsprintf strcpy strcat

#define FRAME_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

enum { FRAME_MSG_SIZE = 4096 };

// Raises text as an R error, copied into the message buffer and passed under "%s" so that a
// per-cent sign in it reaches the user unchanged. Text longer than the buffer is cut.
[[noreturn]] static inline void frame_raise(const char *text) {
    char buf[FRAME_MSG_SIZE];
    snprintf(buf, sizeof buf, "%s", text);
    Rf_error("%s", buf);
}

// Formats into the message buffer (bounded; a longer text is cut) and raises it.
[[noreturn]] FRAME_PRINTF(1, 2) static inline void frame_raisef(const char *fmt, ...) {
    char buf[FRAME_MSG_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Rf_error("%s", buf);
}

// Class lookup: the class definition of name. With must_exist, an R NULL definition raises
// "Can't find class %s"; errors of R's own lookup pass through. Returns unprotected.
static inline SEXP frame_find_class(const char *name, bool must_exist) {
    SEXP def = R_do_MAKE_CLASS(name);
    if (must_exist && def == R_NilValue) {
        frame_raisef("Can't find class %s", name);
    }
    return def;
}

// The is test: evaluates is(x, "cls") in the global environment, so an `is` defined there is
// the one called. x stands unquoted in the call. A result that is not TRUE or FALSE (NA, an
// empty or non-logical value from a user-defined `is`) counts as 0.
static inline int frame_is(SEXP x, const char *cls) {
    SEXP call = PROTECT(Rf_allocVector(LANGSXP, 3));
    SETCAR(call, Rf_install("is"));
    SETCADR(call, x);
    SETCADDR(call, Rf_mkString(cls));
    int ans = Rf_asLogical(Rf_eval(call, R_GlobalEnv));
    UNPROTECT(1); /* call */
    return ans == NA_LOGICAL ? 0 : ans;
}

// The R type name of x, for messages.
static inline const char *frame_type_name(SEXP x) { return Rf_type2char(TYPEOF(x)); }

// Raises unless x is an external pointer; what names the argument in the message.
static inline void frame_need_extptr(SEXP x, const char *what) {
    if (TYPEOF(x) != EXTPTRSXP) {
        frame_raisef("%s must be an external pointer, not an object of type %s", what,
                     frame_type_name(x));
    }
}

#endif  // QUORVEL_FRAME_H
