// Glue fixture for GC safety and protection balance. fx_balance calls one of the library's
// functions several times inside one .Call and reports how far the protection stack moved,
// read exactly with PROTECT_WITH_INDEX, so a leak shows whatever compiled the caller.
// fx_fresh hands the functions that make R strings strings built here, never seen by R
// before, so that Rf_mkChar allocates (and, under GC torture, collects) at every call.
#include <Quorvel.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The index the next PROTECT would take.
int stack_top() {
    PROTECT_INDEX i;
    PROTECT_WITH_INDEX(R_NilValue, &i);
    UNPROTECT(1); /* the probe */
    return i;
}

const char *str(SEXP args, int k) { return R_CHAR(STRING_ELT(VECTOR_ELT(args, k), 0)); }
SEXP arg(SEXP args, int k) { return VECTOR_ELT(args, k); }

double doubles[8] = {0, 1, 2, 3, 4, 5, 6, 7};
int cell = 7;
const char *const enum_names[] = {"ONE", "TWO"};
const int enum_values[] = {1, 2};

class Probe final : public RDerivedClass {
  public:
    explicit Probe(SEXP methods) : RDerivedClass(methods) {}
    SEXP R_getDefaultMethods() const override { return R_NilValue; }
};

// Frees the block behind a reference object's (or a bare pointer's) external pointer.
void free_block(SEXP x) {
    SEXP ptr = TYPEOF(x) == EXTPTRSXP ? x : R_do_slot(x, Rf_install("ref"));
    free(R_ExternalPtrAddr(ptr));
    R_ClearExternalPtr(ptr);
}

struct balance_case {
    const char *name;
    void (*call)(SEXP args);
};

// One call of each function, with its arguments taken from the R list args. Blocks that a
// call allocates are freed at once, so that repeated calls leak no memory either.
const balance_case cases[] = {
    // Leaves one protection per call: shows that the measure sees a leak.
    {"leaky probe", [](SEXP) { PROTECT(Rf_ScalarInteger(1)); }},
    {"R_createNativeReference",
     [](SEXP a) { R_createNativeReference(&cell, str(a, 0), str(a, 1)); }},
    {"R_make_var_reference", [](SEXP a) { R_make_var_reference(&cell, str(a, 0)); }},
    {"R_getNativeReference", [](SEXP a) { R_getNativeReference(arg(a, 0), NULL, str(a, 1)); }},
    {"getVariableReference",
     [](SEXP a) { getVariableReference(NULL, arg(a, 0), NULL, str(a, 1)); }},
    {"R_getNativeReferenceFast",
     [](SEXP a) { R_getNativeReferenceFast(arg(a, 0), NULL, str(a, 1)); }},
    {"R_findPackageClass", [](SEXP a) { R_findPackageClass(str(a, 0), str(a, 1)); }},
    {"R_createNativeReferenceFromClass",
     [](SEXP a) { R_createNativeReferenceFromClass(&cell, arg(a, 0), str(a, 1)); }},
    {"R_createArrayReferenceFromClass",
     [](SEXP a) {
         int dims[2] = {2, 4};
         R_createArrayReferenceFromClass(doubles, arg(a, 0), "doublePtr", dims, 2, sizeof(double));
     }},
    {"R_prepareReferenceClass", [](SEXP a) { R_prepareReferenceClass(arg(a, 0)); }},
    {"R_createNativeReferenceFromPrepared",
     [](SEXP a) { R_createNativeReferenceFromPrepared(&cell, arg(a, 0), str(a, 1)); }},
    {"R_createArrayReferenceFromPrepared",
     [](SEXP a) {
         int dims[2] = {2, 4};
         R_createArrayReferenceFromPrepared(doubles, arg(a, 0), "doublePtr", dims, 2,
                                            sizeof(double));
     }},
    {"R_typeNameOfPointer", [](SEXP a) { R_typeNameOfPointer(arg(a, 0)); }},
    {"R_isVariableReference", [](SEXP a) { R_isVariableReference(arg(a, 0)); }},
    {"IS_S4_INSTANCE", [](SEXP a) { IS_S4_INSTANCE(arg(a, 0), str(a, 1)); }},
    {"R_isNativeNull", [](SEXP a) { R_isNativeNull(arg(a, 0)); }},
    {"R_isNilPointer", [](SEXP a) { R_isNilPointer(arg(a, 0)); }},
    {"R_addressOfPointer", [](SEXP a) { R_addressOfPointer(arg(a, 0)); }},
    {"R_new_int", [](SEXP) { free_block(R_new_int()); }},
    {"R_new_long_int", [](SEXP) { free_block(R_new_long_int()); }},
    {"R_duplicateArray", [](SEXP a) { free_block(R_duplicateArray(arg(a, 0), arg(a, 1))); }},
    {"R_RCppReference_addFinalizer",
     [](SEXP a) { R_RCppReference_addFinalizer(arg(a, 0), arg(a, 1)); }},
    {"R_createArrayReference",
     [](SEXP a) {
         int dims[2] = {2, 4};
         R_createArrayReference(doubles, str(a, 0), "doublePtr", dims, 2, sizeof(double));
     }},
    {"R_getDoublePtr_els", [](SEXP a) { R_getDoublePtr_els(arg(a, 0), arg(a, 1)); }},
    {"R_getDoublePtr_setEls",
     [](SEXP a) { R_getDoublePtr_setEls(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"R_listToRefArray",
     [](SEXP a) {
         SEXP list = R_listToRefArray(arg(a, 0));
         RPointerList *record =
             static_cast<RPointerList *>(R_ExternalPtrAddr(R_do_slot(list, Rf_install("ref"))));
         free(record->els);
         free(record);
     }},
    {"R_RPointerList_length", [](SEXP a) { R_RPointerList_length(arg(a, 0)); }},
    {"convertIntToR", [](SEXP) { convertIntToR(3); }},
    {"convertDoubleToR", [](SEXP) { convertDoubleToR(3.5); }},
    {"convertDoubleArrayToR", [](SEXP) { convertDoubleArrayToR(NULL, doubles, NULL, 1, 6); }},
    {"convertCharArrayToR", [](SEXP) { convertCharArrayToR(NULL, "abcdef", NULL, 0, 5); }},
    {"convertStringArrayToR",
     [](SEXP) {
         const char *s[] = {"x", NULL, "zz"};
         convertStringArrayToR(s, 3);
     }},
    {"R_makeNames",
     [](SEXP) {
         const char *s[] = {"x", "y"};
         R_makeNames(s, 2);
     }},
    {"getRStringArray",
     [](SEXP a) {
         char **copies = getRStringArray(arg(a, 0));
         for (int i = 0; i < Rf_length(arg(a, 0)); i++) {
             free(copies[i]);
         }
         free(copies);
     }},
    {"createREnumerationValue",
     [](SEXP) { createREnumerationValue(2, enum_names, enum_values, 2, "balanceEnum"); }},
    {"createRRoutineReference",
     [](SEXP) { createRRoutineReference(&cell, "f", "int", 2, "double", "char *"); }},
    {"Rfrom_Callbable", [](SEXP a) { Rfrom_Callbable(arg(a, 0), NULL, NULL); }},
    {"R_getDerivedClassMethods", [](SEXP a) { R_getDerivedClassMethods(arg(a, 0)); }},
    {"RDerivedClass members",
     [](SEXP a) {
         Probe probe(arg(a, 0));
         SEXP fn = probe.lookupFunction("run");
         SEXP call = PROTECT(Rf_lang1(fn));
         probe.callMethod(call);
         UNPROTECT(1); /* call */
         probe.lookupFunction("missing");
         probe.R_GetMethodInfo();
         probe.R_setMethods(R_NilValue);
     }},
    {"R_make_protected_callable", [](SEXP a) { R_make_protected_callable(arg(a, 0)); }},
    {"RDerivedClass_isProtectedNativeObject",
     [](SEXP a) { RDerivedClass_isProtectedNativeObject(arg(a, 0)); }},
    {"R_isProtectedNativeObject", [](SEXP a) { R_isProtectedNativeObject(arg(a, 0)); }},
    // Needs a `stop` in the global environment that returns.
    {"raiseErrorWithValues",
     [](SEXP a) {
         raiseErrorWithValues("balanceError", "returns", "value", arg(a, 0), (const char *)NULL);
     }},
    // Cells, native buffers and native destructors: buffers and cells are owned by R.
    {"R_new_double", [](SEXP) { R_new_double(); }},
    {"R_cellValue", [](SEXP a) { R_cellValue(arg(a, 0)); }},
    {"R_setCellValue", [](SEXP a) { R_setCellValue(arg(a, 0), arg(a, 1)); }},
    {"R_new_pointer_cell", [](SEXP a) { R_new_pointer_cell(arg(a, 0), arg(a, 1)); }},
    {"R_pointerCellValue", [](SEXP a) { R_pointerCellValue(arg(a, 0)); }},
    {"R_nativeBufferFromR", [](SEXP a) { R_nativeBufferFromR(arg(a, 0)); }},
    {"R_nativeBufferLength", [](SEXP a) { R_nativeBufferLength(arg(a, 0)); }},
    {"R_nativeBuffer_els", [](SEXP a) { R_nativeBuffer_els(arg(a, 0), arg(a, 1)); }},
    {"R_nativeBuffer_setEls",
     [](SEXP a) { R_nativeBuffer_setEls(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"R_nativeBufferToR", [](SEXP a) { R_nativeBufferToR(arg(a, 0)); }},
    // A new block for each call, since a pointer takes one destructor; the routine frees it.
    {"R_RCppReference_addDestructor",
     [](SEXP a) {
         SEXP obj = PROTECT(R_createNativeReference(NULL, "balancePtr", "balancePtr"));
         void *block = malloc(8);
         if (!block) {
             Rf_error("fixture: out of memory");
         }
         R_SetExternalPtrAddr(R_do_slot(obj, Rf_install("ref")), block);
         R_RCppReference_addDestructor(obj, arg(a, 0));
         UNPROTECT(1); /* obj */
     }},
    {"values glue",
     [](SEXP a) {
         int64_t big[2] = {INT64_MAX, -3};
         convertInt64ToR(big[0]);
         convertUInt64ToR(7);
         convertInt64ArrayToR(big, 2);
         convertFromRToInt64(arg(a, 0));
         createREnumerationValueLenient(9, enum_names, enum_values, 2, "balanceEnum");
         createRFlagsValue(7, enum_names, enum_values, 2, "balanceEnum");
         convertFromRToFlagsValue(arg(a, 1), enum_names, enum_values, 2, "balanceEnum");
         convertStringToR(NULL);
         convertFromRToString(arg(a, 1));
         char field[8];
         convertRStringToCharField(field, sizeof field, arg(a, 1));
         SEXP buffer = PROTECT(R_newNativeBuffer(4, 8, "RNativeBuffer", "doublePtr"));
         R_resizeNativeBuffer(buffer, 16);
         R_getNativeBuffer(buffer, "doublePtr", NULL);
         SEXP pointer_cell = PROTECT(R_newPointerCell("balancePtr", "balancePtr"));
         *R_getPointerCell(pointer_cell, "balancePtr") = &cell;
         R_pointerCellValue(pointer_cell);
         UNPROTECT(2); /* pointer_cell, buffer */
     }},
};

// Strings stem-0, stem-1, ...: made here, so R has never cached them.
enum { FRESH_MAX = 8 };
struct fresh_strings {
    char text[FRESH_MAX][128];
    const char *ptr[FRESH_MAX];
};

void make_fresh(fresh_strings *f, const char *stem, int n) {
    for (int i = 0; i < n; i++) {
        snprintf(f->text[i], sizeof f->text[i], "%s-%d", stem, i);
        f->ptr[i] = f->text[i];
    }
}

}  // namespace

extern "C" {

// Calls the named function times times and returns how far the protection stack moved.
SEXP fx_balance(SEXP name, SEXP args, SEXP times) {
    const char *wanted = R_CHAR(STRING_ELT(name, 0));
    for (const balance_case &c : cases) {
        if (strcmp(c.name, wanted) == 0) {
            int before = stack_top();
            for (int i = 0; i < Rf_asInteger(times); i++) {
                c.call(args);
            }
            int moved = stack_top() - before;
            // Gives back what a leaking call left, so that this .Call itself stays balanced.
            if (moved > 0) {
                UNPROTECT(moved);
            }
            return Rf_ScalarInteger(moved);
        }
    }
    Rf_error("fixture: no balance case %s", wanted);
}

// The names of the balance cases, so that the test can see that it covers each one.
SEXP fx_balance_cases(void) {
    int n = (int)(sizeof cases / sizeof cases[0]);
    SEXP ans = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; i++) {
        SET_STRING_ELT(ans, i, Rf_mkChar(cases[i].name));
    }
    UNPROTECT(1); /* ans */
    return ans;
}

// Calls what with the fresh strings stem-0 .. stem-(n-1) (n at most 8):
//   "strings", "names": convertStringArrayToR, R_makeNames of all n;
//   "enum": createREnumerationValue of the value 10 * (n - 2), in a table of the first n - 1
//     strings with the values 0, 10, ..., for the enumeration named by the last string;
//   "reference", "array": R_createNativeReference of class "balancePtr" and
//     R_createArrayReference of class "balanceArray", tagged with the last string;
//   "prepared": class "balancePtr" prepared, a reference made from it tagged "balancePtr",
//     then one tagged with the last string (the one returned);
//   "routine": createRRoutineReference named by string 0, returning string 1, with the others
//     as its parameter types (n is 5);
//   "condition": raiseErrorWithValues with class string 0, message string 1 and the pairs
//     (string 2, 2L) and (string 3, string 4 as an R string) (n is 5).
SEXP fx_fresh(SEXP what, SEXP stem, SEXP count) {
    const char *w = R_CHAR(STRING_ELT(what, 0));
    int n = Rf_asInteger(count);
    if (n < 2 || n > FRESH_MAX) {
        Rf_error("fixture: 2 to %d strings", (int)FRESH_MAX);
    }
    fresh_strings f;
    make_fresh(&f, R_CHAR(STRING_ELT(stem, 0)), n);
    if (strcmp(w, "strings") == 0) {
        return convertStringArrayToR(f.ptr, n);
    }
    if (strcmp(w, "names") == 0) {
        return R_makeNames(f.ptr, n);
    }
    if (strcmp(w, "enum") == 0) {
        int values[FRESH_MAX];
        for (int i = 0; i < n - 1; i++) {
            values[i] = 10 * i;
        }
        return createREnumerationValue(10 * (n - 2), f.ptr, values, n - 1, f.ptr[n - 1]);
    }
    if (strcmp(w, "reference") == 0) {
        return R_createNativeReference(&cell, "balancePtr", f.ptr[n - 1]);
    }
    if (strcmp(w, "prepared") == 0) {
        SEXP prepared = PROTECT(R_prepareReferenceClass(R_do_MAKE_CLASS("balancePtr")));
        R_createNativeReferenceFromPrepared(&cell, prepared, "balancePtr");
        SEXP obj = R_createNativeReferenceFromPrepared(&cell, prepared, f.ptr[n - 1]);
        UNPROTECT(1); /* prepared */
        return obj;
    }
    if (strcmp(w, "array") == 0) {
        int dims[2] = {2, 4};
        return R_createArrayReference(doubles, "balanceArray", f.ptr[n - 1], dims, 2,
                                      sizeof(double));
    }
    if (strcmp(w, "routine") == 0 && n == 5) {
        return createRRoutineReference(&cell, f.ptr[0], f.ptr[1], 3, f.ptr[2], f.ptr[3], f.ptr[4]);
    }
    if (strcmp(w, "condition") == 0 && n == 5) {
        SEXP a = PROTECT(Rf_ScalarInteger(2));
        SEXP b = PROTECT(Rf_mkString(f.ptr[4]));
        raiseErrorWithValues(f.ptr[0], f.ptr[1], f.ptr[2], a, f.ptr[3], b, (const char *)NULL);
        UNPROTECT(2); /* b, a */
        return R_NilValue;
    }
    Rf_error("fixture: no fresh case %s for %d strings", w, n);
}

}  // extern "C"

namespace {

// Leaves the stack below the caller's frame full of non-zero bytes, as earlier calls of glue
// may, so that a buffer the library does not terminate is not terminated by luck.
__attribute__((noinline)) void dirty_stack() {
    volatile char junk[8192];
    for (size_t i = 0; i < sizeof junk; i++) {
        junk[i] = 'x';
    }
}

}  // namespace

extern "C" {

// convertCharArrayToR over all of the bytes given, called on a dirtied stack.
SEXP fx_fresh_chars(SEXP bytes) {
    int n = (int)XLENGTH(bytes);
    char *copy = static_cast<char *>(R_alloc((size_t)n + 1, 1));
    memcpy(copy, RAW(bytes), (size_t)n);
    dirty_stack();
    // Not a tail call, so that the library's frame lies where the dirtied one was.
    SEXP ans = PROTECT(convertCharArrayToR(NULL, copy, NULL, 0, n - 1));
    UNPROTECT(1); /* ans */
    return ans;
}

}  // extern "C"
