// Single C strings across the boundary for generated glue: a null const char * becomes
// NA_character_, an NA in R reaches C as a null pointer, and an R string is written into a
// fixed char[N] field with the bound checked and the terminator kept.
#include "../frame.h"

namespace {

// The one element of x, a character vector of length 1; what names x in messages.
SEXP str_single(SEXP x, const char *what) {
    if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1) {
        frame_raisef(
            "%s must be a character vector of length 1, not an object of type %s and "
            "length %lld",
            what, frame_type_name(x), (long long)Rf_xlength(x));
    }
    return STRING_ELT(x, 0);
}

}  // namespace

extern "C" {

// A new one-element character vector holding a copy of s, or NA for a null s.
QUORVEL_API SEXP convertStringToR(const char *s) {
    if (!s) {
        return Rf_ScalarString(NA_STRING);
    }
    return Rf_mkString(s);
}

// The native-encoding text of the one string of x, or a null pointer for NA. The text is R's
// own (or a translation in R_alloc memory, released when the .Call returns).
QUORVEL_API const char *convertFromRToString(SEXP x) {
    SEXP s = str_single(x, "a string");
    if (s == NA_STRING) {
        return NULL;
    }
    return Rf_translateChar(s);
}

// Copies the string of x and its terminator into dest, which holds capacity bytes. Every check
// comes before the copy, so a refused string leaves dest as it was.
QUORVEL_API void convertRStringToCharField(char *dest, size_t capacity, SEXP x) {
    SEXP s = str_single(x, "a string for a character field");
    if (s == NA_STRING) {
        frame_raise("NA cannot be written to a character field");
    }
    const char *text = Rf_translateChar(s);
    size_t n = strlen(text);
    if (n >= capacity) {
        frame_raisef(
            "a string of %zu bytes does not fit in a character field of %zu bytes, which must "
            "also hold its terminator",
            n, capacity);
    }
    memcpy(dest, text, n + 1);
}

}  // extern "C"
