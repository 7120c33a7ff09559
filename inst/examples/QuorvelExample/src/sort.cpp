// The C library's qsort() on a native array of doubles, with a callable comparator: either a
// native routine, handed to R as a "CRoutineRef" routine reference, or an R function, which
// qsort reaches through a trampoline. qsort's comparator takes no user data, so the sort
// pushes a Quorvel callback context that the trampoline reads back; the context evaluates the
// R function under a guard, so that nothing in it unwinds through qsort, and what it caught is
// raised once qsort has returned.
//
// The array's length lives natively, beside the values, and nowhere that R code can assign:
// slot "length" of the reference object is for R to read, and qsort never trusts it.
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "example.h"

namespace {

typedef int (*comparator)(const void *, const void *);

int compare_ascending(const void *a, const void *b) {
    double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
    return (x > y) - (x < y);
}

int compare_descending(const void *a, const void *b) { return compare_ascending(b, a); }

// One block per array: the bound and the sort in progress, then the values. The reference
// object's pointer holds the address of values (Quorvel's element access reads it as a double
// array); the block itself is held by a second external pointer, tagged "zqDoubleBlock", kept
// as the first pointer's protected value, whose finalizer frees it. R code can make neither
// pointer, so a reference whose pointer does not come with its own block is refused.
struct double_block {
    R_xlen_t length;
    int sorting;
    double values[1];  // length values (at least one slot, so an empty array has an address)
};

void block_finalizer(SEXP ptr) {
    void *block = R_ExternalPtrAddr(ptr);
    if (!block) {
        return;
    }
    free(block);
    R_ClearExternalPtr(ptr);
}

double_block *array_block(SEXP array) {
    double *values = static_cast<double *>(R_getNativeReferenceFast(array, "array", "doublePtr"));
    SEXP ptr = R_do_slot(array, Rf_install("ref"));
    SEXP owner = TYPEOF(ptr) == EXTPTRSXP ? R_ExternalPtrProtected(ptr) : R_NilValue;
    double_block *block =
        TYPEOF(owner) == EXTPTRSXP && R_ExternalPtrTag(owner) == Rf_install("zqDoubleBlock")
            ? static_cast<double_block *>(R_ExternalPtrAddr(owner))
            : NULL;
    if (!block || block->values != values) {
        Rf_error("%s", "'array' was not made by doubleArray(): its native length is unknown");
    }
    return block;
}

// What the trampoline compares; the pointers are qsort's, read under the guard.
struct comparison {
    const double *x, *y;
};

// Builds compare(x, y), evaluates it and reads one number back, all under the context's
// guard: an error here, the R function's own included, is kept in the context.
SEXP compare_body(RCallback *cb, void *data) {
    comparison *c = static_cast<comparison *>(data);
    SEXP a = PROTECT(Rf_ScalarReal(*c->x));
    SEXP b = PROTECT(Rf_ScalarReal(*c->y));
    SEXP call = PROTECT(Rf_lang3(R_callbackFunction(cb), a, b));
    SEXP value = PROTECT(Rf_eval(call, R_GlobalEnv));
    int type = TYPEOF(value);
    if ((type != REALSXP && type != INTSXP && type != LGLSXP) || Rf_length(value) != 1 ||
        ISNAN(Rf_asReal(value))) {
        Rf_error("%s", "'compare' must return one number that is not NA");
    }
    double d = Rf_asReal(value);
    UNPROTECT(4); /* value, call, b, a */
    return Rf_ScalarInteger((d > 0) - (d < 0));
}

// The comparator that qsort calls when the callable is an R function. Once the context has
// failed it answers 0 at once (the context evaluates nothing more), so qsort ends quickly.
int compare_with_r(const void *x, const void *y) {
    comparison c = {static_cast<const double *>(x), static_cast<const double *>(y)};
    SEXP value;
    if (R_callbackRun(R_currentCallback(), compare_body, &c, &value) != R_CALLBACK_OK) {
        return 0;
    }
    return INTEGER(value)[0];
}

}  // namespace

SEXP zq_double_array(SEXP values) {
    R_xlen_t n = XLENGTH(values);
    if (n > INT_MAX) {
        Rf_error("%s", "a double array holds at most 2^31 - 1 values");
    }
    int dims[1] = {(int)n};
    SEXP array = PROTECT(R_createArrayReferenceFromPrepared(
        NULL, zq_class("doubleArray"), "doublePtr", dims, 1, (int)sizeof(double)));
    SEXP owner = PROTECT(R_MakeExternalPtr(NULL, Rf_install("zqDoubleBlock"), R_NilValue));
    R_RegisterCFinalizer(owner, block_finalizer);
    size_t size = offsetof(double_block, values) + (size_t)(n > 0 ? n : 1) * sizeof(double);
    double_block *block = static_cast<double_block *>(malloc(size));
    if (!block) {
        Rf_error("%s", "cannot allocate a native array of doubles");
    }
    block->length = n;
    block->sorting = 0;
    if (n > 0) {
        memcpy(block->values, REAL(values), (size_t)n * sizeof(double));
    }
    R_SetExternalPtrAddr(owner, block);
    SEXP ptr = R_do_slot(array, Rf_install("ref"));
    R_SetExternalPtrAddr(ptr, block->values);
    R_SetExternalPtrProtected(ptr, owner);
    UNPROTECT(2); /* owner, array */
    return array;
}

// The values of the array, read up to its native length (never the slot's).
SEXP zq_array_values(SEXP array) {
    double_block *block = array_block(array);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, block->length));
    if (block->length > 0) {
        memcpy(REAL(out), block->values, (size_t)block->length * sizeof(double));
    }
    UNPROTECT(1); /* out */
    return out;
}

// Sorts the native array in place with compare: an R function, a routine reference or its
// external pointer. Returns the array.
SEXP zq_sort(SEXP array, SEXP compare) {
    double_block *block = array_block(array);
    if (block->sorting) {
        Rf_error("%s", "'array' is being sorted already: a comparator cannot sort its own array");
    }
    int is_r_function = 0;
    // A routine pointer must be tagged "CRoutine"; other values raise.
    void *routine = R_fromCallable(compare, "CRoutine", &is_r_function);
    if (!is_r_function) {
        if (!routine) {
            Rf_error("%s",
                     "'compare' holds a null routine address: was it loaded from a saved session?");
        }
        qsort(block->values, (size_t)block->length, sizeof(double),
              reinterpret_cast<comparator>(routine));
        return array;
    }

    // From here to R_finishCallback nothing raises: the context is released on every path.
    RCallback *cb = R_newCallback(compare);
    block->sorting = 1;
    R_pushCallback(cb);
    qsort(block->values, (size_t)block->length, sizeof(double), compare_with_r);
    R_popCallback(cb);
    block->sorting = 0;
    // Raises what the comparator raised, with its class; after a failure the array holds
    // every value it held, in an order that qsort left partly sorted.
    R_finishCallback(cb);
    return array;
}

// The package's native comparators as routine references, in a named list.
SEXP zq_comparators(void) {
    SEXP list = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(
        list, 0,
        createRRoutineReference(reinterpret_cast<void *>(&compare_ascending), "compare_ascending",
                                "int", 2, "const void *", "const void *"));
    SET_VECTOR_ELT(
        list, 1,
        createRRoutineReference(reinterpret_cast<void *>(&compare_descending), "compare_descending",
                                "int", 2, "const void *", "const void *"));
    const char *names[] = {"ascending", "descending"};
    SEXP list_names = PROTECT(R_makeNames(names, 2));
    Rf_setAttrib(list, R_NamesSymbol, list_names);
    UNPROTECT(2); /* list_names, list */
    return list;
}
