// The finalizer that lets R own a pointer list: a pointer-list record holds a second malloc
// block, its array of addresses, which a finalizer for single blocks would leak. The library
// never registers it itself; R code chooses it (pointerList(finalize = TRUE)).
#include "../frame.h"

extern "C" {

// Frees the record's els, then the record, and clears the pointer. A null address (a list
// already freed, or read back from a saved session) does nothing. Raises nothing, allocates
// nothing and writes nothing: R runs it from its garbage collector.
QUORVEL_API void RPointerListFinalizer(SEXP pointer) {
    if (TYPEOF(pointer) != EXTPTRSXP) {
        return;
    }
    RPointerList *record = static_cast<RPointerList *>(R_ExternalPtrAddr(pointer));
    if (!record) {
        return;
    }
    free(record->els);
    free(record);
    R_ClearExternalPtr(pointer);
}

}  // extern "C"
