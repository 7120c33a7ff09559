// Registers the example's .Call entry points with R and releases what the glue keeps between
// calls when the package is unloaded.
#include <R_ext/Rdynload.h>

#include "example.h"

#define CALL(name, n) \
    { #name, (DL_FUNC)&name, n }

static const R_CallMethodDef call_methods[] = {
    CALL(zq_version, 0),      CALL(zq_stream_new, 2),
    CALL(zq_stream_info, 1),  CALL(zq_process, 3),
    CALL(zq_buffer_new, 1),   CALL(zq_buffer_bytes, 1),
    CALL(zq_crc32, 1),        CALL(zq_return_code_value, 1),
    CALL(zq_double_array, 1), CALL(zq_array_values, 1),
    CALL(zq_sort, 2),         CALL(zq_comparators, 0),
    CALL(zq_sink_new, 1),     CALL(zq_sink_set_defaults, 1),
    CALL(zq_deflate_to, 4),   {NULL, NULL, 0}};

extern "C" void R_init_QuorvelExample(DllInfo *dll) {
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}

extern "C" void R_unload_QuorvelExample(DllInfo *) { zq_sink_release_defaults(); }
