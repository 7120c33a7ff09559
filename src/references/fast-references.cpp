// Fast references for generated glue: resolution that settles the common case (an external
// pointer with the asked tag) in C and hands everything else to R_getNativeReference, a class
// lookup in one package's namespace, and creation from a class definition that glue holds.
// The answers are those of reference-objects.cpp and array-references.cpp; only the R code
// evaluated on each call is gone.
#include "../frame.h"

namespace {

// Symbols are limited to this many bytes (Rf_install raises beyond it), so no longer class
// name can have a binding and no longer type name can pass the full path's type test.
enum { FAST_MAX_SYMBOL = 10000 };

// Whether the tag is the symbol of typeName. A symbol's print name is unique among symbols,
// so comparing names gives the answer of comparing with Rf_install(typeName), without the
// symbol table's hashing.
bool fast_tag_is(SEXP tag, const char *typeName) {
    return TYPEOF(tag) == SYMSXP && strcmp(R_CHAR(PRINTNAME(tag)), typeName) == 0;
}

// Whether slot "classes" of object is a character vector that holds typeName. An object
// without the slot gives false here: the full path then raises R's slot error.
bool fast_classes_hold(SEXP object, const char *typeName) {
    SEXP classes = Rf_getAttrib(object, Rf_install("classes"));
    return frame_strings_hold(classes, typeName);
}

// Raises unless classDef can be handed to R_do_new_object: an S4 object (a class
// representation; R's own errors cover an S4 object of another class).
void fast_need_class_def(SEXP classDef) {
    if (!classDef) {
        frame_raise("the class definition is a null pointer");
    }
    if (TYPEOF(classDef) != S4SXP || !Rf_isS4(classDef)) {
        frame_raisef(
            "the class definition must be an S4 class representation, not an object "
            "of type %s",
            frame_type_name(classDef));
    }
}

// The instance of classDef with slot "ref" set to address tagged typeName; protected once
// (the caller unprotects it).
SEXP fast_new_reference(void *address, SEXP classDef, const char *typeName) {
    fast_need_class_def(classDef);
    if (!typeName) {
        frame_raise("the type name of a reference is a null pointer");
    }
    SEXP obj = PROTECT(R_do_new_object(classDef));
    SEXP ptr = PROTECT(R_MakeExternalPtr(address, Rf_install(typeName), R_NilValue));
    R_do_slot_assign(obj, Rf_install("ref"), ptr);
    UNPROTECT(1); /* ptr, now reachable from obj */
    return obj;
}

}  // namespace

extern "C" {

// The address of a reference object whose slot "ref" holds an external pointer that passes
// the type test and is not null, found without evaluating R code; anything else goes
// through R_getNativeReference, so its errors are raised by the full path itself.
QUORVEL_API void *R_getNativeReferenceFast(SEXP object, const char *name, const char *typeName) {
    // R's own slot error for an object without slot "ref", as on the full path.
    SEXP ref = R_do_slot(object, Rf_install("ref"));
    if (TYPEOF(ref) == EXTPTRSXP) {
        // Not a variable reference: that slot holds a reference object.
        bool typed = true;
        if (typeName && typeName[0]) {
            SEXP tag = R_ExternalPtrTag(ref);
            // A name too long for a symbol is left to the full path, where Rf_install raises
            // before slot "classes" is read.
            typed = fast_tag_is(tag, typeName) ||
                    (strlen(typeName) <= FAST_MAX_SYMBOL && fast_classes_hold(object, typeName));
        }
        void *address = R_ExternalPtrAddr(ref);
        if (typed && address) {
            return address;
        }
    }
    return R_getNativeReference(object, name, typeName);
}

// The class definition bound to ".__C__" + className in packageName's namespace (or in the
// global environment for ".GlobalEnv"). Raises "Can't find class %s" when there is none.
QUORVEL_API SEXP R_findPackageClass(const char *className, const char *packageName) {
    if (!className) {
        frame_raise("the class name is a null pointer");
    }
    if (!packageName) {
        frame_raise("the package name is a null pointer");
    }
    char meta[FAST_MAX_SYMBOL + 1];
    if ((size_t)snprintf(meta, sizeof meta, ".__C__%s", className) >= sizeof meta) {
        frame_raisef("Can't find class %s", className);
    }
    int nprot = 0;
    SEXP env = R_GlobalEnv;
    if (strcmp(packageName, ".GlobalEnv") != 0) {
        // getNamespace from base itself, so that no function of that name elsewhere is
        // called; it loads the namespace when needed and raises for an unknown package.
        SEXP pkg = PROTECT(Rf_mkString(packageName));
        nprot++;
        SEXP call = PROTECT(Rf_lang2(Rf_install("getNamespace"), pkg));
        nprot++;
        env = PROTECT(Rf_eval(call, R_BaseNamespace));
        nprot++;
    }
    SEXP def = Rf_findVarInFrame(env, Rf_install(meta));
    if (TYPEOF(def) == PROMSXP) {
        // Lazy-loaded bindings of an installed package are promises until first used.
        def = PROTECT(Rf_eval(def, env));
        nprot++;
    }
    if (def == R_UnboundValue || !Rf_isS4(def) || !R_has_slot(def, Rf_install("className"))) {
        frame_raisef("Can't find class %s", className);
    }
    UNPROTECT(nprot);
    return def;
}

// As R_createNativeReference, from a class definition that the caller holds.
QUORVEL_API SEXP R_createNativeReferenceFromClass(void *address, SEXP classDef,
                                                  const char *typeName) {
    SEXP obj = fast_new_reference(address, classDef, typeName);
    UNPROTECT(1); /* obj */
    return obj;
}

// As R_createArrayReference, from a class definition that the caller holds.
QUORVEL_API SEXP R_createArrayReferenceFromClass(void *address, SEXP classDef, const char *typeName,
                                                 const int *dims, unsigned int ndims,
                                                 int elementSize) {
    if (ndims > 0 && !dims) {
        frame_raisef("the dimensions are a null pointer, with ndims %u", ndims);
    }
    if (ndims > INT_MAX) {
        // Most likely a negative count converted to unsigned: dims cannot be that long.
        frame_raisef("ndims %u is more than %d: a negative count?", ndims, INT_MAX);
    }
    SEXP obj = fast_new_reference(address, classDef, typeName);
    SEXP length = PROTECT(Rf_allocVector(INTSXP, (R_xlen_t)ndims));
    int *len = INTEGER(length);
    for (unsigned int i = 0; i < ndims; i++) {
        len[i] = dims[i];
    }
    R_do_slot_assign(obj, Rf_install("length"), length);
    SEXP size = PROTECT(Rf_ScalarInteger(elementSize));
    R_do_slot_assign(obj, Rf_install("elementSize"), size);
    UNPROTECT(3); /* size, length, obj */
    return obj;
}

}  // extern "C"
