// Callables as R code hands them over: a "CRoutineRef" routine reference object, the external
// pointer in its slot "ref", or an R function. Glue takes any of them with one call and gets
// what Rfrom_Callbable gives for the pointer or the function.
#include "../frame.h"

extern "C" {

// An S4 object is read through its slot "ref" (no class test: the tag test that follows, when
// typeName is given, is what tells a routine pointer). Attributes are read with
// Rf_getAttrib, which raises nothing, so an object without the slot gets this file's message.
QUORVEL_API void *R_fromCallable(SEXP callable, const char *typeName, int *isRFunction) {
    if (TYPEOF(callable) == EXTPTRSXP || TYPEOF(callable) == CLOSXP) {
        return Rfrom_Callbable(callable, typeName, isRFunction);
    }
    if (Rf_isS4(callable)) {
        SEXP ref = Rf_getAttrib(callable, Rf_install("ref"));
        if (TYPEOF(ref) == EXTPTRSXP) {
            return Rfrom_Callbable(ref, typeName, isRFunction);
        }
        frame_raisef(
            "a callable must be an R function, a routine reference or its external pointer; "
            "this S4 object's slot \"ref\" is an object of type %s",
            frame_type_name(ref));
    }
    frame_raisef(
        "a callable must be an R function, a routine reference or its external pointer, not "
        "an object of type %s",
        frame_type_name(callable));
}

}  // extern "C"
