// The C library's qsort() on a native array of doubles, with a callable comparator: either a
// native routine, handed to R as a "CRoutineRef" routine reference, or an R function, which
// qsort reaches through a trampoline. The trampoline evaluates the R function inside
// R_ToplevelExec and R_tryCatchError, so that an R error or an interrupt never unwinds through
// qsort (which may hold memory of its own); the error is raised again once qsort has returned.
#include <stdio.h>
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

// What the trampoline needs for one sort with an R comparator. failure is a protected list
// of length 1 that receives the condition of an R error.
struct sort_state {
    SEXP env;  // binds "compare" to the R function
    SEXP failure;
    const double *x, *y;
    SEXP value;
    int status;  // sort_ok, or why the comparisons stopped
};
enum { sort_ok, sort_error, sort_bad_value, sort_interrupted };

// The sort under way; qsort's comparator takes no data of its own. Saved and restored around
// each sort, so an R comparator may sort too.
sort_state *current = NULL;

SEXP sort_eval(void *data) {
    sort_state *st = static_cast<sort_state *>(data);
    SEXP a = PROTECT(Rf_ScalarReal(*st->x));
    SEXP b = PROTECT(Rf_ScalarReal(*st->y));
    SEXP call = PROTECT(Rf_lang3(Rf_install("compare"), a, b));
    SEXP value = Rf_eval(call, st->env);
    UNPROTECT(3); /* call, b, a */
    return value;
}

SEXP sort_catch(SEXP condition, void *data) {
    sort_state *st = static_cast<sort_state *>(data);
    SET_VECTOR_ELT(st->failure, 0, condition);
    st->status = sort_error;
    return R_NilValue;
}

// Runs inside R_ToplevelExec: a jump that is not an error (an interrupt) ends here.
void sort_compare_toplevel(void *data) {
    sort_state *st = static_cast<sort_state *>(data);
    st->value = R_tryCatchError(sort_eval, st, sort_catch, st);
}

// The comparator that qsort calls when the callable is an R function. After a failure it
// answers 0 at once, so qsort ends quickly.
int compare_with_r(const void *a, const void *b) {
    sort_state *st = current;
    if (st->status != sort_ok) {
        return 0;
    }
    st->x = static_cast<const double *>(a);
    st->y = static_cast<const double *>(b);
    st->value = R_NilValue;
    if (!R_ToplevelExec(sort_compare_toplevel, st)) {
        st->status = sort_interrupted;
        return 0;
    }
    if (st->status != sort_ok) {
        return 0;
    }
    SEXP v = st->value;
    int type = TYPEOF(v);
    if ((type != REALSXP && type != INTSXP && type != LGLSXP) || Rf_length(v) != 1) {
        st->status = sort_bad_value;
        return 0;
    }
    double d = Rf_asReal(v);
    if (ISNAN(d)) {
        st->status = sort_bad_value;
        return 0;
    }
    return (d > 0) - (d < 0);
}

double *sort_array_address(SEXP array, int *length) {
    void *address = R_getNativeReference(array, "array", "doublePtr");
    SEXP dims = R_do_slot(array, Rf_install("length"));
    if (TYPEOF(dims) != INTSXP || Rf_length(dims) != 1 || convertFromRToInt(dims) < 0) {
        Rf_error("%s", "a double array's slot \"length\" must be one count of elements");
    }
    *length = convertFromRToInt(dims);
    return static_cast<double *>(address);
}

}  // namespace

SEXP zq_double_array(SEXP values) {
    int n = Rf_length(values);
    int dims[1] = {n};
    SEXP fin = PROTECT(zq_finalizer_pointer(SimpleAllocFinalizer));
    SEXP array = PROTECT(
        R_createArrayReference(NULL, "doubleArray", "doublePtr", dims, 1, (int)sizeof(double)));
    double *block = static_cast<double *>(malloc(n > 0 ? (size_t)n * sizeof(double) : 1));
    if (!block) {
        Rf_error("%s", "cannot allocate a native array of doubles");
    }
    if (n > 0) {
        memcpy(block, REAL(values), (size_t)n * sizeof(double));
    }
    SEXP ptr = R_do_slot(array, Rf_install("ref"));
    R_SetExternalPtrAddr(ptr, block);
    R_RCppReference_addFinalizer(ptr, fin);
    UNPROTECT(2); /* array, fin */
    return array;
}

// Sorts the native array in place with compare, an R function or the external pointer of a
// routine reference; returns the array.
SEXP zq_sort(SEXP array, SEXP compare) {
    int n;
    double *values = sort_array_address(array, &n);
    int is_r_function = 0;
    // Tests the callable: a routine pointer must be tagged "CRoutine"; other values raise.
    Rfrom_Callbable(compare, "CRoutine", &is_r_function);
    comparator routine = reinterpret_cast<comparator>(
        R_asFunctionPointer(compare, reinterpret_cast<void *>(&compare_with_r)));
    if (!routine) {
        Rf_error("%s",
                 "'compare' holds a null routine address: was it loaded from a saved session?");
    }
    if (!is_r_function) {
        qsort(values, (size_t)n, sizeof(double), routine);
        return array;
    }

    SEXP env = PROTECT(R_NewEnv(R_GlobalEnv, FALSE, 0));
    Rf_defineVar(Rf_install("compare"), compare, env);
    SEXP failure = PROTECT(Rf_allocVector(VECSXP, 1));
    sort_state st = {env, failure, NULL, NULL, R_NilValue, sort_ok};
    sort_state *previous = current;
    current = &st;
    qsort(values, (size_t)n, sizeof(double), routine);
    current = previous;

    if (st.status == sort_error) {
        // The comparator's own condition, raised again with its class and message.
        SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), VECTOR_ELT(failure, 0)));
        Rf_eval(call, R_GlobalEnv);
        UNPROTECT(1); /* call */
    }
    if (st.status == sort_bad_value) {
        Rf_error("%s", "'compare' must return one number that is not NA");
    }
    if (st.status == sort_interrupted) {
        Rf_error("%s", "sorting was interrupted: the array is partly sorted");
    }
    UNPROTECT(2); /* failure, env */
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
