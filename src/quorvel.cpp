// Quorvel.so: the run-time library that generated binding glue links against. The code lives
// in the subsystem folders (references/, conversion/, routines/, conditions/); this file holds
// the checks of the platform assumptions that the public layouts rely on.
#include "frame.h"

// RPointerList.length is a 32-bit count, read back exactly as a double.
static_assert(sizeof(unsigned int) == 4, "RPointerList.length must be 32 bits");
static_assert(offsetof(RPointerList, els) == 0, "RPointerList starts with els");
// Rfrom_Callbable hands back an R function's SEXP through a void *.
static_assert(sizeof(SEXP) == sizeof(void *), "a SEXP must fit in a void *");
