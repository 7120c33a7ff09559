// Private to a generated binding's C++ glue: what every bound C++ class, method and R override
// shares, on top of Quorvel.h and binding-support.h (whose conversions of strings it shares,
// and whose rule for numbers it follows, so that each kind of value crosses the same way in C
// and C++ glue). C++ exceptions are caught at the boundary and raised as R conditions once no
// C++ frame is left; R errors met while C++ objects are alive are turned
// into a C++ unwind first; R methods called from the library run under a guard, and their
// failure is raised after the library has returned. The generator copies it into the glue.
#ifndef QUORVEL_CPP_SUPPORT_H
#define QUORVEL_CPP_SUPPORT_H

#include <Quorvel.h>
#include <cxxabi.h>
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// ---- Exceptions ----------------------------------------------------------------------------

// A value the exception class exposes (a public data member, a const accessor), kept for the
// condition: kind 1 a double, 2 an int, 3 a logical, 4 text, 5 a null string, and 64-bit
// integers by the run-time's conversions (bits): 6 a signed value (integer64), 7 an unsigned
// one (integer64 of its bits), 8 a size, 9 a signed size (doubles where exact).
struct qc_field {
    char name[64];
    int kind;
    double number;
    unsigned long long bits;
    size_t size;
    char text[512];
};

// A caught C++ exception, kept in trivially destructible storage until the condition is raised.
struct qc_exception {
    int caught;
    int nclasses;
    char classes[6][256];
    char message[4096];
    int nfields;
    qc_field fields[8];
};

inline qc_field *qc_add_field(qc_exception *e, const char *name, int kind) {
    for (int i = 0; i < e->nfields; i++) {
        if (!strcmp(e->fields[i].name, name)) {
            return NULL;  // the most derived class's member of the name is kept
        }
    }
    if (e->nfields >= 8) {
        return NULL;
    }
    qc_field *f = &e->fields[e->nfields++];
    snprintf(f->name, sizeof f->name, "%s", name);
    f->kind = kind;
    f->number = 0;
    f->bits = 0;
    f->size = 0;
    return f;
}
inline void qc_field_number(qc_exception *e, const char *name, int kind, double v) {
    qc_field *f = qc_add_field(e, name, kind);
    if (f) {
        f->number = v;
    }
}
inline void qc_field_wide(qc_exception *e, const char *name, int kind, unsigned long long bits) {
    qc_field *f = qc_add_field(e, name, kind);
    if (f) {
        f->bits = bits;
    }
}
inline void qc_field_text(qc_exception *e, const char *name, const char *p, size_t n) {
    qc_field *f = qc_add_field(e, name, p ? 4 : 5);
    if (f && p) {
        f->size = n < sizeof f->text ? n : sizeof f->text - 1;
        memcpy(f->text, p, f->size);
    }
}

// Records the members of the exception being handled that its class exposes (generated with
// the glue: one catch clause per bound exception class, most derived first).
void qc_exception_fields(qc_exception *e) noexcept;

inline void qc_demangle(const char *mangled, char *out, size_t size) {
    int status = -1;
    char *name = abi::__cxa_demangle(mangled, NULL, NULL, &status);
    snprintf(out, size, "%s", status == 0 && name ? name : mangled);
    free(name);
}

// The exception's own class, then its first base, and so on: the condition's classes.
inline void qc_record_type(qc_exception *e, const std::type_info *ti) {
    e->nclasses = 0;
    while (ti && e->nclasses < 6) {
        qc_demangle(ti->name(), e->classes[e->nclasses++], sizeof e->classes[0]);
        const abi::__si_class_type_info *si = dynamic_cast<const abi::__si_class_type_info *>(ti);
        const abi::__vmi_class_type_info *vmi =
            dynamic_cast<const abi::__vmi_class_type_info *>(ti);
        if (si) {
            ti = si->__base_type;
        } else if (vmi && vmi->__base_count > 0) {
            ti = vmi->__base_info[0].__base_type;
        } else {
            ti = NULL;
        }
    }
}

// Thrown by an R override whose R method failed, through the library's frames to the bound
// call that entered the library; that call then continues the R method's jump. Not an
// exception of the library's: it is never raised as one. A library built with exceptions
// runs its destructors on the way; one built without them runs none, and loses what its
// frames held (the glue holds nothing across the call that it would lose).
struct qc_stopped {};

// Called inside a catch (...) block: records the exception being handled.
inline void qc_catch_current(qc_exception *e) noexcept {
    e->caught = 1;
    try {
        throw;
    } catch (const qc_stopped &) {
        e->caught = 0;
    } catch (const std::exception &x) {
        qc_record_type(e, &typeid(x));
        snprintf(e->message, sizeof e->message, "%s", x.what());
        e->nfields = 0;
        qc_exception_fields(e);
    } catch (...) {
        e->nfields = 0;
        qc_record_type(e, abi::__cxa_current_exception_type());
        snprintf(e->message, sizeof e->message, "a C++ exception of type %s",
                 e->nclasses ? e->classes[0] : "unknown");
    }
}

inline SEXP qc_string_to_r(const char *data, size_t size);
inline SEXP qc_field_wide_to_r(const qc_field *f);

// Raises the recorded exception as an R condition of the classes (C++ class, its bases...,
// "cppException", "error", "condition"), with the C++ class name as element "cppClass" and
// the members its class exposes as elements of their names.
[[noreturn]] inline void qc_raise_exception(const qc_exception *e) {
    const char *classes[7];
    for (int i = 0; i < e->nclasses; i++) {
        classes[i] = e->classes[i];
    }
    classes[e->nclasses] = "cppException";
    const char *names[9] = {"cppClass"};
    SEXP values[9] = {PROTECT(Rf_mkString(e->nclasses ? e->classes[0] : "unknown"))};
    for (int i = 0; i < e->nfields; i++) {
        const qc_field *f = &e->fields[i];
        names[i + 1] = f->name;
        values[i + 1] = PROTECT(f->kind == 1   ? Rf_ScalarReal(f->number)
                                : f->kind == 2 ? Rf_ScalarInteger((int)f->number)
                                : f->kind == 3 ? Rf_ScalarLogical(f->number != 0)
                                : f->kind == 4 ? qc_string_to_r(f->text, f->size)
                                : f->kind >= 6 ? qc_field_wide_to_r(f)
                                               : Rf_ScalarString(NA_STRING));
    }
    for (int i = e->nfields + 1; i < 9; i++) {
        names[i] = NULL;
        values[i] = R_NilValue;
    }
    R_raiseCondition(classes, e->nclasses + 1, e->message, names[0], values[0], names[1], values[1],
                     names[2], values[2], names[3], values[3], names[4], values[4], names[5],
                     values[5], names[6], values[6], names[7], values[7], names[8], values[8],
                     static_cast<const char *>(NULL));
}

// ---- R errors while C++ objects are alive --------------------------------------------------

// Thrown when R unwinds out of qc_protect: the C++ frames run their destructors, and the
// wrapper continues the unwind with R_ContinueUnwind once they are gone.
struct qc_unwind {};

// Runs f() (which may call any R API) so that an R error becomes a qc_unwind exception.
// token comes from R_MakeUnwindCont() and stays protected by the caller.
template <typename F>
inline SEXP qc_protect(F &f, SEXP token) {
    jmp_buf jump;
    if (setjmp(jump)) {
        throw qc_unwind();
    }
    return R_UnwindProtect([](void *data) -> SEXP { return (*static_cast<F *>(data))(); }, &f,
                           [](void *target, Rboolean jumping) {
                               if (jumping) {
                                   longjmp(*static_cast<jmp_buf *>(target), 1);
                               }
                           },
                           &jump, token);
}

// ---- Calls of R methods from C++ (overrides of a class written in R) -----------------------

// Each call of an R method runs on a callback context of its own, in the caller's handler
// context. When one jumps (an error, an interrupt, a restart), the override ends the
// library's call: it throws qc_stopped where the method may throw, and otherwise returns a
// default value; from then on no R method runs until the bound call that entered the library
// has continued the jump. A context that succeeded is kept idle for the next call.
RCallback *qc_pending = NULL;
RCallback *qc_idle = NULL;
int qc_lost = 0;  // a context could not be made (R ran out of memory)

// Makes a context that keeps base R's identity (any function will do: the calls evaluated on
// it name their own). Run under R_ToplevelExec, so that running out of memory cannot unwind.
inline void qc_new_context(void *out) {
    SEXP fn = Rf_findFun(Rf_install("identity"), R_BaseNamespace);
    *static_cast<RCallback **>(out) = R_newCallback(fn);
}

// Runs body(cb, data) under the library's callback guard: nothing in it (an R error, an
// interrupt, a restart) unwinds through the library's frames. Returns 0 on success, 1 when
// it failed or an earlier R method's failure is still to be raised. body must keep what it
// returns reachable itself, and must not throw.
inline int qc_guarded(SEXP (*body)(RCallback *, void *), void *data) {
    if (qc_pending || qc_lost) {
        return 1;
    }
    RCallback *cb = qc_idle;
    qc_idle = NULL;  // an R method that enters the library again makes its own
    if (!cb && (!R_ToplevelExec(qc_new_context, &cb) || !cb)) {
        qc_lost = 1;
        return 1;
    }
    if (R_callbackRun(cb, body, data, NULL) == R_CALLBACK_OK) {
        if (qc_idle) {
            R_releaseCallback(cb);
        } else {
            qc_idle = cb;
        }
        return 0;
    }
    qc_pending = cb;
    return 1;
}

// How an override ends the library's call after its R method failed: by throwing through the
// library's frames when the method it overrides may throw, and otherwise not at all.
template <bool CanThrow>
struct qc_stop_library {
    static void now() { throw qc_stopped(); }
};
template <>
struct qc_stop_library<false> {
    static void now() noexcept {}
};

// Once the library has returned: continues the jump that an R method met (the caller's
// handler gets the very condition), or raises its failure. Returns when nothing failed.
inline void qc_raise_pending(void) {
    if (qc_pending) {
        RCallback *cb = qc_pending;
        qc_pending = NULL;
        qc_lost = 0;
        R_finishCallback(cb);
    }
    if (qc_lost) {
        qc_lost = 0;
        Rf_error("an R method could not be called: no callback context could be made");
    }
}

// ---- Arguments ------------------------------------------------------------------------------

// How a message names what it checks: "argument 'x'", or a description such as "the result
// of R method 'f'" as it is.
inline const char *qc_name(const char *arg) {
    static char buf[512];
    if (!strncmp(arg, "the ", 4)) {
        return arg;
    }
    snprintf(buf, sizeof buf, "argument '%s'", arg);
    return buf;
}

[[noreturn]] inline void qc_fail(const char *format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    Rf_error("%s", buf);
}

inline const char *qc_describe(SEXP x) {
    if (Rf_isS4(x)) {
        SEXP cls = Rf_getAttrib(x, R_ClassSymbol);
        if (TYPEOF(cls) == STRSXP && Rf_length(cls) > 0) {
            return R_CHAR(STRING_ELT(cls, 0));
        }
    }
    return Rf_type2char(TYPEOF(x));
}

// One number: an integer, logical or double, or an integer64 (its bits as a double). Whole
// numbers within [lo, hi] for integer types; never rounds.
inline long double qc_number(SEXP x, const char *arg, int whole, long double lo, long double hi) {
    if (Rf_length(x) != 1 || (TYPEOF(x) != INTSXP && TYPEOF(x) != REALSXP && TYPEOF(x) != LGLSXP)) {
        qc_fail("%s must be one number, not %s of length %d", qc_name(arg), qc_describe(x),
                Rf_length(x));
    }
    long double v;
    if (TYPEOF(x) == REALSXP && Rf_inherits(x, "integer64")) {
        long long bits;
        memcpy(&bits, REAL(x), sizeof bits);
        if (bits == (long long)(-9223372036854775807LL - 1)) {
            qc_fail("%s must not be NA", qc_name(arg));
        }
        v = (long double)bits;
    } else if (TYPEOF(x) == REALSXP) {
        double d = REAL(x)[0];
        if (ISNAN(d) && whole) {
            qc_fail("%s must not be NA", qc_name(arg));
        }
        // Beyond 2^53 a double cannot tell neighbouring integers apart.
        if (whole && (d > 9007199254740992.0 || d < -9007199254740992.0)) {
            qc_fail("%s must be a whole number up to 2^53 (pass an integer64 beyond)",
                    qc_name(arg));
        }
        v = d;
    } else {
        int i = TYPEOF(x) == INTSXP ? INTEGER(x)[0] : LOGICAL(x)[0];
        if (i == NA_INTEGER) {
            qc_fail("%s must not be NA", qc_name(arg));
        }
        v = i;
    }
    if (whole && !(v >= lo && v <= hi)) {
        qc_fail("%s is out of range for its C++ type", qc_name(arg));
    }
    if (whole && v != floorl(v)) {
        qc_fail("%s must be a whole number", qc_name(arg));
    }
    return v;
}

// The 64 bits of an integer64 of length 1 in *bits, or 0 when x is none.
inline int qc_integer64_bits(SEXP x, const char *arg, long long *bits) {
    if (TYPEOF(x) != REALSXP || XLENGTH(x) != 1 || !Rf_inherits(x, "integer64")) {
        return 0;
    }
    memcpy(bits, REAL(x), sizeof *bits);
    if (*bits == (long long)(-9223372036854775807LL - 1)) {
        qc_fail("%s must not be NA", qc_name(arg));
    }
    return 1;
}

// A signed 64-bit argument, as the C glue takes one: an integer64 exactly, or an integer or a
// whole double up to 2^53.
inline long long qc_int64(SEXP x, const char *arg) {
    long long bits;
    if (qc_integer64_bits(x, arg, &bits)) {
        return bits;
    }
    return (long long)qc_number(x, arg, 1, -9007199254740992.0L, 9007199254740992.0L);
}

// An unsigned 64-bit argument up to hi, as the C glue takes one: as qc_int64, and a negative
// integer64 stands for the value 2^64 above it (the form in which results above 2^63 - 1 come
// back), so that such values, error codes near 2^64 included, go back exactly.
inline unsigned long long qc_uint64(SEXP x, const char *arg, unsigned long long hi) {
    long long bits;
    unsigned long long v;
    if (qc_integer64_bits(x, arg, &bits)) {
        memcpy(&v, &bits, sizeof v);
    } else {
        v = (unsigned long long)qc_number(x, arg, 1, 0.0L, 9007199254740992.0L);
    }
    if (v > hi) {
        qc_fail("%s is out of range for its C++ type", qc_name(arg));
    }
    return v;
}

// A C++ char: a string of one byte (a character, never an R integer).
inline char qc_char(SEXP x, const char *arg) {
    if (TYPEOF(x) != STRSXP || Rf_length(x) != 1 || STRING_ELT(x, 0) == NA_STRING ||
        LENGTH(STRING_ELT(x, 0)) != 1) {
        qc_fail("%s must be one string of one byte (a C++ char), not %s", qc_name(arg),
                qc_describe(x));
    }
    return R_CHAR(STRING_ELT(x, 0))[0];
}

inline int qc_logical(SEXP x, const char *arg) {
    if (TYPEOF(x) != LGLSXP || Rf_length(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) {
        qc_fail("%s must be TRUE or FALSE, not %s", qc_name(arg), qc_describe(x));
    }
    return LOGICAL(x)[0];
}

// The text of a string as the library gets it: in UTF-8, as the C glue passes strings
// (binding-support.h's qv_text: a "bytes" string as it is).
inline const char *qc_text(SEXP ch, size_t *length) {
    const char *t = qv_text(ch);
    *length = strlen(t);
    return t;
}

// The bytes of a string argument: a character string (not NA) or a raw vector, valid while
// the call runs. *length gets their number.
inline const char *qc_bytes(SEXP x, const char *arg, size_t *length) {
    if (TYPEOF(x) == RAWSXP) {
        *length = (size_t)XLENGTH(x);
        return reinterpret_cast<const char *>(RAW(x));
    }
    if (TYPEOF(x) != STRSXP || Rf_length(x) != 1 || STRING_ELT(x, 0) == NA_STRING) {
        qc_fail("%s must be one string or a raw vector, not %s", qc_name(arg), qc_describe(x));
    }
    return qc_text(STRING_ELT(x, 0), length);
}

// A C string argument, as the C glue takes one: one string; R NULL or NA passes a null
// pointer only when allow_null (a Null: annotation), and is an error otherwise: it never
// passes the text "NA".
inline const char *qc_cstring(SEXP x, const char *arg, int allow_null) {
    if (x == R_NilValue && allow_null) {
        return NULL;
    }
    if (TYPEOF(x) != STRSXP || Rf_length(x) != 1) {
        qc_fail("%s must be one string, not %s", qc_name(arg), qc_describe(x));
    }
    if (STRING_ELT(x, 0) == NA_STRING) {
        if (allow_null) {
            return NULL;
        }
        qc_fail("%s must not be NA: the function needs a string", qc_name(arg));
    }
    size_t n;
    return qc_text(STRING_ELT(x, 0), &n);
}

// What a constructor's string argument points to, as an R value that only the new object
// holds: the string's own (immutable) characters, in UTF-8 (qv_text), or a copy
// of a raw vector. Anything else comes back as it is. Unprotected.
inline SEXP qc_keepable(SEXP x) {
    if (TYPEOF(x) == RAWSXP) {
        return Rf_duplicate(x);
    }
    if (TYPEOF(x) == STRSXP && Rf_length(x) == 1) {
        SEXP ch = STRING_ELT(x, 0);
        if (ch != NA_STRING && Rf_getCharCE(ch) != CE_BYTES && Rf_getCharCE(ch) != CE_UTF8) {
            ch = Rf_mkCharCE(qv_text(ch), CE_UTF8);
        }
        PROTECT(ch);
        SEXP out = Rf_ScalarString(ch);
        UNPROTECT(1); /* ch */
        return out;
    }
    return x;
}

// ---- Arrays: a pointer to n numbers ----------------------------------------------------------

// The number of elements of a numeric vector argument, at most max.
inline R_xlen_t qc_array_length(SEXP x, const char *arg, long double max) {
    if (x == R_NilValue) {
        return 0;
    }
    if (TYPEOF(x) != INTSXP && TYPEOF(x) != REALSXP && TYPEOF(x) != LGLSXP) {
        qc_fail("%s must be a numeric vector, not %s", qc_name(arg), qc_describe(x));
    }
    if ((long double)XLENGTH(x) > max) {
        qc_fail("%s has more elements than its C++ length can count", qc_name(arg));
    }
    return XLENGTH(x);
}

// Memory for n elements of size bytes, zeroed, that lasts until the .Call returns.
inline void *qc_array_alloc(R_xlen_t n, size_t size) {
    char *p = R_alloc((size_t)(n > 0 ? n : 1), (int)size);
    memset(p, 0, (size_t)(n > 0 ? n : 1) * size);
    return p;
}

// Copies the n elements of a numeric vector into out, each checked as qc_number checks one.
template <typename T>
inline void qc_fill_array(SEXP x, const char *arg, int whole, long double lo, long double hi,
                          T *out, R_xlen_t n) {
    int big = TYPEOF(x) == REALSXP && Rf_inherits(x, "integer64");
    for (R_xlen_t k = 0; k < n; k++) {
        long double v;
        int na;
        if (big) {
            long long bits;
            memcpy(&bits, REAL(x) + k, sizeof bits);
            if (bits == (long long)(-9223372036854775807LL - 1)) {
                qc_fail("%s must hold no NA", qc_name(arg));
            }
            if (!std::is_signed<T>::value && sizeof(T) == 8) {
                // An unsigned 64-bit element: its 64 bits, as for one value.
                unsigned long long u;
                memcpy(&u, &bits, sizeof u);
                out[k] = static_cast<T>(u);
                continue;
            }
            na = 0;
            v = (long double)bits;
        } else if (TYPEOF(x) == REALSXP) {
            na = whole && ISNAN(REAL(x)[k]);
            v = REAL(x)[k];
            // Beyond 2^53 a double cannot tell neighbouring integers apart.
            if (whole && !na && (v > 9007199254740992.0L || v < -9007199254740992.0L)) {
                qc_fail("element %lld of %s is beyond 2^53 (pass an integer64)", (long long)k + 1,
                        qc_name(arg));
            }
        } else {
            int i = TYPEOF(x) == INTSXP ? INTEGER(x)[k] : LOGICAL(x)[k];
            na = i == NA_INTEGER;
            v = i;
        }
        if (na) {
            qc_fail("%s must hold no NA", qc_name(arg));
        }
        if (whole && (!(v >= lo && v <= hi) || v != floorl(v))) {
            qc_fail("element %lld of %s is not a whole number in the range of its C++ type",
                    (long long)k + 1, qc_name(arg));
        }
        out[k] = static_cast<T>(v);
    }
}

// n elements as a new R vector of type INTSXP or REALSXP; unprotected.
template <typename T>
inline SEXP qc_array_to_r(const T *p, R_xlen_t n, SEXPTYPE type) {
    SEXP out = Rf_allocVector(type, n);
    for (R_xlen_t k = 0; k < n; k++) {
        if (type == INTSXP) {
            INTEGER(out)[k] = static_cast<int>(p[k]);
        } else {
            REAL(out)[k] = static_cast<double>(p[k]);
        }
    }
    return out;
}

// A vector argument coerced to type (INTSXP, REALSXP, LGLSXP or STRSXP); unprotected.
inline SEXP qc_vector(SEXP x, const char *arg, SEXPTYPE type) {
    if (!Rf_isVectorAtomic(x) && x != R_NilValue) {
        qc_fail("argument '%s' must be an atomic vector, not %s", arg, qc_describe(x));
    }
    if (type == STRSXP ? TYPEOF(x) != STRSXP
                       : !(TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP || TYPEOF(x) == LGLSXP ||
                           x == R_NilValue)) {
        qc_fail("argument '%s' must be a %s vector, not %s", arg,
                type == STRSXP ? "character" : "numeric", qc_describe(x));
    }
    return Rf_coerceVector(x, type);
}

// The address of a C++ object given from R, checked against the type tags it may carry: the
// class itself first, then its derived classes; *which gets the index of the tag that
// matched. Refuses anything but such an object, and a null address.
inline void qc_check_changed(SEXP ref, const char *arg, const char *type);
void *qc_object(SEXP x, const char *arg, const char *const *tags, int ntags, int *which,
                int allow_null) {
    if (x == R_NilValue && allow_null) {
        *which = -1;
        return NULL;
    }
    SEXP ref = R_NilValue;
    if (Rf_isS4(x) && R_has_slot(x, Rf_install("ref"))) {
        ref = R_do_slot(x, Rf_install("ref"));
    }
    if (TYPEOF(ref) != EXTPTRSXP) {
        qc_fail("%s must be a %s object, not %s", qc_name(arg), tags[0], qc_describe(x));
    }
    SEXP tag = R_ExternalPtrTag(ref);
    for (int i = 0; i < ntags; i++) {
        if (tag == Rf_install(tags[i])) {
            void *address = R_ExternalPtrAddr(ref);
            if (!address) {
                qc_check_changed(ref, arg, tags[0]);
                qc_fail(
                    "argument '%s' is a %s object whose C++ object is gone (deleted, or "
                    "saved in an earlier R session)",
                    arg, tags[0]);
            }
            *which = i;
            return address;
        }
    }
    qc_fail("%s must be a %s object, not %s", qc_name(arg), tags[0],
            TYPEOF(tag) == SYMSXP ? R_CHAR(PRINTNAME(tag)) : qc_describe(x));
}

// ---- Results --------------------------------------------------------------------------------

// Whether size bytes are valid UTF-8 text: binding-support.h's qv_utf8_valid.
inline int qc_utf8_valid(const unsigned char *p, size_t size, int *ascii) {
    return qv_utf8_valid(p, size, ascii);
}

// A std::string result (which may hold any bytes): a character string marked UTF-8 when it is
// text (valid UTF-8 without zero bytes), else a raw vector, so that binary data comes back
// byte for byte.
inline SEXP qc_string_to_r(const char *data, size_t size) {
    int ascii = 1;
    if (size > 2147483647u ||
        !qc_utf8_valid(reinterpret_cast<const unsigned char *>(data), size, &ascii)) {
        SEXP out = Rf_allocVector(RAWSXP, (R_xlen_t)size);
        if (size) {
            memcpy(RAW(out), data, size);
        }
        return out;
    }
    SEXP s = PROTECT(Rf_mkCharLenCE(data, (int)size, CE_UTF8));
    SEXP out = Rf_ScalarString(s);
    UNPROTECT(1); /* s */
    return out;
}

// A const char * result, as the C glue gives one (qv_string_to_r): a string marked UTF-8 when
// valid, else marked "bytes"; NA for a null pointer.
inline SEXP qc_cstring_to_r(const char *s) { return qv_string_to_r(s); }

// A C++ char as a one-byte string (a raw vector when the byte is no text).
inline SEXP qc_char_to_r(char c) { return qc_string_to_r(&c, 1); }

// 64-bit integer results, by the rule of the C glue and through the same run-time
// conversions: sizes and counts (size_t, long) as doubles, exact to 2^53; explicit 64-bit
// values (int64_t, long long) as integer64; an unsigned value above 2^63 - 1 as the integer64
// holding its 64 bits, which an unsigned argument takes back as the same value.
inline SEXP qc_int64_to_r(long long v) { return convertInt64ToR((int64_t)v); }
inline SEXP qc_uint64_to_r(unsigned long long v) { return convertUInt64BitsToR((uint64_t)v); }
inline SEXP qc_size_to_r(unsigned long long v) { return convertSizeToR((uint64_t)v); }
inline SEXP qc_ssize_to_r(long long v) { return convertSignedSizeToR((int64_t)v); }

// A 64-bit field of an exception, from its bits, as a result of its type comes back.
inline SEXP qc_field_wide_to_r(const qc_field *f) {
    long long v;
    memcpy(&v, &f->bits, sizeof v);
    switch (f->kind) {
        case 6:
            return qc_int64_to_r(v);
        case 7:
            return qc_uint64_to_r(f->bits);
        case 8:
            return qc_size_to_r(f->bits);
        default:
            return qc_ssize_to_r(v);
    }
}

// A reference object for a C++ object. owner is kept alive by it (the object the address was
// read from, or R NULL); finalizer, when not null, deletes the object when R collects it and
// is registered before any object exists, so that nothing leaks if R runs out of memory.
inline SEXP qc_wrap(void *address, const char *class_name, const char *tag, SEXP owner,
                    R_CFinalizer_t finalizer) {
    SEXP obj = PROTECT(R_createNativeReference(NULL, class_name, tag));
    SEXP ref = R_do_slot(obj, Rf_install("ref"));
    R_SetExternalPtrProtected(ref, owner);
    if (finalizer) {
        R_RegisterCFinalizerEx(ref, finalizer, TRUE);
    }
    R_SetExternalPtrAddr(ref, address);
    UNPROTECT(1); /* obj */
    return obj;
}

// Gives a reference object made by qc_wrap with a null address its object; never raises.
inline void qc_adopt(SEXP obj, void *address) {
    R_SetExternalPtrAddr(R_do_slot(obj, Rf_install("ref")), address);
}

// Bytes the library hands to an R method, as a raw vector.
inline SEXP qc_raw_to_r(const char *data, size_t size) {
    SEXP out = Rf_allocVector(RAWSXP, (R_xlen_t)size);
    if (size) {
        memcpy(RAW(out), data, size);
    }
    return out;
}

// A reference object for an object the library owns, or R NULL for a null pointer.
inline SEXP qc_ref_to_r(const void *address, const char *class_name, const char *tag, SEXP owner) {
    if (!address) {
        return R_NilValue;
    }
    return qc_wrap(const_cast<void *>(address), class_name, tag, owner, NULL);
}

// A string element of a character vector result, as a const char * result comes back
// (qv_mkchar: marked UTF-8, else "bytes"). Only bytes no R string can hold, a zero byte, are
// an error, since an element cannot be a raw vector.
inline void qc_set_elt(SEXP out, R_xlen_t i, const std::string &v) {
    if (memchr(v.data(), 0, v.size())) {
        qc_fail("string %lld of the result holds a zero byte, which no R string can hold",
                (long long)i + 1);
    }
    SET_STRING_ELT(out, i, qv_mkchar(v.data(), v.size()));
}
template <typename T>
inline void qc_set_elt(SEXP out, R_xlen_t i, const T &v) {
    if (TYPEOF(out) == INTSXP || TYPEOF(out) == LGLSXP) {
        INTEGER(out)[i] = static_cast<int>(v);
    } else {
        REAL(out)[i] = static_cast<double>(v);
    }
}

// A vector result as an R vector of type (LGLSXP, INTSXP, REALSXP or STRSXP); unprotected.
template <typename T>
inline SEXP qc_vector_to_r(const std::vector<T> &v, SEXPTYPE type) {
    SEXP out = PROTECT(Rf_allocVector(type, (R_xlen_t)v.size()));
    for (size_t i = 0; i < v.size(); i++) {
        qc_set_elt(out, (R_xlen_t)i, v[i]);
    }
    UNPROTECT(1); /* out */
    return out;
}

// A vector of 64-bit integers, element by element as a single one comes back: an integer64
// vector (an unsigned element above 2^63 - 1 as its 64 bits) or, for sizes, a double vector
// when every element is exact as a double (else an integer64 vector, so that none rounds);
// unprotected.
template <typename T>
inline SEXP qc_vector64_to_r(const std::vector<T> &v, int size) {
    int as_double = size;
    for (size_t i = 0; as_double && i < v.size(); i++) {
        as_double = std::is_signed<T>::value ? (long long)v[i] >= -9007199254740992LL &&
                                                   (long long)v[i] <= 9007199254740992LL
                                             : (unsigned long long)v[i] <= 9007199254740992ULL;
    }
    SEXP out = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)v.size()));
    for (size_t i = 0; i < v.size(); i++) {
        if (as_double) {
            REAL(out)[i] = (double)v[i];
            continue;
        }
        long long bits;
        unsigned long long u = (unsigned long long)v[i];
        memcpy(&bits, &u, sizeof bits);
        memcpy(REAL(out) + i, &bits, sizeof bits);
    }
    if (as_double) {
        UNPROTECT(1); /* out */
        return out;
    }
    SEXP cls = PROTECT(Rf_mkString("integer64"));
    Rf_classgets(out, cls);
    UNPROTECT(2); /* cls, out */
    return out;
}

// ---- Vectors of objects and streams ------------------------------------------------------

// The number of elements of a list argument of objects (R NULL: none).
inline R_xlen_t qc_list_length(SEXP x, const char *arg) {
    if (x == R_NilValue) {
        return 0;
    }
    if (TYPEOF(x) != VECSXP || OBJECT(x)) {
        qc_fail("%s must be a list of objects, not %s", qc_name(arg), qc_describe(x));
    }
    return XLENGTH(x);
}

// A list of n reference objects with no object yet, each with the finalizer that deletes the
// object it is given (qc_adopt, once the list is made: no R allocation is left to fail).
// Unprotected.
inline SEXP qc_shells(size_t n, const char *class_name, const char *tag, R_CFinalizer_t finalizer) {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)n));
    for (size_t i = 0; i < n; i++) {
        SET_VECTOR_ELT(out, (R_xlen_t)i, qc_wrap(NULL, class_name, tag, R_NilValue, finalizer));
    }
    UNPROTECT(1); /* out */
    return out;
}

// A list of references to the elements of a vector that owner keeps alive, or to the objects
// a vector of pointers points to (R NULL for a null one). Unprotected.
template <typename T>
inline SEXP qc_refs_to_r(const std::vector<T> &v, const char *class_name, const char *tag,
                         SEXP owner) {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)v.size()));
    for (size_t i = 0; i < v.size(); i++) {
        SET_VECTOR_ELT(out, (R_xlen_t)i, qc_ref_to_r(&v[i], class_name, tag, owner));
    }
    UNPROTECT(1); /* out */
    return out;
}
template <typename T>
inline SEXP qc_refs_to_r(const std::vector<T *> &v, const char *class_name, const char *tag,
                         SEXP owner) {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)v.size()));
    for (size_t i = 0; i < v.size(); i++) {
        SET_VECTOR_ELT(out, (R_xlen_t)i, qc_ref_to_r(v[i], class_name, tag, owner));
    }
    UNPROTECT(1); /* out */
    return out;
}

// The method list of an R implementation: a list whose elements are named functions.
inline void qc_check_methods(SEXP methods, const char *cls, const char *const *required,
                             int nrequired) {
    if (TYPEOF(methods) != VECSXP) {
        qc_fail("the methods of an R %s must be a named list of functions, not %s", cls,
                qc_describe(methods));
    }
    SEXP names = Rf_getAttrib(methods, R_NamesSymbol);
    R_xlen_t n = XLENGTH(methods);
    for (R_xlen_t i = 0; i < n; i++) {
        if (names == R_NilValue || STRING_ELT(names, i) == NA_STRING ||
            !LENGTH(STRING_ELT(names, i))) {
            qc_fail("the methods of an R %s must all be named", cls);
        }
        if (!Rf_isFunction(VECTOR_ELT(methods, i))) {
            qc_fail("method '%s' of an R %s must be a function, not %s",
                    R_CHAR(STRING_ELT(names, i)), cls, qc_describe(VECTOR_ELT(methods, i)));
        }
    }
    for (int k = 0; k < nrequired; k++) {
        int found = 0;
        for (R_xlen_t i = 0; i < n && !found; i++) {
            found = !strcmp(R_CHAR(STRING_ELT(names, i)), required[k]);
        }
        if (!found) {
            qc_fail("an R %s must implement the method '%s'", cls, required[k]);
        }
    }
}

// ---- References into an object --------------------------------------------------------------

// A reference that a method returns into its own object (an element of a container, a node
// of a tree) is a child of that object: it keeps the object alive, and it ends when a call
// changes the object's storage (clear(), a resize, an assignment), since the element it
// points to may be gone. Children are found by the address of the object they were returned
// from, and a child's own children end with it. A reference to a public field is a child too,
// but the field lives inside its object: it ends with the object, never with a change of the
// object's storage (which reaches into the field's own children instead). The table lives as
// long as the package.
struct qc_children_table {
    std::unordered_map<const void *, std::unordered_set<SEXP>> by_parent;
    std::unordered_map<SEXP, const void *> parent_of;
    std::unordered_set<SEXP> fields;
};

inline qc_children_table *qc_children(void) {
    static qc_children_table *table = new (std::nothrow) qc_children_table();
    return table;
}

inline SEXP qc_changed_symbol(void) {
    static SEXP sym = NULL;
    if (!sym) {
        sym = Rf_install(".qc_changed_by");
    }
    return sym;
}

// Whether references into the object at p (into any object, for a null p) are alive.
// Allocates nothing.
inline int qc_has_children(const void *p) {
    qc_children_table *t = qc_children();
    return t && !t->by_parent.empty() && (!p || t->by_parent.count(p) != 0);
}

// What an ended child records: the call that changed its parent, for the error on its use.
inline SEXP qc_change_marker(const char *how) {
    SEXP text = PROTECT(Rf_mkString(how));
    SEXP marker = Rf_cons(text, R_NilValue);
    SET_TAG(marker, qc_changed_symbol());
    UNPROTECT(1); /* text */
    return marker;
}

// The finalizer of a child's pointer: forgets it.
inline void qc_child_gone(SEXP ptr) {
    qc_children_table *t = qc_children();
    if (!t) {
        return;
    }
    auto it = t->parent_of.find(ptr);
    if (it == t->parent_of.end()) {
        return;
    }
    auto set = t->by_parent.find(it->second);
    if (set != t->by_parent.end()) {
        set->second.erase(ptr);
        if (set->second.empty()) {
            t->by_parent.erase(set);
        }
    }
    t->parent_of.erase(it);
    t->fields.erase(ptr);
}

// Ends the children of the object at parent and theirs (with fields_too, its field references
// as well; without, they stay, and the children of their fields end): their addresses are
// cleared and they no longer keep their parents alive. The entry is taken out of the table
// while it is walked, so that a reference cycle (a node's parent returned by the node) ends.
inline void qc_end_at(qc_children_table *t, const void *parent, SEXP marker, int fields_too) {
    auto node = t->by_parent.extract(parent);
    if (node.empty()) {
        return;
    }
    std::unordered_set<SEXP> &set = node.mapped();
    for (auto it = set.begin(); it != set.end();) {
        SEXP ptr = *it;
        const void *address = R_ExternalPtrAddr(ptr);
        if (!fields_too && t->fields.count(ptr)) {
            ++it;
            qc_end_at(t, address, marker, 0);
            continue;
        }
        it = set.erase(it);
        t->parent_of.erase(ptr);
        t->fields.erase(ptr);
        R_ClearExternalPtr(ptr);
        R_SetExternalPtrProtected(ptr, marker);
        qc_end_at(t, address, marker, 1);
    }
    if (!set.empty()) {
        t->by_parent.insert(std::move(node));
    }
}

// After a call that changed the storage of the object at parent: ends the references into it.
// marker (or R NULL) says which call it was. Allocates nothing and raises nothing.
inline void qc_end_children(const void *parent, SEXP marker) {
    qc_children_table *t = qc_children();
    if (parent && t && !t->by_parent.empty()) {
        qc_end_at(t, parent, marker, 0);
    }
}

// A reference object for a child at address, returned by a method of the object at parent
// (owner is its R reference, kept alive by the child); R NULL for a null pointer.
inline SEXP qc_child_to_r(const void *address, const char *class_name, const char *tag, SEXP owner,
                          const void *parent, int field = 0) {
    SEXP obj = qc_ref_to_r(address, class_name, tag, owner);
    if (obj == R_NilValue) {
        return obj;
    }
    PROTECT(obj);
    SEXP ref = R_do_slot(obj, Rf_install("ref"));
    R_RegisterCFinalizerEx(ref, qc_child_gone, FALSE);
    qc_children_table *t = qc_children();
    int done = 0;
    if (t) {
        try {
            t->parent_of.emplace(ref, parent);
            try {
                t->by_parent[parent].insert(ref);
                try {
                    if (field) {
                        t->fields.insert(ref);
                    }
                    done = 1;
                } catch (...) {
                    qc_child_gone(ref);
                }
            } catch (...) {
                t->parent_of.erase(ref);
            }
        } catch (...) {
        }
    }
    if (!done) {
        Rf_error("cannot record a reference into a %s: out of memory", class_name);
    }
    UNPROTECT(1); /* obj */
    return obj;
}

// For a reference whose address is null: the classed error of a child whose parent changed.
inline void qc_check_changed(SEXP ref, const char *arg, const char *type) {
    SEXP how = R_ExternalPtrProtected(ref);
    if (TYPEOF(how) != LISTSXP || TAG(how) != qc_changed_symbol()) {
        return;
    }
    char buf[1024];
    snprintf(buf, sizeof buf,
             "argument '%s' refers to a %s inside an object that %s changed: it can no longer be "
             "used",
             arg, type, R_CHAR(STRING_ELT(CAR(how), 0)));
    R_raiseErrorWithValues("endedReferenceError", buf, "changed_by", CAR(how), (const char *)NULL);
    Rf_error("%s", buf);
}

// ---- Failed calls ---------------------------------------------------------------------------

// The text a failure rule's message gives (a C string or a std::string), copied while the
// call's objects are alive.
inline void qc_copy_message(char *out, size_t size, const char *text) {
    snprintf(out, size, "%s", text ? text : "");
}
inline void qc_copy_message(char *out, size_t size, const std::string &text) {
    qc_copy_message(out, size, text.c_str());
}

// A call whose result says it failed (an Errors annotation): a condition of class cls with the
// elements code (the result as R reads it), function and detail. Raised after the call, when
// no C++ object of the glue is alive.
[[noreturn]] inline void qc_raise_failed(const char *cls, const char *function, SEXP code,
                                         const char *message) {
    PROTECT(code);
    int has_text = message && *message;
    char buf[4096];
    snprintf(buf, sizeof buf, "%s failed: %s", function, has_text ? message : "error");
    SEXP fn = PROTECT(Rf_mkString(function));
    SEXP text = PROTECT(qc_cstring_to_r(has_text ? message : NULL));
    R_raiseErrorWithValues(cls, buf, "code", code, "function", fn, "detail", text,
                           (const char *)NULL);
    Rf_error("%s", buf);
}

}  // namespace

#endif /* QUORVEL_CPP_SUPPORT_H */
