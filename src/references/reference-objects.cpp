// Reference objects: native addresses wrapped in S4 instances whose slot "ref" holds an
// external pointer tagged with the native type's name, variable references that wrap another
// reference object, and the way back to the address with a type test. Every other subsystem
// resolves and makes references through the functions here.
#include "../frame.h"

namespace {

// Whether the object answers to typeName through its slot "classes".
bool ref_classes_match(SEXP object, const char *typeName) {
    SEXP classes = R_do_slot(object, Rf_install("classes"));
    return frame_strings_hold(classes, typeName);
}

[[noreturn]] void ref_raise_too_long(const char *typeName) {
    frame_raisef("type name too long for a variable reference (%zu bytes): %.64s...",
                 strlen(typeName), typeName);
}

}  // namespace

extern "C" {

// Makes an instance of className whose slot "ref" holds address tagged typeName. Raises
// "Can't find class %s" when the class is unknown, and for a null typeName (which has no
// symbol). Attaches no finalizer; returns unprotected.
QUORVEL_API SEXP R_createNativeReference(void *address, const char *className,
                                         const char *typeName) {
    if (!typeName) {
        frame_raise("the type name of a reference is a null pointer");
    }
    SEXP def = PROTECT(frame_find_class(className, true));
    SEXP obj = PROTECT(R_do_new_object(def));
    SEXP ptr = PROTECT(R_MakeExternalPtr(address, Rf_install(typeName), R_NilValue));
    R_do_slot_assign(obj, Rf_install("ref"), ptr);
    UNPROTECT(3); /* ptr, obj, def */
    return obj;
}

// Makes a "VariableReference" whose slot "ref" holds a reference object of class typeName
// tagged typeName. Writes one line to stderr per call. Returns unprotected.
QUORVEL_API SEXP R_make_var_reference(void *address, const char *typeName) {
    SEXP def = PROTECT(R_do_MAKE_CLASS("VariableReference"));
    SEXP obj = PROTECT(R_do_new_object(def));
    fprintf(stderr, "variable reference %p\n", address);
    SEXP inner = PROTECT(R_createNativeReference(address, typeName, typeName));
    R_do_slot_assign(obj, Rf_install("ref"), inner);
    UNPROTECT(3); /* inner, obj, def */
    return obj;
}

// Resolves a reference object to its native address. Slot "ref" is read first; a variable
// reference is followed with typeName + "Ref" (at most QUORVEL_MAX_NESTING of them, never
// back to one already followed); a non-empty typeName is tested against the tag, then slot
// "classes"; the type test comes before the null test. Never returns null: every failure is
// an R error. name takes part in no test.
QUORVEL_API void *R_getNativeReference(SEXP object, const char *name, const char *typeName) {
    (void)name;
    // The type name asked of the current object: typeName, then typeName followed by "Ref"
    // once per variable reference followed, built in buf. A null typeName stays null: no
    // type test at any level.
    char buf[FRAME_MSG_SIZE];
    size_t len = 0;
    const char *type = typeName;
    frame_nesting nest;
    nest.depth = 0;
    SEXP ref = R_do_slot(object, Rf_install("ref"));
    while (frame_is(object, "VariableReference")) {
        frame_nesting_step(&nest, object, ref);
        if (type) {
            if (type != buf) {
                len = strlen(type);
                if (len < sizeof buf) {
                    memcpy(buf, type, len);
                }
            }
            if (len + sizeof "Ref" > sizeof buf) {
                ref_raise_too_long(typeName);
            }
            memcpy(buf + len, "Ref", sizeof "Ref");
            len += sizeof "Ref" - 1;
            type = buf;
        }
        object = ref;
        ref = R_do_slot(object, Rf_install("ref"));
    }
    frame_need_extptr(ref, "slot \"ref\" of a reference object");
    if (type && type[0]) {
        SEXP tag = R_ExternalPtrTag(ref);
        if (tag && tag != Rf_install(type) && !ref_classes_match(object, type)) {
            char tagbuf[64];
            frame_raisef("Looking for %s, got %s", type,
                         frame_tag_name(tag, tagbuf, sizeof tagbuf));
        }
    }
    void *address = R_ExternalPtrAddr(ref);
    if (!address) {
        frame_raise(
            "NULL value passed to R_getNativeReference. This may not be an error, but it "
            "could be.\n      Have you loaded an object from a previous R session?");
    }
    return address;
}

// Resolves object against typeName + "Ref" (built in 256 bytes; a longer name raises).
QUORVEL_API void *getVariableReference(const void *unused, SEXP object, const char *name,
                                       const char *typeName) {
    (void)unused;
    if (!typeName) {
        return R_getNativeReference(object, name, NULL);
    }
    char buf[256];
    if ((size_t)snprintf(buf, sizeof buf, "%sRef", typeName) >= sizeof buf) {
        ref_raise_too_long(typeName);
    }
    return R_getNativeReference(object, name, buf);
}

// The is test for "VariableReference", for any object (no S4 pre-test).
QUORVEL_API int R_isVariableReference(SEXP object) { return frame_is(object, "VariableReference"); }

// 0 at once for an object that is not S4; otherwise the is test for className, which a null
// className cannot name.
QUORVEL_API int IS_S4_INSTANCE(SEXP object, const char *className) {
    if (!Rf_isS4(object)) {
        return 0;
    }
    if (!className) {
        frame_raise("the class name is a null pointer");
    }
    return frame_is(object, className);
}

// TRUE when the external pointer's address is null. Anything else raises.
QUORVEL_API SEXP R_isNativeNull(SEXP pointer) {
    frame_need_extptr(pointer, "the argument");
    return Rf_ScalarLogical(R_ExternalPtrAddr(pointer) == NULL);
}

// As R_isNativeNull, for an external pointer or an object whose slot "ref" holds one; a
// variable reference is followed to the pointer of its inner object.
QUORVEL_API SEXP R_isNilPointer(SEXP x) {
    if (TYPEOF(x) != EXTPTRSXP) {
        frame_nesting nest;
        nest.depth = 0;
        SEXP next = R_do_slot(x, Rf_install("ref"));
        while (TYPEOF(next) != EXTPTRSXP && Rf_isS4(next)) {
            frame_nesting_step(&nest, x, next);
            x = next;
            next = R_do_slot(x, Rf_install("ref"));
        }
        frame_need_extptr(next, "slot \"ref\" of the argument");
        x = next;
    }
    return Rf_ScalarLogical(R_ExternalPtrAddr(x) == NULL);
}

// The address as "0x" and lowercase hex digits ("0x0" for null). Anything else raises.
QUORVEL_API SEXP R_addressOfPointer(SEXP pointer) {
    frame_need_extptr(pointer, "the argument");
    char buf[2 + 2 * sizeof(void *) + 1];
    snprintf(buf, sizeof buf, "0x%" PRIxPTR, (uintptr_t)R_ExternalPtrAddr(pointer));
    return Rf_mkString(buf);
}

}  // extern "C"
