// Strict resolution for generated glue: the address of a reference object whose external
// pointer carries one of the type tags the glue was generated with. Only the tag, which R
// code cannot change, is read: slot "classes" and the object's class attribute take no part,
// and variable references are refused, so no R-level edit makes one type pass for another.
#include "../frame.h"

namespace {

// Whether tag is the symbol of one of the count names.
bool strict_tag_among(SEXP tag, const char *const *typeNames, int count) {
    if (TYPEOF(tag) != SYMSXP) {
        return false;
    }
    const char *have = R_CHAR(PRINTNAME(tag));
    for (int i = 0; i < count; i++) {
        if (typeNames[i] && strcmp(have, typeNames[i]) == 0) {
            return true;
        }
    }
    return false;
}

// The print name of a tag, for messages.
const char *strict_tag_name(SEXP tag) {
    return TYPEOF(tag) == SYMSXP ? R_CHAR(PRINTNAME(tag)) : "NULL";
}

}  // namespace

extern "C" {

QUORVEL_API void *R_getNativeReferenceStrict(SEXP object, const char *name,
                                             const char *const *typeNames, int count) {
    const char *arg = name && name[0] ? name : "object";
    if (!typeNames || count < 1 || !typeNames[0]) {
        frame_raise("the strict resolver needs at least one type name");
    }
    if (!Rf_isS4(object)) {
        frame_raisef("argument '%s' must be a reference to a %s, not %s", arg, typeNames[0],
                     frame_type_name(object));
    }
    SEXP ref = Rf_getAttrib(object, Rf_install("ref"));
    if (TYPEOF(ref) != EXTPTRSXP) {
        frame_raisef(
            "argument '%s' must be a reference to a %s: its slot 'ref' holds no "
            "external pointer",
            arg, typeNames[0]);
    }
    SEXP tag = R_ExternalPtrTag(ref);
    if (!strict_tag_among(tag, typeNames, count)) {
        frame_raisef("argument '%s': Looking for %s, got %s", arg, typeNames[0],
                     strict_tag_name(tag));
    }
    void *address = R_ExternalPtrAddr(ref);
    if (!address) {
        frame_raisef(
            "argument '%s' is a reference to a %s whose address is null (an object "
            "from a previous R session, or one already released)",
            arg, typeNames[0]);
    }
    return address;
}

}  // extern "C"
