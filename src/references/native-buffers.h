// Private to src/references/ (native-buffers.cpp, cells.cpp, ownership.cpp,
// array-references.cpp).
//
// The record that a native buffer keeps beside its block: the element count, the element size
// and the address it describes, held in the external pointer's protected value (a raw vector
// that R code cannot reach), so that no slot R code can assign ever bounds an access.
#ifndef QUORVEL_NATIVE_BUFFERS_H
#define QUORVEL_NATIVE_BUFFERS_H

#include "../frame.h"

// How R code reads the elements of a buffer: as integer, double or raw, or not at all.
enum buf_kind { BUF_OTHER = 0, BUF_INT, BUF_DOUBLE, BUF_RAW };

struct buf_header {
    uint64_t magic;
    void *address;  // the block this record describes; a copied pointer does not match it
    R_xlen_t count;
    size_t elementSize;
    int kind;
};

// The external pointer behind x: x itself, or slot "ref" of a reference object when it holds
// one. Raises, naming the argument as what, for anything else.
SEXP vals_extptr(SEXP x, const char *what);

// The record that the external pointer ptr carries, or null. Never raises.
buf_header *buf_record_of(SEXP ptr);

// The record of the buffer behind object (through vals_extptr), or null when its pointer
// carries none. Raises only for an object that holds no external pointer.
buf_header *buf_record(SEXP object, SEXP *pointer);

// The record of a live buffer: raises for anything but a buffer made by this library, for a
// tag other than typeName (null or "" skips the test), and for a null address.
buf_header *buf_checked(SEXP object, const char *typeName, SEXP *pointer);

// A new buffer of count zeroed elements (an instance of className tagged typeName), owned
// through QuietAllocFinalizer. Returns unprotected.
SEXP buf_new(R_xlen_t count, size_t elementSize, const char *className, const char *typeName,
             int kind);

#endif  // QUORVEL_NATIVE_BUFFERS_H
