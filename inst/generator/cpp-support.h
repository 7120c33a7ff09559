// Private to a generated binding's C++ glue: what every bound C++ class, method and R override
// shares, on top of Quorvel.h. C++ exceptions are caught at the boundary and raised as R
// conditions once no C++ frame is left; R errors met while C++ objects are alive are turned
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
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// ---- Exceptions ----------------------------------------------------------------------------

// A caught C++ exception, kept in trivially destructible storage until the condition is raised.
struct qc_exception {
    int caught;
    int nclasses;
    char classes[6][256];
    char message[4096];
};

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

// Thrown by an R override whose R method failed, through the library's frames (which run
// their destructors) to the bound call that entered the library; that call then continues
// the R method's jump. Not an exception of the library's: it is never raised as one.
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
    } catch (...) {
        qc_record_type(e, abi::__cxa_current_exception_type());
        snprintf(e->message, sizeof e->message, "a C++ exception of type %s",
                 e->nclasses ? e->classes[0] : "unknown");
    }
}

// Raises the recorded exception as an R condition of the classes (C++ class, its bases...,
// "cppException", "error", "condition"), with the C++ class name as element "cppClass".
[[noreturn]] inline void qc_raise_exception(const qc_exception *e) {
    const char *classes[7];
    for (int i = 0; i < e->nclasses; i++) {
        classes[i] = e->classes[i];
    }
    classes[e->nclasses] = "cppException";
    SEXP cpp_class = PROTECT(Rf_mkString(e->nclasses ? e->classes[0] : "unknown"));
    R_raiseCondition(classes, e->nclasses + 1, e->message, "cppClass", cpp_class,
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

inline int qc_logical(SEXP x, const char *arg) {
    if (TYPEOF(x) != LGLSXP || Rf_length(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) {
        qc_fail("%s must be TRUE or FALSE, not %s", qc_name(arg), qc_describe(x));
    }
    return LOGICAL(x)[0];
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
    *length = (size_t)LENGTH(STRING_ELT(x, 0));
    return R_CHAR(STRING_ELT(x, 0));
}

// A C string argument: a string or R NULL / NA for a null pointer.
inline const char *qc_cstring(SEXP x, const char *arg) {
    if (x == R_NilValue) {
        return NULL;
    }
    if (TYPEOF(x) != STRSXP || Rf_length(x) != 1) {
        qc_fail("%s must be one string, not %s", qc_name(arg), qc_describe(x));
    }
    return STRING_ELT(x, 0) == NA_STRING ? NULL : R_CHAR(STRING_ELT(x, 0));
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

// Whether size bytes are valid UTF-8 (ASCII included); *ascii tells whether all are ASCII.
inline int qc_utf8_valid(const unsigned char *p, size_t size, int *ascii) {
    *ascii = 1;
    size_t i = 0;
    while (i < size) {
        unsigned char c = p[i];
        if (c == 0) {
            return 0;
        }
        if (c < 0x80) {
            i++;
            continue;
        }
        *ascii = 0;
        int n;
        if (c >= 0xc2 && c <= 0xdf) {
            n = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            n = 2;
        } else if (c >= 0xf0 && c <= 0xf4) {
            n = 3;
        } else {
            return 0;
        }
        if (size - i <= (size_t)n) {
            return 0;
        }
        for (int k = 1; k <= n; k++) {
            if ((p[i + k] & 0xc0) != 0x80) {
                return 0;
            }
        }
        i += (size_t)n + 1;
    }
    return 1;
}

// A string result: a character string when it is text (valid UTF-8 without zero bytes), else
// a raw vector, so that binary data comes back byte for byte.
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
    SEXP s = PROTECT(Rf_mkCharLenCE(data, (int)size, ascii ? CE_NATIVE : CE_UTF8));
    SEXP out = Rf_ScalarString(s);
    UNPROTECT(1); /* s */
    return out;
}

inline SEXP qc_cstring_to_r(const char *s) {
    return s ? Rf_mkString(s) : Rf_ScalarString(NA_STRING);
}

// A 64-bit integer result: a double while it is exact (|v| <= 2^53), else an integer64.
inline SEXP qc_int64_to_r(long long v) {
    if (v >= -9007199254740992LL && v <= 9007199254740992LL) {
        return Rf_ScalarReal((double)v);
    }
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 1));
    memcpy(REAL(out), &v, sizeof v);
    Rf_setAttrib(out, R_ClassSymbol, Rf_mkString("integer64"));
    UNPROTECT(1); /* out */
    return out;
}

inline SEXP qc_uint64_to_r(unsigned long long v) {
    if (v <= 9007199254740992ULL) {
        return Rf_ScalarReal((double)v);
    }
    if (v > 9223372036854775807ULL) {
        return Rf_ScalarReal((double)v);
    }
    return qc_int64_to_r((long long)v);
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

inline void qc_set_elt(SEXP out, R_xlen_t i, const std::string &v) {
    if (v.size() > 2147483647u || memchr(v.data(), 0, v.size())) {
        qc_fail("a string of the result holds a zero byte or is too long for R");
    }
    SET_STRING_ELT(out, i, Rf_mkCharLenCE(v.data(), (int)v.size(), CE_UTF8));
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

}  // namespace

#endif /* QUORVEL_CPP_SUPPORT_H */
