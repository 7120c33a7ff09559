// Glue fixture for exact 64-bit integers, lenient enumerations and flags, single strings,
// pointer cells, native buffers and native destructors: .Call entry points that hold C values
// the way generated glue does and hand the outcome back to R. 64-bit values travel as decimal
// text, so that tests compare them exactly without bit64.
#include <Quorvel.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum { FXV_MAX = 64 };

int destroyed = 0;

// A call on the constant table of a named integer vector, held as glue holds it: two C arrays
// of exactly count entries from malloc, so that ASan and valgrind see a read past their end.
struct fxv_enum_call {
    const char **names;
    int *values;
    int count;
    SEXP x;
    const char *enumName;
    SEXP (*body)(const fxv_enum_call *);
};

SEXP fxv_enum_body(void *data) {
    const fxv_enum_call *c = static_cast<const fxv_enum_call *>(data);
    return c->body(c);
}

void fxv_enum_free(void *data, Rboolean jump) {
    if (jump) {
        fxv_enum_call *c = static_cast<fxv_enum_call *>(data);
        free(c->names);
        free(c->values);
    }
}

// Runs body on table's constants; the arrays are freed whether body returns or raises.
SEXP fxv_with_table(SEXP table, SEXP x, const char *enumName, SEXP (*body)(const fxv_enum_call *)) {
    SEXP n = Rf_getAttrib(table, R_NamesSymbol);
    int count = Rf_length(table);
    fxv_enum_call c = {NULL, NULL, count, x, enumName, body};
    c.names = static_cast<const char **>(malloc((size_t)count * sizeof(const char *)));
    c.values = static_cast<int *>(malloc((size_t)count * sizeof(int)));
    if (count > 0 && (!c.names || !c.values)) {
        free(c.names);
        free(c.values);
        Rf_error("fixture: out of memory");
    }
    for (int i = 0; i < count; i++) {
        c.names[i] = R_CHAR(STRING_ELT(n, i));
        c.values[i] = INTEGER(table)[i];
    }
    SEXP ans = R_UnwindProtect(fxv_enum_body, &c, fxv_enum_free, &c, NULL);
    free(c.names);
    free(c.values);
    return ans;
}

SEXP fxv_enum_lenient(const fxv_enum_call *c) {
    return createREnumerationValueLenient(Rf_asInteger(c->x), c->names, c->values, c->count,
                                          c->enumName);
}

SEXP fxv_flags(const fxv_enum_call *c) {
    return createRFlagsValue(Rf_asInteger(c->x), c->names, c->values, c->count, c->enumName);
}

SEXP fxv_enum_from_r(const fxv_enum_call *c) {
    return Rf_ScalarInteger(
        convertFromRToEnumerationValue(c->x, c->names, c->values, c->count, c->enumName));
}

SEXP fxv_flags_from_r(const fxv_enum_call *c) {
    return Rf_ScalarInteger(
        convertFromRToFlagsValue(c->x, c->names, c->values, c->count, c->enumName));
}

SEXP fxv_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
SEXP fxv_text(const char *fmt, ...) {
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return Rf_mkString(buf);
}

// A field of exactly capacity bytes from malloc, so that the sanitizer sees a write past it.
struct fxv_field {
    char *dest;
    size_t capacity;
    SEXP x;
};

SEXP fxv_write_field(void *data) {
    fxv_field *f = static_cast<fxv_field *>(data);
    convertRStringToCharField(f->dest, f->capacity, f->x);
    return R_NilValue;
}

void fxv_free_field(void *data, Rboolean jump) {
    if (jump) {
        free(static_cast<fxv_field *>(data)->dest);
    }
}

}  // namespace

extern "C" {

// A destructor as glue writes one: counts its runs and frees the block.
void fx_counting_destroy(void *address) {
    destroyed++;
    free(address);
}

// A destructor that frees nothing, for pointers to memory that is not the caller's.
void fx_noop_destroy(void *address) { (void)address; }

SEXP fx_i64_to_r(SEXP text) {
    return convertInt64ToR((int64_t)strtoll(R_CHAR(STRING_ELT(text, 0)), NULL, 10));
}

SEXP fx_u64_to_r(SEXP text) {
    return convertUInt64ToR((uint64_t)strtoull(R_CHAR(STRING_ELT(text, 0)), NULL, 10));
}

SEXP fx_i64_from_r(SEXP x) { return fxv_text("%" PRId64, convertFromRToInt64(x)); }

SEXP fx_u64_from_r(SEXP x) { return fxv_text("%" PRIu64, convertFromRToUInt64(x)); }

// An int64_t array from decimal texts; n overrides the count when given.
SEXP fx_i64_array(SEXP texts, SEXP n) {
    int64_t values[FXV_MAX];
    int count = Rf_length(texts);
    if (count > FXV_MAX) {
        Rf_error("fixture: at most %d values", FXV_MAX);
    }
    for (int i = 0; i < count; i++) {
        values[i] = (int64_t)strtoll(R_CHAR(STRING_ELT(texts, i)), NULL, 10);
    }
    return convertInt64ArrayToR(values, n == R_NilValue ? count : (R_xlen_t)Rf_asReal(n));
}

SEXP fx_enum_lenient(SEXP value, SEXP table, SEXP enumName) {
    return fxv_with_table(table, value, R_CHAR(STRING_ELT(enumName, 0)), fxv_enum_lenient);
}

SEXP fx_flags(SEXP value, SEXP table, SEXP enumName) {
    return fxv_with_table(table, value, R_CHAR(STRING_ELT(enumName, 0)), fxv_flags);
}

SEXP fx_enum_from_r(SEXP x, SEXP table) {
    return fxv_with_table(table, x, "Colour", fxv_enum_from_r);
}

SEXP fx_flags_from_r(SEXP x, SEXP table) {
    return fxv_with_table(table, x, "Mode", fxv_flags_from_r);
}

// convertStringToR of x's string, or of a null pointer for NA.
SEXP fx_string_to_r(SEXP x) {
    SEXP s = STRING_ELT(x, 0);
    return convertStringToR(s == NA_STRING ? NULL : R_CHAR(s));
}

// What convertFromRToString gives: list(null = TRUE) for a null pointer, else the text.
SEXP fx_string_from_r(SEXP x) {
    const char *s = convertFromRToString(x);
    return s ? Rf_mkString(s) : Rf_ScalarLogical(TRUE);
}

// Writes x into a malloc field of capacity bytes prefilled with '#'; gives the field's bytes.
SEXP fx_char_field(SEXP x, SEXP capacity) {
    size_t cap = (size_t)Rf_asInteger(capacity);
    SEXP ans = PROTECT(Rf_allocVector(RAWSXP, (R_xlen_t)cap));
    fxv_field f = {static_cast<char *>(malloc(cap ? cap : 1)), cap, x};
    if (!f.dest) {
        Rf_error("fixture: out of memory");
    }
    memset(f.dest, '#', cap);
    R_UnwindProtect(fxv_write_field, &f, fxv_free_field, &f, NULL);
    memcpy(RAW(ans), f.dest, cap);
    free(f.dest);
    UNPROTECT(1); /* ans */
    return ans;
}

// An open call as glue binds it: stores the address of a new malloc'd int holding value
// through the cell's T ** (typeName checked against the cell's type).
SEXP fx_open(SEXP cell, SEXP typeName, SEXP value) {
    void **out = R_getPointerCell(cell, R_CHAR(STRING_ELT(typeName, 0)));
    int *thing = static_cast<int *>(malloc(sizeof(int)));
    if (!thing) {
        Rf_error("fixture: out of memory");
    }
    *thing = Rf_asInteger(value);
    *out = thing;
    return R_NilValue;
}

SEXP fx_pointer_cell(SEXP className, SEXP typeName) {
    return R_newPointerCell(R_CHAR(STRING_ELT(className, 0)), R_CHAR(STRING_ELT(typeName, 0)));
}

// A pointer cell whose type name is typeStem followed by "~", built here so that R has never
// seen it: Rf_mkChar then allocates (and, under GC torture, collects) while the cell is made.
SEXP fx_pointer_cell_fresh(SEXP className, SEXP typeStem) {
    char typeName[128];
    snprintf(typeName, sizeof typeName, "%s~", R_CHAR(STRING_ELT(typeStem, 0)));
    return R_newPointerCell(R_CHAR(STRING_ELT(className, 0)), typeName);
}

SEXP fx_buffer_new(SEXP count, SEXP size, SEXP className, SEXP typeName) {
    return R_newNativeBuffer((R_xlen_t)Rf_asReal(count), (size_t)Rf_asReal(size),
                             R_CHAR(STRING_ELT(className, 0)), R_CHAR(STRING_ELT(typeName, 0)));
}

// The count and the bytes that R_getNativeBuffer hands glue (type NA: no type test).
SEXP fx_buffer_get(SEXP buffer, SEXP typeName, SEXP elementSize) {
    SEXP t = STRING_ELT(typeName, 0);
    R_xlen_t count = -1;
    const void *address = R_getNativeBuffer(buffer, t == NA_STRING ? NULL : R_CHAR(t), &count);
    SEXP bytes = PROTECT(Rf_allocVector(RAWSXP, count * Rf_asInteger(elementSize)));
    memcpy(RAW(bytes), address, (size_t)XLENGTH(bytes));
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(ans, 0, Rf_ScalarReal((double)count));
    SET_VECTOR_ELT(ans, 1, bytes);
    UNPROTECT(2); /* ans, bytes */
    return ans;
}

SEXP fx_buffer_resize(SEXP buffer, SEXP count) {
    R_resizeNativeBuffer(buffer, (R_xlen_t)Rf_asReal(count));
    return buffer;
}

// Attaches fx_counting_destroy to x's pointer, the way glue would.
SEXP fx_add_destructor(SEXP x) {
    R_addNativeDestructor(x, fx_counting_destroy);
    return x;
}

SEXP fx_add_null_destructor(SEXP x) {
    R_addNativeDestructor(x, NULL);
    return x;
}

SEXP fx_destroyed(void) { return Rf_ScalarInteger(destroyed); }

// Calls QuietAllocFinalizer as R's collector would.
SEXP fx_quiet_finalize(SEXP ptr) {
    QuietAllocFinalizer(ptr);
    return R_NilValue;
}

}  // extern "C"
