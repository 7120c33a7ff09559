// Conversions between C values and R vectors for generated glue: int and double scalars,
// ranges of C double and char arrays, arrays of C strings, and R character vectors back into
// C characters and malloc'd C strings. Nothing here type-checks the vectors it is given: the
// glue passes vectors of the right R type. Only getRStringArray raises a message of its own.
#include "../frame.h"

namespace {

// Fills a new character vector from count C strings; a null string becomes "".
SEXP conv_strings_to_r(const char *const *strings, int count) {
    SEXP ans = PROTECT(Rf_allocVector(STRSXP, count));
    for (int i = 0; i < count; i++) {
        SET_STRING_ELT(ans, i, Rf_mkChar(strings[i] ? strings[i] : ""));
    }
    UNPROTECT(1); /* ans */
    return ans;
}

// The copies that getRStringArray is making, shared with its unwind cleanup.
struct conv_copies {
    SEXP x;
    R_xlen_t n;
    char **array;
    R_xlen_t done;  // copies made so far: array[0 .. done - 1]
    bool failed;    // a strdup returned null
};

void conv_free_copies(conv_copies *c) {
    for (R_xlen_t i = 0; i < c->done; i++) {
        free(c->array[i]);
    }
    free(c->array);
    c->array = NULL;
}

// Copies the strings of c->x. STRING_ELT may raise (a vector of another type, or an ALTREP
// vector whose elements are made on demand), so this runs under R_UnwindProtect.
SEXP conv_copy_strings(void *data) {
    conv_copies *c = static_cast<conv_copies *>(data);
    for (; c->done < c->n; c->done++) {
        char *copy = strdup(R_CHAR(STRING_ELT(c->x, c->done)));
        if (!copy) {
            c->failed = true;
            break;
        }
        c->array[c->done] = copy;
    }
    return R_NilValue;
}

// Frees the partial copies when the copy loop unwinds or runs out of memory.
void conv_copy_cleanup(void *data, Rboolean jump) {
    conv_copies *c = static_cast<conv_copies *>(data);
    if (jump || c->failed) {
        conv_free_copies(c);
    }
}

}  // namespace

extern "C" {

// Element 0 of an integer vector, which must have at least one element.
QUORVEL_API int convertFromRToInt(SEXP x) { return INTEGER(x)[0]; }

// A new integer vector holding value (NA_INTEGER stays NA). Returns unprotected.
QUORVEL_API SEXP convertIntToR(int value) {
    SEXP ans = Rf_allocVector(INTSXP, 1);
    INTEGER(ans)[0] = value;
    return ans;
}

// A new double vector holding value bit for bit, so NaN payloads and R's NA survive.
// Returns unprotected.
QUORVEL_API SEXP convertDoubleToR(double value) {
    SEXP ans = Rf_allocVector(REALSXP, 1);
    REAL(ans)[0] = value;
    return ans;
}

// A new double vector of array[first .. last], both included. A range with last < first - 1
// has a negative length, which R's allocator rejects with its own error. The two unused
// arguments are not read. Returns unprotected.
QUORVEL_API SEXP convertDoubleArrayToR(const void *unused1, const double *array,
                                       const void *unused2, int first, int last) {
    (void)unused1;
    (void)unused2;
    // last - first + 1 in int, wrapping instead of overflowing (which would be undefined).
    int n = (int)((unsigned)last - (unsigned)first + 1u);
    SEXP ans = Rf_allocVector(REALSXP, n);
    if (n > 0) {
        // One block copy: the same bits as an element loop, at the machine's full speed.
        memcpy(REAL(ans), array + first, (size_t)n * sizeof(double));
    }
    return ans;
}

// A new character vector of one-character strings, one per char of array[first .. last]; a
// zero char gives "". Lengths as for convertDoubleArrayToR. Returns unprotected.
QUORVEL_API SEXP convertCharArrayToR(const void *unused1, const char *array, const void *unused2,
                                     int first, int last) {
    (void)unused1;
    (void)unused2;
    int n = (int)((unsigned)last - (unsigned)first + 1u);
    SEXP ans = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; i++) {
        char buf[2] = {array[first + i], '\0'};
        SET_STRING_ELT(ans, i, Rf_mkChar(buf));
    }
    UNPROTECT(1); /* ans */
    return ans;
}

// A new character vector of count strings; a null string becomes "". Returns unprotected.
QUORVEL_API SEXP convertStringArrayToR(const char *const *strings, int count) {
    return conv_strings_to_r(strings, count);
}

// As convertStringArrayToR: a plain character vector, no attribute set; a null name becomes
// "" rather than crashing. Returns unprotected.
QUORVEL_API SEXP R_makeNames(const char *const *names, int count) {
    return conv_strings_to_r(names, count);
}

// Writes the first byte of each string of x (0 for "") into dest, for at most capacity
// strings. Adds no terminator and leaves every later byte of dest as it was.
QUORVEL_API void convertRCharacterToCharArray(char *dest, SEXP x, int capacity) {
    R_xlen_t m = Rf_xlength(x);
    if (capacity < m) {
        m = capacity;
    }
    for (R_xlen_t i = 0; i < m; i++) {
        dest[i] = R_CHAR(STRING_ELT(x, i))[0];
    }
}

// A malloc'd array of strdup'd copies of the strings of x, owned by the caller, who frees
// each string and then the array; the count is Rf_length(x). Null for an empty vector (or R
// NULL). When memory runs out, or R raises while the strings are read, the copies made so far
// are freed first: nothing leaks.
QUORVEL_API char **getRStringArray(SEXP x) {
    R_xlen_t n = Rf_xlength(x);
    if (n == 0) {
        return NULL;
    }
    char **array = static_cast<char **>(malloc((size_t)n * sizeof(char *)));
    if (!array) {
        frame_raisef("getRStringArray: cannot allocate an array of %lld strings", (long long)n);
    }
    conv_copies c = {x, n, array, 0, false};
    R_UnwindProtect(conv_copy_strings, &c, conv_copy_cleanup, &c, NULL);
    if (c.failed) {
        frame_raisef("getRStringArray: cannot copy string %lld of %lld", (long long)c.done + 1,
                     (long long)n);
    }
    return array;
}

}  // extern "C"
