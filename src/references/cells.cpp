// Cells: single native values that R code reads and writes, int and long cells (R_new_int,
// R_new_long_int), double cells, and pointer cells for T ** out-parameters, which give a typed
// reference object once the native call has stored an address in them. Double and pointer
// cells are one-element native buffers, so their bound is kept natively too.
#include <cfloat>
#include <climits>

#include "native-buffers.h"

namespace {

enum cell_kind { CELL_INT, CELL_LONG, CELL_DOUBLE, CELL_POINTER };

const char *cell_tag_name(SEXP tag) {
    return TYPEOF(tag) == SYMSXP ? R_CHAR(PRINTNAME(tag)) : "NULL";
}

// What the cell behind x holds, and its address. A buffer must be live and hold at least one
// element of the cell's size; any other pointer must have an address.
int cell_resolve(SEXP x, void **address) {
    vals_extptr(x, "a cell");
    SEXP ptr;
    buf_header *rec = buf_record(x, &ptr);
    if (rec) {
        rec = buf_checked(x, NULL, &ptr);
    } else if (!R_ExternalPtrAddr(ptr)) {
        frame_raise(
            "the cell's address is NULL: it was freed, or read back from a saved R session");
    }
    SEXP tag = R_ExternalPtrTag(ptr);
    int kind;
    size_t size;
    if (tag == Rf_install("intPtr")) {
        kind = CELL_INT, size = sizeof(int);
    } else if (tag == Rf_install("long_intPtr")) {
        kind = CELL_LONG, size = sizeof(long);
    } else if (tag == Rf_install("doublePtr")) {
        kind = CELL_DOUBLE, size = sizeof(double);
    } else if (tag == Rf_install("RPointerCell") && rec) {
        kind = CELL_POINTER, size = sizeof(void *);
    } else {
        frame_raisef(
            "a cell must be of type intPtr, long_intPtr or doublePtr, or a pointer cell, not of "
            "type %s",
            cell_tag_name(tag));
    }
    if (rec && (rec->count < 1 || rec->elementSize != size)) {
        frame_raisef(
            "the native buffer of type %s holds %lld elements of %zu bytes, not one "
            "cell of %zu bytes",
            cell_tag_name(tag), (long long)rec->count, rec->elementSize, size);
    }
    *address = R_ExternalPtrAddr(ptr);
    return kind;
}

// The class and type name that a pointer cell's value takes (its record's "target").
SEXP cell_target(SEXP cell) {
    SEXP ptr = vals_extptr(cell, "a pointer cell");
    return Rf_getAttrib(R_ExternalPtrProtected(ptr), Rf_install("target"));
}

int cell_int_value(SEXP value) {
    // R's integer NA is INT_MIN in an int cell, as convertFromRToInt reads it.
    if (TYPEOF(value) == INTSXP && XLENGTH(value) == 1 && !Rf_inherits(value, "integer64")) {
        return INTEGER(value)[0];
    }
    int64_t v = convertFromRToInt64(value);
    if (v < INT_MIN || v > INT_MAX) {
        frame_raisef("%" PRId64 " does not fit in an int cell", v);
    }
    return (int)v;
}

double cell_double_value(SEXP value) {
    if (TYPEOF(value) == REALSXP && XLENGTH(value) == 1 && !Rf_inherits(value, "integer64")) {
        return REAL(value)[0];
    }
    if (TYPEOF(value) == INTSXP && XLENGTH(value) == 1) {
        int v = INTEGER(value)[0];
        return v == NA_INTEGER ? NA_REAL : v;
    }
    int64_t v = convertFromRToInt64(value);
    // Beyond 2^53 a double would round the integer.
    if (v > 9007199254740992LL || v < -9007199254740992LL) {
        frame_raisef("%" PRId64 " cannot be held exactly in a double cell", v);
    }
    return (double)v;
}

}  // namespace

extern "C" {

// A new double cell set to 0: a one-element "doubleCell" buffer tagged "doublePtr", freed
// quietly by R.
QUORVEL_API SEXP R_new_double(void) {
    return buf_new(1, sizeof(double), "doubleCell", "doublePtr", BUF_DOUBLE);
}

// The value of an int, long, double or pointer cell as R gives it.
QUORVEL_API SEXP R_cellValue(SEXP cell) {
    void *address;
    switch (cell_resolve(cell, &address)) {
        case CELL_INT:
            return Rf_ScalarInteger(*static_cast<int *>(address));
        case CELL_LONG:
            return convertInt64ToR((int64_t) * static_cast<long *>(address));
        case CELL_DOUBLE:
            return Rf_ScalarReal(*static_cast<double *>(address));
        default:
            return R_pointerCellValue(cell);
    }
}

// Writes one value into a cell after checking that it fits exactly.
QUORVEL_API SEXP R_setCellValue(SEXP cell, SEXP value) {
    void *address;
    switch (cell_resolve(cell, &address)) {
        case CELL_INT:
            *static_cast<int *>(address) = cell_int_value(value);
            break;
        case CELL_LONG: {
            int64_t v = convertFromRToInt64(value);
            if (v < LONG_MIN || v > LONG_MAX) {
                frame_raisef("%" PRId64 " does not fit in a long cell", v);
            }
            *static_cast<long *>(address) = (long)v;
            break;
        }
        case CELL_DOUBLE:
            *static_cast<double *>(address) = cell_double_value(value);
            break;
        default: {
            SEXP target = cell_target(cell);
            void *stored = NULL;
            if (value != R_NilValue) {
                stored = R_getNativeReference(value, "value", R_CHAR(STRING_ELT(target, 1)));
            }
            *static_cast<void **>(address) = stored;
            break;
        }
    }
    return cell;
}

// A pointer cell whose value becomes an instance of className tagged typeName.
QUORVEL_API SEXP R_newPointerCell(const char *className, const char *typeName) {
    SEXP cell = PROTECT(buf_new(1, sizeof(void *), "RPointerCell", "RPointerCell", BUF_OTHER));
    SEXP target = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(target, 0, Rf_mkChar(className));
    SET_STRING_ELT(target, 1, Rf_mkChar(typeName));
    SEXP ptr = R_do_slot(cell, Rf_install("ref"));
    Rf_setAttrib(R_ExternalPtrProtected(ptr), Rf_install("target"), target);
    UNPROTECT(2); /* target, cell */
    return cell;
}

// The address of a pointer cell's void *, for the T ** argument of a native call.
QUORVEL_API void **R_getPointerCell(SEXP cell, const char *typeName) {
    vals_extptr(cell, "a pointer cell");
    buf_header *rec = buf_checked(cell, "RPointerCell", NULL);
    SEXP target = cell_target(cell);
    if (typeName && *typeName && strcmp(R_CHAR(STRING_ELT(target, 1)), typeName) != 0) {
        frame_raisef("Looking for a pointer cell of %s, got one of %s", typeName,
                     R_CHAR(STRING_ELT(target, 1)));
    }
    return static_cast<void **>(rec->address);
}

// The address stored in a pointer cell as a new reference object of the cell's class and type.
QUORVEL_API SEXP R_pointerCellValue(SEXP cell) {
    vals_extptr(cell, "a pointer cell");
    buf_header *rec = buf_checked(cell, "RPointerCell", NULL);
    SEXP target = cell_target(cell);
    return R_createNativeReference(*static_cast<void **>(rec->address),
                                   R_CHAR(STRING_ELT(target, 0)), R_CHAR(STRING_ELT(target, 1)));
}

// .Call form of R_newPointerCell.
QUORVEL_API SEXP R_new_pointer_cell(SEXP className, SEXP typeName) {
    const char *names[2];
    SEXP args[2] = {className, typeName};
    for (int i = 0; i < 2; i++) {
        if (TYPEOF(args[i]) != STRSXP || XLENGTH(args[i]) != 1 ||
            STRING_ELT(args[i], 0) == NA_STRING || !*R_CHAR(STRING_ELT(args[i], 0))) {
            frame_raisef("the %s of a pointer cell must be one non-empty string",
                         i == 0 ? "class name" : "type name");
        }
        names[i] = R_CHAR(STRING_ELT(args[i], 0));
    }
    return R_newPointerCell(names[0], names[1]);
}

}  // extern "C"
