// Glue fixture for conversions and enumeration values: .Call entry points that build C data
// the way generated bindings hold it (C arrays, string tables, enumeration tables), call the
// glue-facing conversions on it and hand the outcome back to R. Doubles and chars travel as
// raw vectors so that tests can compare them bit for bit.
#include <Quorvel.h>

#include <cstring>

namespace {

enum { FX_MAX = 64 };

// The C array held in a raw vector, copied into buf (at most size bytes).
size_t fx_bytes(SEXP raw, void *buf, size_t size) {
    size_t n = (size_t)XLENGTH(raw);
    if (n > size) {
        Rf_error("fixture: at most %d bytes", (int)size);
    }
    memcpy(buf, RAW(raw), n);
    return n;
}

// C strings of a character vector, NA standing for a null pointer.
int fx_string_table(SEXP x, const char **out) {
    int n = Rf_length(x);
    if (n > FX_MAX) {
        Rf_error("fixture: at most %d strings", FX_MAX);
    }
    for (int i = 0; i < n; i++) {
        SEXP s = STRING_ELT(x, i);
        out[i] = s == NA_STRING ? NULL : R_CHAR(s);
    }
    return n;
}

}  // namespace

extern "C" {

SEXP fx_int_from_r(SEXP x) { return Rf_ScalarInteger(convertFromRToInt(x)); }

SEXP fx_int_to_r(SEXP value) { return convertIntToR(Rf_asInteger(value)); }

// The 8 bytes of a double, passed to convertDoubleToR as a C double.
SEXP fx_double_to_r(SEXP bytes) {
    double value;
    if (fx_bytes(bytes, &value, sizeof value) != sizeof value) {
        Rf_error("fixture: 8 bytes expected");
    }
    return convertDoubleToR(value);
}

// A C double array from raw bytes, converted over first..last; the ignored arguments get
// pointers that are not null, as glue may pass.
SEXP fx_double_array(SEXP bytes, SEXP first, SEXP last) {
    double array[FX_MAX];
    fx_bytes(bytes, array, sizeof array);
    return convertDoubleArrayToR("unused", array, &array, Rf_asInteger(first), Rf_asInteger(last));
}

SEXP fx_char_array(SEXP bytes, SEXP first, SEXP last) {
    char array[FX_MAX];
    fx_bytes(bytes, array, sizeof array);
    return convertCharArrayToR(NULL, array, NULL, Rf_asInteger(first), Rf_asInteger(last));
}

// convertStringArrayToR (or R_makeNames when names is TRUE) on a C string table; NA in x is
// a null pointer, and an empty x passes a null table.
SEXP fx_string_array(SEXP x, SEXP names) {
    const char *table[FX_MAX];
    int n = fx_string_table(x, table);
    const char *const *strings = n ? table : NULL;
    return Rf_asLogical(names) ? R_makeNames(strings, n) : convertStringArrayToR(strings, n);
}

// Fills a size-byte destination with marker, converts x into it with capacity, and returns
// every byte of the destination.
SEXP fx_first_chars(SEXP x, SEXP capacity, SEXP size, SEXP marker) {
    int n = Rf_asInteger(size);
    if (n < 0 || n > FX_MAX) {
        Rf_error("fixture: size out of range");
    }
    char dest[FX_MAX];
    memset(dest, RAW(marker)[0], sizeof dest);
    convertRCharacterToCharArray(dest, x, Rf_asInteger(capacity));
    SEXP ans = Rf_allocVector(RAWSXP, n);
    memcpy(RAW(ans), dest, (size_t)n);
    return ans;
}

// Calls getRStringArray on x as glue would, checks the copies and frees them one by one,
// then the array. Returns NULL for a null array, else c(count, equal, distinct,
// independent): how many copies, whether each equals its R string, whether each lives at its
// own address (apart from the R string and from the other copies), and whether writing into
// a copy leaves the R string unchanged.
SEXP fx_string_copies(SEXP x) {
    int n = Rf_length(x);
    SEXP ans = PROTECT(Rf_allocVector(INTSXP, 4));  // made before any malloc'd copy exists
    char **copies = getRStringArray(x);
    if (!copies) {
        UNPROTECT(1); /* ans */
        return R_NilValue;
    }
    int equal = 1, distinct = 1, independent = 1;
    for (int i = 0; i < n; i++) {
        const char *r = R_CHAR(STRING_ELT(x, i));
        equal = equal && strcmp(copies[i], r) == 0;
        distinct = distinct && copies[i] != r;
        for (int j = 0; j < i; j++) {
            distinct = distinct && copies[i] != copies[j];
        }
        if (copies[i][0]) {
            char was = r[0];
            copies[i][0] = was == 'Z' ? 'Y' : 'Z';
            independent = independent && r[0] == was;
        }
    }
    for (int i = 0; i < n; i++) {
        free(copies[i]);
    }
    free(copies);
    INTEGER(ans)[0] = n;
    INTEGER(ans)[1] = equal;
    INTEGER(ans)[2] = distinct;
    INTEGER(ans)[3] = independent;
    UNPROTECT(1); /* ans */
    return ans;
}

// createREnumerationValue over the table names = values (an integer vector named by its
// constants), for the enumeration enumName.
SEXP fx_enum_value(SEXP value, SEXP table, SEXP enumName) {
    const char *names[FX_MAX];
    int n = fx_string_table(Rf_getAttrib(table, R_NamesSymbol), names);
    return createREnumerationValue(Rf_asInteger(value), names, INTEGER(table), n,
                                   R_CHAR(STRING_ELT(enumName, 0)));
}

}  // extern "C"
