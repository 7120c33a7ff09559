// Glue fixture for the library's lines on standard error: makes the C stream fully buffered,
// as it is when a program sets it so, and ends the process at once, without the C library's
// exit, which would flush what the library left in the buffer.
#include <Quorvel.h>
#include <unistd.h>

#include <cstdio>

extern "C" {

SEXP fx_stderr_fully_buffered(void) {
    static char buffer[1 << 16];
    return Rf_ScalarLogical(setvbuf(stderr, buffer, _IOFBF, sizeof buffer) == 0);
}

SEXP fx_exit_now(SEXP status) { _exit(Rf_asInteger(status)); }

}  // extern "C"
