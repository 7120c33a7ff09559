// Routine references and callables: a C routine pointer wrapped for R as a "CRoutineRef"
// object that records its signature as text, and the two readers that turn a callable (an
// external pointer to a native routine, or an R closure) back into what glue installs as a
// callback. Called from generated glue only; none of these is a .Call entry point.
#include "../frame.h"

namespace {

// Stores text as a one-element character vector in the named slot of obj (protected).
void rt_set_string_slot(SEXP obj, const char *slot, const char *text) {
    SEXP chr = PROTECT(Rf_mkChar(text));
    SEXP value = PROTECT(Rf_ScalarString(chr));
    R_do_slot_assign(obj, Rf_install(slot), value);
    UNPROTECT(2); /* value, chr */
}

}  // namespace

extern "C" {

// Makes a "CRoutineRef" whose slot "ref" holds address tagged "CRoutine" (no finalizer). The
// variadic part holds exactly nparams parameter type names; a null name leaves slot "name",
// and nparams == 0 leaves slot "parameterTypes", at the class's value. No name is tested for
// null except name. Raises only what R's class lookup raises. Returns unprotected.
QUORVEL_API SEXP createRRoutineReference(void *address, const char *name, const char *returnType,
                                         unsigned int nparams, ...) {
    SEXP def = PROTECT(R_do_MAKE_CLASS("CRoutineRef"));
    SEXP obj = PROTECT(R_do_new_object(def));

    SEXP ptr = PROTECT(R_MakeExternalPtr(address, Rf_install("CRoutine"), R_NilValue));
    R_do_slot_assign(obj, Rf_install("ref"), ptr);
    UNPROTECT(1); /* ptr */

    if (name) {
        rt_set_string_slot(obj, "name", name);
    }
    rt_set_string_slot(obj, "returnType", returnType);

    SEXP count = PROTECT(Rf_ScalarInteger((int)nparams));
    R_do_slot_assign(obj, Rf_install("numParameters"), count);
    UNPROTECT(1); /* count */

    if (nparams != 0) {
        SEXP types = PROTECT(Rf_allocVector(STRSXP, (R_xlen_t)nparams));
        va_list ap;
        va_start(ap, nparams);
        for (unsigned int i = 0; i < nparams; i++) {
            // Rf_mkChar may raise (out of memory) with ap open; va_end is a no-op on the
            // platforms R supports, so the jump leaves nothing behind.
            SET_STRING_ELT(types, (R_xlen_t)i, Rf_mkChar(va_arg(ap, const char *)));
        }
        va_end(ap);
        R_do_slot_assign(obj, Rf_install("parameterTypes"), types);
        UNPROTECT(1); /* types */
    }

    UNPROTECT(2); /* obj, def */
    return obj;
}

// Reads a callable. An external pointer gives its address (null included) after its tag is
// tested against typeName when typeName is not null; an R closure gives itself. *isRFunction,
// when the pointer is not null, gets 0 or 1 accordingly. Anything else, or a tag that does
// not match, raises, and *isRFunction is left as it was.
QUORVEL_API void *Rfrom_Callbable(SEXP callable, const char *typeName, int *isRFunction) {
    if (TYPEOF(callable) == EXTPTRSXP) {
        if (typeName) {
            SEXP tag = R_ExternalPtrTag(callable);
            if (tag != Rf_install(typeName)) {
                // Rf_asChar gives the symbol's print name, or NA for an untagged pointer.
                frame_raisef(
                    "[RfromCallbable] incorrect type name for a native routine pointer %s, not "
                    "%s",
                    R_CHAR(Rf_asChar(tag)), typeName);
            }
        }
        if (isRFunction) {
            *isRFunction = 0;
        }
        return R_ExternalPtrAddr(callable);
    }
    if (TYPEOF(callable) == CLOSXP) {
        if (isRFunction) {
            *isRFunction = 1;
        }
        return (void *)callable;
    }
    // The text ends with the blank after "and", as it always has; callers match it exactly.
    frame_raise("the Rfrom_Callable routine only handles native routines and ");
}

// The routine to install for a callable, without any test: rFunctionRoutine for an R
// closure, the address for an external pointer, null for anything else. Never raises.
QUORVEL_API void *R_asFunctionPointer(SEXP callable, void *rFunctionRoutine) {
    if (TYPEOF(callable) == CLOSXP) {
        return rFunctionRoutine;
    }
    if (TYPEOF(callable) == EXTPTRSXP) {
        return R_ExternalPtrAddr(callable);
    }
    return NULL;
}

}  // extern "C"
