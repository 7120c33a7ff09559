// Private to Quorvel's src/ files; generated glue includes only Quorvel.h.
//
// The frame procedures that every subsystem follows: raising a message through the 4096-byte
// message buffer, S4 class lookup, and the `is` test evaluated from the global environment;
// and pieces that two subsystems share (condition lists, the malloc block finalizers).
// Everything here is static inline, so nothing of it is exported.
#ifndef QUORVEL_FRAME_H
#define QUORVEL_FRAME_H

#include <cinttypes>
#include <climits>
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

// A value placed as an argument of a call that eval must hand over unchanged: a symbol, a
// call, a promise or byte code would be evaluated (run as code), so it is wrapped as
// quote(x), with base's quote itself in the call so that no lookup can replace it. Every
// other value evaluates to itself and is returned as it is. Returns unprotected.
static inline SEXP frame_as_value(SEXP x) {
    switch (TYPEOF(x)) {
        case SYMSXP:
        case LANGSXP:
        case PROMSXP:
        case BCODESXP:
        case DOTSXP:
            return Rf_lang2(Rf_findVarInFrame(R_BaseEnv, Rf_install("quote")), x);
        default:
            return x;
    }
}

// What the is test calls: the symbol `is`, looked up from the global environment when the
// call is evaluated, whenever that lookup can find something; methods' own is when nothing
// named `is` is visible (a session that loaded methods without attaching it). Returns
// unprotected.
static inline SEXP frame_is_function(void) {
    SEXP sym = Rf_install("is");
    // From the global environment R answers this from its global cache, in constant time.
    if (Rf_findVar(sym, R_GlobalEnv) != R_UnboundValue) {
        return sym;
    }
    SEXP name = PROTECT(Rf_mkString("methods"));
    SEXP ns = PROTECT(R_FindNamespace(name));
    SEXP fun = Rf_findVarInFrame(ns, sym);
    if (TYPEOF(fun) == PROMSXP) {
        // A lazy-loaded binding: its value, which the namespace then keeps.
        fun = Rf_eval(fun, ns);
    }
    UNPROTECT(2); /* ns, name */
    return fun;
}

// The is test: evaluates is(x, "cls") in the global environment, so an `is` defined there is
// the one called. x reaches `is` as a value, never as code (frame_as_value). A result that is
// not TRUE or FALSE (NA, an empty or non-logical value from a user-defined `is`) counts as 0.
static inline int frame_is(SEXP x, const char *cls) {
    SEXP call = PROTECT(Rf_allocVector(LANGSXP, 3));
    SETCAR(call, frame_is_function());
    SETCADR(call, frame_as_value(x));
    SETCADDR(call, Rf_mkString(cls));
    int ans = Rf_asLogical(Rf_eval(call, R_GlobalEnv));
    UNPROTECT(1); /* call */
    return ans == NA_LOGICAL ? 0 : ans;
}

// Whether strings is a character vector one of whose elements equals name (strcmp); false
// for any other value. Used by the type test on slot "classes".
static inline bool frame_strings_hold(SEXP strings, const char *name) {
    if (TYPEOF(strings) != STRSXP) {
        return false;
    }
    R_xlen_t n = XLENGTH(strings);
    for (R_xlen_t i = 0; i < n; i++) {
        if (strcmp(R_CHAR(STRING_ELT(strings, i)), name) == 0) {
            return true;
        }
    }
    return false;
}

// The R type name of x, for messages.
static inline const char *frame_type_name(SEXP x) { return Rf_type2char(TYPEOF(x)); }

// The name of an external pointer's tag as messages show it: the symbol's print name, "NULL"
// for R NULL, and for any other tag (which no function of this library makes) its R type in
// angle brackets, written into buf.
static inline const char *frame_tag_name(SEXP tag, char *buf, size_t size) {
    if (tag == R_NilValue) {
        return "NULL";
    }
    if (TYPEOF(tag) == SYMSXP) {
        return R_CHAR(PRINTNAME(tag));
    }
    snprintf(buf, size, "<%s>", frame_type_name(tag));
    return buf;
}

// Following nested references, from an object to the object in its slot "ref": at most
// QUORVEL_MAX_NESTING levels, and never back to an object already followed (an environment,
// shared by reference, can hold itself). Trivially destructible, so it may live in a frame
// that raises.
struct frame_nesting {
    SEXP followed[QUORVEL_MAX_NESTING];
    int depth;
};

// Records that object is left for next, its slot "ref" value; raises when next is an object
// already followed, or when this is one level more than the bound.
static inline void frame_nesting_step(frame_nesting *nest, SEXP object, SEXP next) {
    bool cycle = next == object;
    for (int i = 0; i < nest->depth && !cycle; i++) {
        cycle = nest->followed[i] == next;
    }
    if (cycle) {
        frame_raise("a variable reference refers back to itself");
    }
    if (nest->depth == QUORVEL_MAX_NESTING) {
        frame_raisef("variable references nested too deeply (more than %d levels)",
                     QUORVEL_MAX_NESTING);
    }
    nest->followed[nest->depth++] = object;
}

// Raises unless x is an external pointer; what names the argument in the message.
static inline void frame_need_extptr(SEXP x, const char *what) {
    if (TYPEOF(x) != EXTPTRSXP) {
        frame_raisef("%s must be an external pointer, not an object of type %s", what,
                     frame_type_name(x));
    }
}

// Raises for array dimensions that cannot be read: null dims with ndims above 0, or a count
// too large to be one.
static inline void frame_need_dims(const int *dims, unsigned int ndims) {
    if (ndims > 0 && !dims) {
        frame_raisef("the dimensions are a null pointer, with ndims %u", ndims);
    }
    if (ndims > INT_MAX) {
        // Most likely a negative count converted to unsigned: dims cannot be that long.
        frame_raisef("ndims %u is more than %d: a negative count?", ndims, INT_MAX);
    }
}

// Sets slots "length" (the ndims dimensions) and "elementSize" of a new array reference,
// whose slot symbols the caller gives.
static inline void frame_set_array_slots(SEXP obj, SEXP lengthSymbol, SEXP elementSizeSymbol,
                                         const int *dims, unsigned int ndims, int elementSize) {
    SEXP length = PROTECT(Rf_allocVector(INTSXP, (R_xlen_t)ndims));
    int *len = INTEGER(length);
    for (unsigned int i = 0; i < ndims; i++) {
        len[i] = dims[i];
    }
    R_do_slot_assign(obj, lengthSymbol, length);
    SEXP size = PROTECT(Rf_ScalarInteger(elementSize));
    R_do_slot_assign(obj, elementSizeSymbol, size);
    UNPROTECT(2); /* size, length */
}

// The condition lists that the classed errors raise: "message", "call" and then the caller's
// (const char *name, SEXP value) pairs, which end at the first null pointer, in the name or in
// the value position (a name with no value is dropped). frame_count_pairs counts them; ap is
// consumed, so it takes a copy. frame_set_pairs names the list's first two elements and
// stores the pairs after them; ap is consumed (the caller may only end it).
static inline R_xlen_t frame_count_pairs(va_list ap) {
    R_xlen_t pairs = 0;
    while (va_arg(ap, const char *) && va_arg(ap, SEXP)) {
        pairs++;
    }
    return pairs;
}

static inline void frame_set_pairs(SEXP cond, SEXP names, R_xlen_t pairs, va_list ap) {
    SET_STRING_ELT(names, 0, Rf_mkChar("message"));
    SET_STRING_ELT(names, 1, Rf_mkChar("call"));
    for (R_xlen_t k = 0; k < pairs; k++) {
        const char *name = va_arg(ap, const char *);
        SEXP value = va_arg(ap, SEXP);
        SET_STRING_ELT(names, k + 2, Rf_mkChar(name));
        SET_VECTOR_ELT(cond, k + 2, value);
    }
}

// The finalizers of malloc blocks: frees the block of an external pointer and clears the
// pointer, first writing "Finalizing <address>" to stderr (flushed) when announce is set. A
// value that is no external pointer, or a null address, is left alone, so a second run is
// harmless. Allocates nothing and raises nothing: R runs it from its garbage collector.
static inline void frame_free_block(SEXP pointer, bool announce) {
    if (TYPEOF(pointer) != EXTPTRSXP) {
        return;
    }
    void *address = R_ExternalPtrAddr(pointer);
    if (!address) {
        return;
    }
    if (announce) {
        fprintf(stderr, "Finalizing %p\n", address);
        fflush(stderr);
    }
    free(address);
    R_ClearExternalPtr(pointer);
}

#endif  // QUORVEL_FRAME_H
