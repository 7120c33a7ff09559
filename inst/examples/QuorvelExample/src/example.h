// Private to the example's glue files: the .Call entry points and the helpers they share.
#ifndef QUORVEL_EXAMPLE_H
#define QUORVEL_EXAMPLE_H

#include <Quorvel.h>
#include <zlib.h>

// A zlib stream and the direction it was opened in; a "zStream" reference object owns it.
struct zq_stream {
    z_stream strm;
    int inflating;
};

extern "C" {
// zlib streams, byte buffers and return codes (zlib-stream.cpp).
SEXP zq_version(void);
SEXP zq_stream_new(SEXP inflating, SEXP level);
SEXP zq_stream_info(SEXP stream);
SEXP zq_process(SEXP stream, SEXP input, SEXP finish);
SEXP zq_buffer_new(SEXP bytes);
SEXP zq_buffer_bytes(SEXP buffer);
SEXP zq_crc32(SEXP buffer);
SEXP zq_return_code_value(SEXP code);
// qsort with a callable comparator (sort.cpp).
SEXP zq_double_array(SEXP values);
SEXP zq_array_values(SEXP array);
SEXP zq_sort(SEXP array, SEXP compare);
SEXP zq_comparators(void);
// Chunk sinks: a C++ class whose methods are R functions (chunk-sink.cpp).
SEXP zq_sink_new(SEXP methods);
SEXP zq_sink_set_defaults(SEXP methods);
SEXP zq_deflate_to(SEXP stream, SEXP input, SEXP sink, SEXP chunk_size);
}

// The stream behind a "zStream" reference object; raises an R error for anything else.
zq_stream *zq_resolve_stream(SEXP object);
// The address and the length in bytes of a "byteBuffer".
unsigned char *zq_buffer_address(SEXP buffer, int *length);
// A zlib return code as an enumeration value of class "zlibReturnCode"; unprotected.
SEXP zq_return_code(int code);
// Raises a "zlibError" condition carrying the code and zlib's message for it; the R message
// is "<what> failed: <detail, or zlib's message>".
[[noreturn]] void zq_raise(int code, const char *what, const z_stream *strm, const char *detail);
// An external pointer holding a native finalizer's address, for R_RCppReference_addFinalizer.
SEXP zq_finalizer_pointer(R_CFinalizer_t finalizer);
// The class of name (a string literal: it is kept), found once in the package's
// namespace, prepared and held until unload; raises when the package defines no such class.
SEXP zq_class(const char *name);
// Gives back the fallback method list of chunk sinks (at unload).
void zq_sink_release_defaults(void);

#endif
