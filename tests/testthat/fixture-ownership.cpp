// Glue fixture for who frees a pointer list: the bytes that glibc's malloc has handed out and
// not had back, read before and after a finalizer runs, so that a test sees which blocks it
// freed. Under a sanitizer or valgrind, which replace malloc, glibc does not count them.
#include <Quorvel.h>
#include <malloc.h>

#include <cstdlib>

extern "C" {

// TRUE when glibc counts this process's malloc blocks: a 64 KiB block shows in its figures.
SEXP fx_own_heap_counted(void) {
    size_t before = mallinfo2().uordblks;
    void *block = malloc(64 * 1024);
    if (!block) {
        Rf_error("%s", "fx_own_heap_counted: out of memory");
    }
    size_t during = mallinfo2().uordblks;
    free(block);
    return Rf_ScalarLogical(during >= before + 64 * 1024);
}

// The bytes in use on the C heap, as a double.
SEXP fx_own_heap_in_use(void) { return Rf_ScalarReal((double)mallinfo2().uordblks); }

// Runs RPointerListFinalizer on ptr and gives the bytes that the run gave back to the heap;
// nothing else runs in between.
SEXP fx_own_freed_by_list_finalizer(SEXP ptr) {
    size_t before = mallinfo2().uordblks;
    RPointerListFinalizer(ptr);
    size_t after = mallinfo2().uordblks;
    return Rf_ScalarReal((double)before - (double)after);
}

}  // extern "C"
