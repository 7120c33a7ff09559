// Fast references for generated glue: resolution that settles the common case (an external
// pointer with the asked tag) in C and hands everything else to R_getNativeReference, a class
// lookup in one package's namespace, and creation from a class definition that glue holds,
// or from a class prepared once so that each object is a shallow copy of a ready instance.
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

// A prepared class is an external pointer tagged "RPreparedClass" whose address is
// prep_marker (no other external pointer has it: one restored from a saved session has a
// null address) and whose protected value is this list, which no R code can reach.
enum {
    PREP_CLASS_DEF,  // the class definition
    PREP_COPY,       // an instance whose attributes each object copies, or NULL
    PREP_DUPLICATE,  // an instance that each object duplicates, or NULL
    PREP_TAG,        // the symbol of the last type name asked for, or NULL
    PREP_REF,        // the symbols of slots "ref", "length" and "elementSize"
    PREP_LENGTH,
    PREP_ELEMENT_SIZE,
    PREP_FIELDS
};

const char PREP_TAG_NAME[] = "RPreparedClass";
const char prep_marker = 0;

// The fields of a prepared class, or a raise for anything else.
SEXP prep_fields(SEXP prepared) {
    if (!prepared) {
        frame_raise("the prepared class is a null pointer");
    }
    if (TYPEOF(prepared) != EXTPTRSXP ||
        R_ExternalPtrAddr(prepared) != static_cast<const void *>(&prep_marker)) {
        frame_raisef(
            "the prepared class must come from R_prepareReferenceClass in this session, not "
            "be an object of type %s",
            frame_type_name(prepared));
    }
    return R_ExternalPtrProtected(prepared);
}

// The symbol of typeName: the one kept from the last call when it is that name, else
// installed and kept for the next call.
SEXP prep_tag(SEXP fields, const char *typeName) {
    SEXP tag = VECTOR_ELT(fields, PREP_TAG);
    if (!fast_tag_is(tag, typeName)) {
        tag = Rf_install(typeName);
        SET_VECTOR_ELT(fields, PREP_TAG, tag);
    }
    return tag;
}

// The object R_do_new_object makes for the prepared class with slot "ref" set to address
// tagged typeName; protected once (the caller unprotects it). The object shares the ready
// instance's slot values, as copies made by R share theirs until one is modified.
SEXP prep_new_reference(void *address, SEXP fields, const char *typeName) {
    if (!typeName) {
        frame_raise("the type name of a reference is a null pointer");
    }
    SEXP copy = VECTOR_ELT(fields, PREP_COPY);
    SEXP obj;
    if (copy != R_NilValue) {
        // The attributes in the instance's order, "ref" first set to the instance's own.
        obj = PROTECT(Rf_allocS4Object());
        Rf_copyMostAttrib(copy, obj);
    } else {
        SEXP duplicate = VECTOR_ELT(fields, PREP_DUPLICATE);
        if (duplicate == R_NilValue) {
            return fast_new_reference(address, VECTOR_ELT(fields, PREP_CLASS_DEF), typeName);
        }
        obj = PROTECT(Rf_shallow_duplicate(duplicate));
    }
    SEXP ptr = PROTECT(R_MakeExternalPtr(address, prep_tag(fields, typeName), R_NilValue));
    R_do_slot_assign(obj, VECTOR_ELT(fields, PREP_REF), ptr);
    UNPROTECT(1); /* ptr, now reachable from obj */
    return obj;
}

}  // namespace

// The class definition of a prepared class, or null for anything else (the run-time's lookup
// of a reference R holds compares classes with it).
SEXP fast_prepared_class_def(SEXP prepared) {
    if (TYPEOF(prepared) != EXTPTRSXP ||
        R_ExternalPtrAddr(prepared) != static_cast<const void *>(&prep_marker) ||
        TYPEOF(R_ExternalPtrProtected(prepared)) != VECSXP) {
        return NULL;
    }
    return VECTOR_ELT(R_ExternalPtrProtected(prepared), PREP_CLASS_DEF);
}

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
    frame_need_dims(dims, ndims);
    SEXP obj = fast_new_reference(address, classDef, typeName);
    frame_set_array_slots(obj, Rf_install("length"), Rf_install("elementSize"), dims, ndims,
                          elementSize);
    UNPROTECT(1); /* obj */
    return obj;
}

// classDef prepared for R_createNativeReferenceFromPrepared: its instance as R_do_new_object
// makes it (class attribute included) is made once here, unless the class is virtual or its
// prototype is no plain S4 object (a data part), whose objects are then made by
// R_do_new_object itself, errors included. Rf_copyMostAttrib leaves out "names", "dim" and
// "dimnames", so an instance with slots of those names is duplicated instead.
QUORVEL_API SEXP R_prepareReferenceClass(SEXP classDef) {
    fast_need_class_def(classDef);
    SEXP fields = PROTECT(Rf_allocVector(VECSXP, PREP_FIELDS));
    SET_VECTOR_ELT(fields, PREP_CLASS_DEF, classDef);
    SET_VECTOR_ELT(fields, PREP_REF, Rf_install("ref"));
    SET_VECTOR_ELT(fields, PREP_LENGTH, Rf_install("length"));
    SET_VECTOR_ELT(fields, PREP_ELEMENT_SIZE, Rf_install("elementSize"));
    // R's own slot errors for an S4 object that is no class definition.
    SEXP isVirtual = R_do_slot(classDef, Rf_install("virtual"));
    SEXP prototype = R_do_slot(classDef, Rf_install("prototype"));
    SEXP className = R_do_slot(classDef, Rf_install("className"));
    if (Rf_asLogical(isVirtual) == 0 && TYPEOF(prototype) == S4SXP) {
        // What R_do_new_object does on each call.
        SEXP instance = PROTECT(Rf_duplicate(prototype));
        Rf_setAttrib(instance, R_ClassSymbol, className);
        instance = Rf_asS4(instance, TRUE, 0);
        bool copyable = Rf_getAttrib(instance, R_NamesSymbol) == R_NilValue &&
                        Rf_getAttrib(instance, R_DimSymbol) == R_NilValue &&
                        Rf_getAttrib(instance, R_DimNamesSymbol) == R_NilValue;
        SET_VECTOR_ELT(fields, copyable ? PREP_COPY : PREP_DUPLICATE, instance);
        UNPROTECT(1); /* instance, now in fields */
    }
    SEXP prepared =
        R_MakeExternalPtr(const_cast<char *>(&prep_marker), Rf_install(PREP_TAG_NAME), fields);
    UNPROTECT(1); /* fields, now reachable from prepared */
    return prepared;
}

// As R_createNativeReferenceFromClass, from a prepared class.
QUORVEL_API SEXP R_createNativeReferenceFromPrepared(void *address, SEXP prepared,
                                                     const char *typeName) {
    SEXP obj = prep_new_reference(address, prep_fields(prepared), typeName);
    UNPROTECT(1); /* obj */
    return obj;
}

// As R_createArrayReferenceFromClass, from a prepared class.
QUORVEL_API SEXP R_createArrayReferenceFromPrepared(void *address, SEXP prepared,
                                                    const char *typeName, const int *dims,
                                                    unsigned int ndims, int elementSize) {
    frame_need_dims(dims, ndims);
    SEXP fields = prep_fields(prepared);
    SEXP obj = prep_new_reference(address, fields, typeName);
    frame_set_array_slots(obj, VECTOR_ELT(fields, PREP_LENGTH),
                          VECTOR_ELT(fields, PREP_ELEMENT_SIZE), dims, ndims, elementSize);
    UNPROTECT(1); /* obj */
    return obj;
}

}  // extern "C"
