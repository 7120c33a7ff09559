// The type name that an external pointer's tag carries, read for R code (the way reference
// objects print): the tag is read directly, so the cost is constant whatever the pointer's
// protected value holds, and the name comes back as R stores it, in its own encoding.
#include "../frame.h"

extern "C" {

// The tag's print name as a character vector of length 1 ("NULL" for no tag, "<type>" for a
// tag that is not a symbol). Raises for anything but an external pointer. Returns unprotected.
QUORVEL_API SEXP R_typeNameOfPointer(SEXP pointer) {
    frame_need_extptr(pointer, "the argument");
    SEXP tag = R_ExternalPtrTag(pointer);
    if (TYPEOF(tag) == SYMSXP) {
        // The print name itself, so that its encoding is kept.
        return Rf_ScalarString(PRINTNAME(tag));
    }
    char buf[64];
    return Rf_mkString(frame_tag_name(tag, buf, sizeof buf));
}

}  // extern "C"
