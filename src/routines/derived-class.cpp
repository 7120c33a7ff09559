// The derived-class method bridge: RDerivedClass, the base of C++ classes whose methods are R
// functions held in a named R list, and R_getDerivedClassMethods, which reads an instance's
// list from R through a reference object. The inline R_getMethods and R_setMethods come from
// Quorvel.h; this file defines the constructor, which makes the library emit them, the vtable
// and the type information.
#include <exception>

#include "../frame.h"

extern "C" {

// Resolves ref (no type test; a null address raises) to an RDerivedClass instance and returns
// what its R_getMethods gives, through the vtable, so an override decides. A null pointer
// comes back as R NULL. The address must be that of an instance's RDerivedClass part: it is
// used as one without any check. Raises the errors of R_getNativeReference.
QUORVEL_API SEXP R_getDerivedClassMethods(SEXP ref) {
    RDerivedClass *obj = static_cast<RDerivedClass *>(R_getNativeReference(ref, NULL, NULL));
    // An override of R_getMethods is the glue's code: keep any C++ exception it throws from
    // unwinding into R's C frames, and raise it as an R error once the try block has closed.
    char what[FRAME_MSG_SIZE];
    what[0] = '\0';
    try {
        SEXP methods = obj->R_getMethods();
        return methods ? methods : R_NilValue;
    } catch (const std::exception &e) {
        snprintf(what, sizeof what, "%s", e.what());
    } catch (...) {
        snprintf(what, sizeof what, "%s", "an exception of unknown type");
    }
    frame_raisef("C++ exception in R_getMethods: %s", what);
}

}  // extern "C"

// Stores the initial list and preserves it when it is a list (released by R_setMethods).
RDerivedClass::RDerivedClass(SEXP methods) : methodList(methods) {
    if (methods && methods != R_NilValue) {
        R_PreserveObject(methods);
    }
}

// Searches list's names in order, byte for byte; the first equal name wins. A null pointer or
// R NULL list, a list without names and a miss all give a null pointer (never R NULL for a
// miss). Allocates nothing for a generic vector; R raises for a named non-list.
SEXP RDerivedClass::lookupFunction(const char *name, SEXP list) const {
    if (!list || list == R_NilValue) {
        return NULL;
    }
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    int n = Rf_length(names);
    for (int i = 0; i < n; i++) {
        if (strcmp(name, R_CHAR(STRING_ELT(names, i))) == 0) {
            return VECTOR_ELT(list, i);
        }
    }
    return NULL;
}

// The instance's own list first, read directly (an override of R_getMethods is not seen);
// only on a miss is the fallback list asked for, once per lookup and never cached.
SEXP RDerivedClass::lookupFunction(const char *name) const {
    SEXP found = lookupFunction(name, methodList);
    if (found) {
        return found;
    }
    return lookupFunction(name, R_getDefaultMethods());
}

// Evaluates call in the global environment. An R error in it unwinds past the caller.
SEXP RDerivedClass::callMethod(SEXP call) { return Rf_eval(call, R_GlobalEnv); }

[[noreturn]] void RDerivedClass::raiseRError(SEXP) {
    frame_raise("problem when calling an R function as a method from a C++ class");
}

// The base class knows no method names: the count is 0 and the name array is null.
const char **RDerivedClass::getMethodNames(int *count) {
    if (count) {
        *count = 0;
    }
    return NULL;
}

SEXP RDerivedClass::R_GetMethodInfo() { return Rf_allocVector(STRSXP, 0); }
