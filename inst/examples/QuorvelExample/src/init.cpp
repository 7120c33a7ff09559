// Registers the example's .Call entry points with R and releases what the glue keeps between
// calls when the package is unloaded.
#include <R_ext/Rdynload.h>
#include <string.h>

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

// The classes the glue makes objects of, each found once in the package's own namespace,
// prepared and held, so that making a reference neither looks its class up again nor finds
// another package's class of the same name.
namespace {
enum { held_max = 8 };
const char *held_names[held_max];
SEXP held_classes[held_max];
int held_count = 0;
}  // namespace

SEXP zq_class(const char *name) {
    for (int i = 0; i < held_count; i++) {
        if (strcmp(held_names[i], name) == 0) {
            return held_classes[i];
        }
    }
    if (held_count == held_max) {
        Rf_error("%s", "the example holds at most 8 classes");
    }
    SEXP def = R_prepareReferenceClass(R_findPackageClass(name, "QuorvelExample"));
    R_PreserveObject(def); /* released by R_unload_QuorvelExample */
    held_names[held_count] = name;
    held_classes[held_count] = def;
    held_count++;
    return def;
}

extern "C" void R_unload_QuorvelExample(DllInfo *) {
    zq_sink_release_defaults();
    for (int i = 0; i < held_count; i++) {
        R_ReleaseObject(held_classes[i]);
    }
    held_count = 0;
}
