/* Quorvel.h: the public interface of the Quorvel run-time library.
 *
 * Generated C and C++ glue includes this header (LinkingTo: Quorvel) and links against
 * Quorvel.so. It declares every exported name with its linkage: C linkage for nearly all
 * functions, C++ linkage for RDerivedClass, R_make_protected_callable, raiseErrorWithValues
 * and raiseError. It compiles as C99 and as C++11 or later.
 *
 * Every function either returns or ends in an R error (a longjmp); none throws. SEXP results
 * are returned unprotected unless a comment says otherwise.
 *
 * The installed C reference (vignette("c-interface", package = "Quorvel")) is read from this
 * file's comments, so keep their layout: a family of declarations starts after a blank line
 * with a comment whose first phrase, up to the first colon or full stop, names the family
 * ("Reference objects: ..."), in eight words at most; the rest of that comment describes the
 * family. A comment directly above a declaration, with no blank line between, is that
 * declaration's contract: what it rejects, what it allocates, who owns the result, whether it
 * can raise. Keep a family's declarations together, without blank lines. Inside the class,
 * the comment above each member is that member's contract. Comments at the end of a line are
 * not read.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <R.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>
#include <stdint.h>

/* Marks each name that Quorvel.so exports; everything else in the library is hidden. */
#define QUORVEL_API attribute_visible

/* Pointer-list record made by R_listToRefArray and wrapped in an "RPointerList" reference.
 * Both the record and els come from malloc and are never freed by the library. */
typedef struct RPointerList {
    void **els;          /* the addresses, in list order */
    unsigned int length; /* their number (32 bits) */
} RPointerList;

#ifdef __cplusplus
extern "C" {
#endif

/* Reference objects: native addresses wrapped in S4 instances whose slot "ref" holds an
 * external pointer tagged with the native type's name. */
/* Raises "Can't find class %s" for an unknown class and an R error for a null typeName.
 * Attaches no finalizer; returns unprotected. */
QUORVEL_API SEXP R_createNativeReference(void *address, const char *className,
                                         const char *typeName);
/* Makes a "VariableReference" whose slot "ref" holds a reference object of class typeName
 * tagged typeName. Writes one line to stderr per call. Returns unprotected. */
QUORVEL_API SEXP R_make_var_reference(void *address, const char *typeName);
/* Never returns a null address: a type mismatch or a null address raises an R error. */
QUORVEL_API void *R_getNativeReference(SEXP object, const char *name, const char *typeName);
/* The first argument is not read; pass any pointer-sized value (0 is fine). */
QUORVEL_API void *getVariableReference(const void *unused, SEXP object, const char *name,
                                       const char *typeName);
/* The is test for "VariableReference", for any object (no S4 pre-test). */
QUORVEL_API int R_isVariableReference(SEXP object);
/* 0 for an object that is not S4, evaluating nothing; otherwise the answer of
 * is(object, className), whose errors pass through. Raises for a null className. */
QUORVEL_API int IS_S4_INSTANCE(SEXP object, const char *className);
/* TRUE when the external pointer's address is null. Anything else raises. */
QUORVEL_API SEXP R_isNativeNull(SEXP pointer);
/* As R_isNativeNull, for an external pointer or an object whose slot "ref" holds one; a
 * variable reference is followed to the pointer of its inner object. */
QUORVEL_API SEXP R_isNilPointer(SEXP x);
/* The address as a one-element character vector, "0x..." in lowercase hex. */
QUORVEL_API SEXP R_addressOfPointer(SEXP pointer);

/* Fast references: resolution and creation for glue on its hot paths, with the answers of
 * R_getNativeReference and R_createNativeReference but without the R code those evaluate
 * on every call (the is test, the class lookup by name). */
/* Resolves object as R_getNativeReference does: the same address, and the same error,
 * message for message. When slot "ref" holds an external pointer, the object is taken to be
 * no variable reference (a variable reference's slot "ref" holds a reference object), and
 * when its tag is typeName's symbol, or slot "classes" holds typeName, or typeName is null
 * or empty, and its address is not null, the address comes back without evaluating any R
 * code and without allocating. Every other object, and every failure, goes through
 * R_getNativeReference itself, whose error is then raised. The answer can therefore differ
 * from R_getNativeReference only where `is` would contradict R's class tables for such an
 * object: a function named `is` defined in the global environment (or attached before
 * methods), which this path does not call, or a conditional setIs() relation (one with a
 * test), or a slot "ref" forced past its class, that makes the object a "VariableReference".
 * name takes part in no test. Never returns null. */
QUORVEL_API void *R_getNativeReferenceFast(SEXP object, const char *name, const char *typeName);
/* Strict resolution, for glue that must not be fooled by R code: the address of object, a
 * reference object whose slot "ref" holds an external pointer tagged with one of the count
 * names in typeNames (a type and the subtypes the glue knows, qualified as the glue qualifies
 * them, e.g. "mypkg:point"). The tag is all that is read: slot "classes" and the class
 * attribute, which R code can change, take no part, and variable references are refused.
 * Raises, naming the argument name ("object" when null or empty): for anything that is not
 * an S4 object with such a slot, "argument '%s': Looking for %s, got %s" (typeNames[0], the
 * tag's print name or "NULL") for another tag, and for a null address. Evaluates no R code
 * and allocates nothing. Never returns null. */
QUORVEL_API void *R_getNativeReferenceStrict(SEXP object, const char *name,
                                             const char *const *typeNames, int count);
/* The definition of the class className that the namespace of packageName defines (its
 * binding ".__C__" followed by className), so that two packages that define a class of the
 * same name each get their own. packageName ".GlobalEnv" looks in the global environment,
 * where classes defined at top level live. Loads the namespace when it is not loaded yet
 * (R's error for an unknown package passes through). Raises "Can't find class %s" with
 * className when the namespace defines no such class; raises for a null className or
 * packageName. Evaluates R code (the namespace lookup): call it once per class, not per
 * object. The result is unprotected: glue that keeps it beyond the call preserves it, once,
 * and holds it while the package is loaded, as in
 *
 *     static SEXP point_class = NULL;
 *     if (!point_class) {
 *         point_class = R_findPackageClass("pointPtr", "mypkg");
 *         R_PreserveObject(point_class);  // released in R_unload_mypkg, if at all
 *     }
 *
 * A definition held that way is a snapshot: a later setClass() of the same name is not seen
 * by the objects made from it. */
QUORVEL_API SEXP R_findPackageClass(const char *className, const char *packageName);
/* Makes the object that R_createNativeReference makes for classDef's class: an instance of
 * classDef whose slot "ref" holds address tagged typeName, with no finalizer, but without
 * looking the class up. classDef is a class definition (from R_findPackageClass or
 * R_do_MAKE_CLASS) that the caller keeps alive; it is neither kept nor preserved here. Raises
 * for a classDef that is not an S4 object and for a null typeName; R's own error passes
 * through for a virtual class and for an S4 object that is no class definition. The address
 * is not tested. Returns unprotected. From a class prepared once with R_prepareReferenceClass,
 * R_createNativeReferenceFromPrepared makes the same object at about half the cost. */
QUORVEL_API SEXP R_createNativeReferenceFromClass(void *address, SEXP classDef,
                                                  const char *typeName);
/* Makes the object that R_createArrayReference makes for classDef's class (slots "ref",
 * "length" holding the ndims dimensions, and "elementSize"), without looking the class up.
 * classDef as for R_createNativeReferenceFromClass; dims is not read when ndims is 0. The
 * array is neither copied nor owned. Raises as R_createNativeReferenceFromClass does, for
 * null dims with ndims above 0, and for ndims above INT_MAX.
 * Returns unprotected. */
QUORVEL_API SEXP R_createArrayReferenceFromClass(void *address, SEXP classDef, const char *typeName,
                                                 const int *dims, unsigned int ndims,
                                                 int elementSize);
/* A prepared class: classDef with what making its objects needs, made once, so that each
 * object is a copy of a ready instance instead of a new one made from the class's prototype,
 * and no symbol is looked up on each call. The result is an external pointer tagged
 * "RPreparedClass" that keeps classDef; hold it as a class definition is held (see
 * R_findPackageClass: a static, preserved once), and like one it is a snapshot. A virtual
 * class, or one whose prototype is no plain S4 object (a class with a data part), can be
 * prepared: its objects are then made as R_createNativeReferenceFromClass makes them, and
 * creation raises R's own error for a virtual class. Raises as
 * R_createNativeReferenceFromClass does for classDef. Evaluates no R code. Returns
 * unprotected. */
QUORVEL_API SEXP R_prepareReferenceClass(SEXP classDef);
/* Makes the object that R_createNativeReferenceFromClass makes for the class that prepared
 * holds (identical() to it, its attributes in the same order); the objects share the values
 * of the slots they have not set, as copies made by R do until one is modified. Raises for
 * anything but a prepared class, and for a null typeName. The address is not tested. Returns
 * unprotected. */
QUORVEL_API SEXP R_createNativeReferenceFromPrepared(void *address, SEXP prepared,
                                                     const char *typeName);
/* Makes the object that R_createArrayReferenceFromClass makes, from a prepared class. Raises
 * as R_createNativeReferenceFromPrepared does and as R_createArrayReferenceFromClass does for
 * dims and ndims. Returns unprotected. */
QUORVEL_API SEXP R_createArrayReferenceFromPrepared(void *address, SEXP prepared,
                                                    const char *typeName, const int *dims,
                                                    unsigned int ndims, int elementSize);

/* Native memory blocks and finalizers. Blocks come from malloc and are owned by nobody
 * until a finalizer that frees them is registered on their external pointer. */
/* A new uninitialised int cell as an "intPtr" reference object. No finalizer is attached: the
 * caller owns the cell. Raises "Can't find class intPtr" or the allocation message. */
QUORVEL_API SEXP R_new_int(void);
/* As R_new_int, for one long cell and the class "long_intPtr". */
QUORVEL_API SEXP R_new_long_int(void);
/* Returns a bare external pointer to a new block; the caller owns the block. */
QUORVEL_API SEXP R_duplicateArray(SEXP object, SEXP count);
/* Registers finalizer on pointer (an external pointer, or a reference object standing for its
 * slot "ref"): an external pointer whose address is an R_CFinalizer_t, or an R closure. Any
 * other finalizer, NULL included, registers nothing. Raises for a null address (before the
 * finalizer is looked at), for a first argument holding no external pointer, and for a native
 * finalizer whose address is null. Returns R NULL. */
QUORVEL_API SEXP R_RCppReference_addFinalizer(SEXP pointer, SEXP finalizer);
/* An R_CFinalizer_t: frees the block with free() and clears the pointer. */
QUORVEL_API void SimpleAllocFinalizer(SEXP pointer);

/* Array references and pointer lists. */
/* Raises an R error for a null typeName, for null dims with ndims above 0 (dims is not read
 * when ndims is 0), and for ndims above INT_MAX (a negative count converted). Neither copies
 * nor owns the array; returns unprotected. */
QUORVEL_API SEXP R_createArrayReference(void *address, const char *className, const char *typeName,
                                        const int *dims, unsigned int ndims, int elementSize);
/* The elements at positions (0-based, an integer vector) of the double array behind a
 * "doublePtr" reference, as a new double vector. Raises for a reference that fails resolution
 * and for an NA or negative position. A position past the array's end is detected only for a
 * native buffer of doubles (R_newNativeBuffer), whose length is kept with its block; any other
 * reference carries no length. */
QUORVEL_API SEXP R_getDoublePtr_els(SEXP ref, SEXP positions);
/* Writes values[i] to the element at positions[i] (0-based), in order, so a repeated position
 * keeps its last value. values must be a double vector at least as long as positions; extra
 * values are ignored. Every argument is checked before the first write. Returns ref itself. */
QUORVEL_API SEXP R_getDoublePtr_setEls(SEXP ref, SEXP positions, SEXP values);
/* The record is never freed by the library (see RPointerList above). */
QUORVEL_API SEXP R_listToRefArray(SEXP list);
/* The number of addresses in a pointer list, as a double (exact for every 32-bit count).
 * Raises what resolving ref against "RPointerList" raises, before the record is read. */
QUORVEL_API SEXP R_RPointerList_length(SEXP ref);

/* Nesting bound, type names and pointer-list ownership (additions to the interface above). */
/* The most variable references that may wrap one reference object. Every function that
 * follows slot "ref" (resolution included) raises "variable references nested too deeply
 * (more than 256 levels)" beyond it, and "a variable reference refers back to itself" for a
 * chain that reaches an object already followed. */
#define QUORVEL_MAX_NESTING 256
/* The name of an external pointer's type tag as a new character vector of length 1, in
 * constant time whatever the pointer holds: the symbol's print name, "NULL" for no tag, and
 * the R type in angle brackets ("<list>") for a tag that is not a symbol. Raises for
 * anything but an external pointer. Returns unprotected. */
QUORVEL_API SEXP R_typeNameOfPointer(SEXP pointer);
/* An R_CFinalizer_t for a pointer list made by R_listToRefArray: frees els, then the record,
 * and clears the pointer. A null address does nothing, so a second run is harmless. Writes
 * nothing, allocates nothing and raises nothing. Register it only on a pointer whose record
 * and els both come from malloc, as those of R_listToRefArray do; the library itself never
 * registers it. */
QUORVEL_API void RPointerListFinalizer(SEXP pointer);

/* Conversions between C values and R vectors. The vectors passed in must already have the
 * R type named; none is type-checked. */
/* Element 0 of an integer vector, which must have at least one element. */
QUORVEL_API int convertFromRToInt(SEXP x);
/* A new integer vector holding value (NA_INTEGER stays NA). Returns unprotected. */
QUORVEL_API SEXP convertIntToR(int value);
/* A new double vector holding value bit for bit, so NaN payloads and R's NA survive. Returns
 * unprotected. */
QUORVEL_API SEXP convertDoubleToR(double value);
/* unused1 and unused2 are not read; pass any pointer or 0. first..last are inclusive. */
QUORVEL_API SEXP convertDoubleArrayToR(const void *unused1, const double *array,
                                       const void *unused2, int first, int last);
/* A new character vector of one-character strings, one per char of array[first .. last]; a
 * zero char gives "". Lengths as for convertDoubleArrayToR. Returns unprotected. */
QUORVEL_API SEXP convertCharArrayToR(const void *unused1, const char *array, const void *unused2,
                                     int first, int last);
/* A null string becomes "". */
QUORVEL_API SEXP convertStringArrayToR(const char *const *strings, int count);
/* As convertStringArrayToR: a plain character vector, no attribute set; a null name becomes ""
 * rather than crashing. Returns unprotected. */
QUORVEL_API SEXP R_makeNames(const char *const *names, int count);
/* Writes the first byte of each string into dest, at most capacity bytes, no terminator. */
QUORVEL_API void convertRCharacterToCharArray(char *dest, SEXP x, int capacity);
/* Caller frees each string, then the array. Null for an empty vector. */
QUORVEL_API char **getRStringArray(SEXP x);

/* Enumeration values: an integer named by its constant and classed by its enumeration. */
/* A new integer holding value, with names = the first constant of the table whose value it is,
 * then class = enumName. A value absent from the table (every value, for an empty table)
 * raises "Unrecognized value (%d) in enumeration %s". The strings are copied. Returns
 * unprotected. */
QUORVEL_API SEXP createREnumerationValue(int value, const char *const *names, const int *values,
                                         int count, const char *enumName);

/* Lenient enumerations and flags. The tables are those of createREnumerationValue. */
/* As createREnumerationValue, but a value absent from the table (every value, for an empty
 * table) comes back with an NA name and the same class instead of raising. Copies the
 * strings; raises only when R cannot allocate. */
QUORVEL_API SEXP createREnumerationValueLenient(int value, const char *const *names,
                                                const int *values, int count, const char *enumName);
/* A bit mask as an integer classed enumName, value unchanged. Attribute "flags": the names of
 * the constants it combines, in table order (a constant is named when all its bits are set and
 * not all of them are already named; a zero constant only for a zero mask). Attribute "rest":
 * the bits that no constant names (0 when none). The names attribute joins the flags and the
 * rest (as hex) with "|", "0" for a zero mask without a zero constant. Raises only when R
 * cannot allocate. */
QUORVEL_API SEXP createRFlagsValue(int value, const char *const *names, const int *values,
                                   int count, const char *enumName);
/* The C value of x: an enumeration value or a whole number (integer, integer64, or a double
 * that is an exact int) passes as it is, known to the table or not; a single string is looked
 * up among the names. Raises for NA (an integer NA passes only when classed enumName, since
 * INT_MIN is a C value), a name not in the table, a number that is not an exact int, and
 * anything but one number or one string; enumName names the enumeration in messages. */
QUORVEL_API int convertFromRToEnumerationValue(SEXP x, const char *const *names, const int *values,
                                               int count, const char *enumName);
/* The mask of x: a number as for convertFromRToEnumerationValue, or a character vector of
 * constant names whose values are or'ed together (character(0) gives 0). Raises for NA and
 * for a name not in the table. */
QUORVEL_API int convertFromRToFlagsValue(SEXP x, const char *const *names, const int *values,
                                         int count, const char *enumName);

/* 64-bit integers, exactly, as bit64's "integer64": a double vector whose 8 bytes hold the
 * int64_t bits, classed "integer64" (making one needs no package; printing it needs bit64).
 * integer64's NA is the bit pattern of INT64_MIN. Sizes (size_t, ptrdiff_t) go to R through
 * convertSizeToR and convertSignedSizeToR below, and come back through convertFromRToUInt64
 * or convertFromRToUInt64Bits. */
/* A new integer64 of length 1; INT64_MIN comes back as integer64's NA. Returns unprotected;
 * raises only when R cannot allocate. */
QUORVEL_API SEXP convertInt64ToR(int64_t value);
/* As convertInt64ToR; raises "... does not fit in an integer64" above INT64_MAX. */
QUORVEL_API SEXP convertUInt64ToR(uint64_t value);
/* A new integer64 of n elements copied from values (INT64_MIN elements read as NA); values is
 * not read when n is 0. Raises for a negative n. Returns unprotected. */
QUORVEL_API SEXP convertInt64ArrayToR(const int64_t *values, R_xlen_t n);
/* The value of x, which must be one integer64, integer or double. Raises, never rounds: for
 * NA (of any of the three), for a double that is not a whole number, and for a double beyond
 * +-2^53 (where a double cannot tell neighbouring integers apart: pass an integer64). */
QUORVEL_API int64_t convertFromRToInt64(SEXP x);
/* As convertFromRToInt64, and raises for a negative value. Values above INT64_MAX cannot be
 * passed in (integer64 is signed). */
QUORVEL_API uint64_t convertFromRToUInt64(SEXP x);
/* The form in which generated glue hands unsigned 64-bit values to R, so that every value,
 * error codes near 2^64 included, converts back exactly: an integer64 holding the same 64
 * bits (a value above INT64_MAX reads as value - 2^64, (uint64_t)-2 as -2). 2^63 alone has
 * the bits of integer64's NA, and reads as NA. Returns unprotected. */
QUORVEL_API SEXP convertUInt64BitsToR(uint64_t value);
/* The way back: as convertFromRToUInt64, except that a negative integer64 gives its 64 bits
 * (the form convertUInt64BitsToR makes); negative integers and doubles are still refused. */
QUORVEL_API uint64_t convertFromRToUInt64Bits(SEXP x);
/* Sizes and counts (size_t and the like) as base R uses them: a double, exact up to 2^53;
 * a larger value (an error code such as (size_t)-1) as convertUInt64BitsToR gives it, so
 * that it converts back exactly. Returns unprotected. */
QUORVEL_API SEXP convertSizeToR(uint64_t value);
/* As convertSizeToR for a signed size (ssize_t, off_t): a double within +-2^53, else an
 * integer64 (INT64_MIN reads as NA). */
QUORVEL_API SEXP convertSignedSizeToR(int64_t value);

/* Strings. */
/* A new character vector of length 1: a copy of s (native encoding), NA_character_ for a
 * null s. Returns unprotected. */
QUORVEL_API SEXP convertStringToR(const char *s);
/* The text of x, one string, in the native encoding; a null pointer for NA. The pointer is
 * valid while x is protected and at most until the .Call that made it returns (it may be R's
 * own string or a translation in R_alloc memory): copy it to keep it. Never write to it.
 * Raises for anything but a character vector of length 1. */
QUORVEL_API const char *convertFromRToString(SEXP x);
/* Copies the one string of x, with its terminating zero, into dest[0 .. capacity - 1]. Raises
 * (leaving dest unchanged) when the string and its terminator need more than capacity bytes,
 * for NA, and for anything but a character vector of length 1. */
QUORVEL_API void convertRStringToCharField(char *dest, size_t capacity, SEXP x);

/* Cells: single native values that R code reads and writes with cellValue(). */
/* A new double cell, set to 0: a one-element native buffer of class "doubleCell" tagged
 * "doublePtr", which R frees quietly when it collects it (unlike R_new_int's cells, it needs
 * no finalizer). Raises "Can't find class doubleCell" or when malloc fails. */
QUORVEL_API SEXP R_new_double(void);
/* The value of a cell: an "intPtr" cell as an integer, "long_intPtr" as an integer64,
 * "doublePtr" as a double, a pointer cell as R_pointerCellValue gives it. A native buffer of
 * the same type gives its first element (and raises when empty). Raises for a null address
 * and for any other type. */
QUORVEL_API SEXP R_cellValue(SEXP cell);
/* Writes value (one number; integer64 for exactness) into the cell, range-checked for int
 * and long (an int cell takes R's integer NA as INT_MIN, as convertFromRToInt does); a
 * pointer cell takes a reference object of its type (its address) or R NULL (null). Raises,
 * writing nothing, for a value that does not fit exactly. Returns cell. */
QUORVEL_API SEXP R_setCellValue(SEXP cell, SEXP value);
/* A pointer cell for a T ** out-parameter: an "RPointerCell" reference object owning (through
 * QuietAllocFinalizer) one void * set to null, which becomes, after the call, a reference
 * object of className tagged typeName (R_pointerCellValue). The cell owns only itself, never
 * the address stored in it. Raises when malloc fails. Returns unprotected. */
QUORVEL_API SEXP R_newPointerCell(const char *className, const char *typeName);
/* The address of the cell's void *, to pass as the T ** argument. Raises for anything but a
 * pointer cell, for a freed cell, and when typeName (null or "" skips the test) is not the
 * type the cell was made for. Valid while the cell is reachable from R. */
QUORVEL_API void **R_getPointerCell(SEXP cell, const char *typeName);
/* A new reference object of the cell's class and type holding the address now stored in the
 * cell (null included: R_isNilPointer then gives TRUE). No finalizer is attached. Also a
 * .Call entry point. */
QUORVEL_API SEXP R_pointerCellValue(SEXP cell);
/* .Call entry point of R_newPointerCell: className and typeName are single strings. */
QUORVEL_API SEXP R_new_pointer_cell(SEXP className, SEXP typeName);

/* Native buffers: blocks whose element count and size live natively beside the block (in
 * the external pointer's protected value, which R code cannot reach), so that no slot that R
 * code can assign ever bounds an access. A buffer is an instance of className tagged typeName;
 * the address is the first element. It owns its block: QuietAllocFinalizer frees it when R
 * collects the pointer. R code reads it as integer (typeName "intPtr", 4-byte elements),
 * double ("doublePtr", 8 bytes) or raw (any 1-byte elements); other buffers are for glue. */
/* A new zeroed buffer of count elements of elementSize bytes (a count of 0 still gives a
 * non-null address). Raises "Can't find class %s", for a negative count or elementSize 0, for
 * a size no allocation can hold and when malloc fails. Returns unprotected. */
QUORVEL_API SEXP R_newNativeBuffer(R_xlen_t count, size_t elementSize, const char *className,
                                   const char *typeName);
/* The first element of a buffer (never null) and, through count when not null, its element
 * count. Raises for anything that is not a buffer made by this library (a forged or copied
 * pointer included), for a type other than typeName (null or "" skips the test) and for a
 * freed or restored (null) address. */
QUORVEL_API void *R_getNativeBuffer(SEXP object, const char *typeName, R_xlen_t *count);
/* Grows or shrinks a buffer to count elements (new elements zeroed) and returns the new
 * address: addresses taken before are invalid. Raises as R_getNativeBuffer, and when the
 * memory cannot be had (the buffer is then unchanged). */
QUORVEL_API void *R_resizeNativeBuffer(SEXP object, R_xlen_t count);
/* .Call entry points for R: a new buffer holding a copy of an integer, double or raw vector
 * (tagged "intPtr", "doublePtr", "unsigned_charPtr", class "RNativeBuffer"); the element
 * count as a double; the elements at positions counted from 1 (integer or double), each
 * checked against the count before any is read; the same positions written from values of
 * the buffer's R type, exactly as many; a copy of all elements. */
QUORVEL_API SEXP R_nativeBufferFromR(SEXP values);
QUORVEL_API SEXP R_nativeBufferLength(SEXP buffer);
QUORVEL_API SEXP R_nativeBuffer_els(SEXP buffer, SEXP positions);
QUORVEL_API SEXP R_nativeBuffer_setEls(SEXP buffer, SEXP positions, SEXP values);
QUORVEL_API SEXP R_nativeBufferToR(SEXP buffer);

/* Ownership without noise. */
/* An R_CFinalizer_t like SimpleAllocFinalizer without the line: frees the block with free()
 * and clears the pointer; a null address does nothing. Raises nothing. */
QUORVEL_API void QuietAllocFinalizer(SEXP pointer);
/* Runs destroy(address) once when R collects the external pointer of object (a reference
 * object, followed through its slot "ref", or the pointer itself), then clears the pointer;
 * destroy owns the whole release (free() included) and must not call R. At most one
 * destructor per pointer. Raises for a null address, a null destroy, a pointer that already
 * has one, and when memory runs out (nothing is then attached). */
QUORVEL_API void R_addNativeDestructor(SEXP object, void (*destroy)(void *));
/* .Call entry point: R_addNativeDestructor with destroy taken from an external pointer whose
 * address is such a routine (getNativeSymbolInfo(...)$address). Returns object. */
QUORVEL_API SEXP R_RCppReference_addDestructor(SEXP object, SEXP routine);

/* Shared native objects: one state per native object, seen by every R reference to it. A
 * native object is an address with its type tag; the state is found again for any new
 * reference to the same address and tag (a library function that gives back a pointer R
 * already holds), so that all of them share it: who ends the object (R, with an end function
 * run once when the last reference is collected, or the library), whether it was ended by
 * hand (every reference then has a null address, and R_checkNativeObject names the end),
 * the R values kept alive with it (kept in the protected value of each reference's external
 * pointer, which the state takes over), and its parent and children: a child the library
 * lends (a node of a parsed tree) ends with its parent when the parent is ended by hand, and
 * a parent R ends when it is collected waits for its children's ends first. The functions
 * take a reference object or its external pointer; the end functions must not call R. */
/* Joins object to the state of its native object, making the state when there is none.
 * Returns 1 when the state is new, 0 when another reference had it (or the address is null,
 * which has none). Raises for a pointer whose protected value holds something else, and when
 * memory runs out (nothing is then changed). */
QUORVEL_API int R_shareNativeObject(SEXP object);
/* Gives a new reference object (null address, nothing kept) a zeroed block of size bytes
 * that R owns, with a state of its own: freed when the last reference is collected, after
 * its end function (R_ownNativeObject). Returns the block. Raises when it cannot be had. */
QUORVEL_API void *R_newOwnedBlock(SEXP object, size_t size);
/* The block R owns behind object and, through size when not null, its size; null when object
 * is no reference to such a block. Raises nothing. */
QUORVEL_API void *R_ownedBlock(SEXP object, size_t *size);
/* R owns the native object of object: end runs once on its address when its last reference
 * is collected (for a block, before the block is freed), unless it is ended by hand first.
 * Replaces an end given before. Raises for a null address or end, and for an ended object. */
QUORVEL_API void R_ownNativeObject(SEXP object, void (*end)(void *));
/* After a function that ends the native object has been called by hand (how names it, as in
 * "sqlite3_finalize()"): every reference's address is cleared, the end function will not
 * run, and lent children are ended the same way. For a block R owns, only its end function
 * is dropped (the block stays readable until collected). A reference without a state has its
 * own pointer cleared. Raises nothing. */
QUORVEL_API void R_endNativeObject(SEXP object, const char *how);
/* Raises "argument '<arg>' refers to a <type> that was ended by <how>: it can no longer be
 * used" for a reference whose object was ended; returns for anything else. */
QUORVEL_API void R_checkNativeObject(SEXP object, const char *arg);
/* 1 when object's native object was ended (by hand or with its parent), else 0. */
QUORVEL_API int R_nativeObjectEnded(SEXP object);
/* Keeps value alive with the native object (not with this reference) under key, replacing
 * the value kept before under that key. Joins or makes the state. Raises for a null address
 * and when memory runs out. */
QUORVEL_API void R_keepWithNativeObject(SEXP object, const char *key, SEXP value);
/* The value kept under key, or R NULL. Allocates nothing and raises nothing (it may be asked
 * from a callback the library calls). */
QUORVEL_API SEXP R_keptWithNativeObject(SEXP object, const char *key);
/* child was given by a function of parent: when child is new to R (its only reference, no
 * parent yet) and the link makes no cycle, it keeps parent alive (kept as "parent") and
 * becomes its child; a reference R held before keeps its own relations. */
QUORVEL_API void R_setNativeParent(SEXP child, SEXP parent);
/* The reference object R holds for the native object at address of type typeName (the tag
 * of its external pointer), when it is of the class classDef defines (a class definition, a
 * class prepared by R_prepareReferenceClass, or R NULL for any class), not ended and not of a
 * counted type (R_countNativeType: its references carry the counts handed over); else R
 * NULL. Glue asks it before making a reference for an address a library gives back, so that
 * an object R already has comes back as the same reference (no new external pointer, weak
 * reference or finalizer): its owner, kept values and relations are unchanged, so that
 * R_setNativeParent leaves it as it was. Since R may be collecting a reference when it is
 * given back (its finalizer waiting to run), an object given back is ended one collection
 * later than otherwise, after the next reference made or looked up. Raises nothing but R's
 * out-of-memory error; allocates only typeName's symbol when new and the watch of such references.
 * Returns unprotected (the object is held by the caller's R values or by the run-time until the
 * caller protects it). */
QUORVEL_API SEXP R_heldNativeReference(void *address, const char *typeName, SEXP classDef);
/* Counted types: every native object of the type (tag) that R holds holds counts of R's
 * own. R takes one with retain when it first wraps the address (R_shareNativeObject), and the
 * last reference collected runs release once per count. Registering a tag again replaces its
 * functions. Raises for a null argument and when memory runs out. */
QUORVEL_API void R_countNativeType(const char *tag, void (*retain)(void *),
                                   void (*release)(void *));
/* R_shareNativeObject for an address whose function handed the caller a count of its own
 * (a constructor, a retain function): R keeps it as its count of a new state, or as one
 * count more of a state it had. Returns 1 when the state is new. */
QUORVEL_API int R_shareCountedNativeObject(SEXP object);
/* After the release function of a counted type was called by hand: one of R's counts is
 * gone; when it was R's last, every reference is ended (how names the function, as for
 * R_endNativeObject). An object of a type that is not counted is ended. Raises nothing. */
QUORVEL_API void R_releaseNativeCount(SEXP object, const char *how);
/* The counts R holds of object's native object (0 when it is not counted, or ended). */
QUORVEL_API int R_nativeObjectCounts(SEXP object);
/* Before a call that takes ownership of object's native object: a counted object takes one
 * more count when R holds only one (the call takes that one, R keeps the other). Raises for
 * a block that R allocated, which the library cannot own. Null and R NULL pass. */
QUORVEL_API void R_prepareToGiveNativeObject(SEXP object);
/* After such a call: R no longer ends the native object. A counted object gives up one of
 * R's counts (ended, as by how, when it was R's last). Any other becomes a lent child of
 * owner (a live reference; it keeps owner alive and is ended when owner is ended), or, when
 * owner is R NULL or cannot be its parent, is ended as by how. Raises only when memory runs
 * out. */
QUORVEL_API void R_giveNativeObject(SEXP object, SEXP owner, const char *how);
/* The number of states not yet freed (for tests of leaks). */
QUORVEL_API int R_liveNativeObjects(void);
/* .Call entry points for tests: the state of a reference (references, owned, ended, parent,
 * children; R NULL without one) and the number of live states. */
QUORVEL_API SEXP R_nativeObjectInfo(SEXP object);
QUORVEL_API SEXP R_liveNativeObjectCount(void);

/* Routine references and callables. */
/* The variadic part holds exactly nparams parameter type names (const char *). */
QUORVEL_API SEXP createRRoutineReference(void *address, const char *name, const char *returnType,
                                         unsigned int nparams, ...);
/* An R closure gives itself (*isRFunction = 1), an external pointer its address, null
 * included (*isRFunction = 0). A null typeName skips the tag test. Raises for a tag that is
 * not typeName's symbol and for any other value. isRFunction may be null. */
QUORVEL_API void *Rfrom_Callbable(SEXP callable, const char *typeName, int *isRFunction);
/* Never raises: null for anything but an R function or an external pointer. */
QUORVEL_API void *R_asFunctionPointer(SEXP callable, void *rFunctionRoutine);
/* The routine or R function behind a callable given from R: a "CRoutineRef" object (its
 * slot "ref" is read), the external pointer of one, or an R closure. Gives what
 * Rfrom_Callbable gives for the pointer or the closure, *isRFunction included (may be null),
 * and raises as it does for a tag that is not typeName's symbol (null typeName: no test).
 * Raises a clear error for any other value, an S4 object whose slot "ref" is no external
 * pointer included. Allocates nothing. */
QUORVEL_API void *R_fromCallable(SEXP callable, const char *typeName, int *isRFunction);

/* Safe callbacks: a C library calls the glue's trampoline, and the trampoline calls an R
 * function through a callback context. The R function runs in the caller's handler context
 * (R_UnwindProtect): the caller's calling handlers see its warnings, messages and errors
 * where they are signalled, and muffling and the caller's restarts work. A jump out of it (an
 * error on its way to an exiting handler or the top level, an interrupt, a restart) never
 * unwinds through the library's frames: it is stopped at the guard, the trampoline is told
 * to stop the library, and once the library has returned the glue continues the jump
 * (R_callbackRaise, R_finishCallback) to where R would have taken it. */
typedef struct RCallback RCallback;
/* What an evaluation through a context gives: R_CALLBACK_OK (0) for success; otherwise the
 * jump that stopped it: R_CALLBACK_ERROR for an error on its way to an exiting handler
 * (tryCatch, try), R_CALLBACK_INTERRUPT for an interrupt on its way to one, R_CALLBACK_JUMP
 * for any other jump: a restart invoked, or the top level, where an error or an interrupt
 * that no handler takes goes once R has reported it. */
enum { R_CALLBACK_OK = 0, R_CALLBACK_ERROR = 1, R_CALLBACK_INTERRUPT = 2, R_CALLBACK_JUMP = 3 };
/* A new context for function (a closure or a built-in R function); raises for anything else
 * and when memory runs out. The context comes from malloc and keeps function preserved
 * until R_releaseCallback; the caller owns it and releases it exactly once (or hands it to
 * R_callbackPointer). */
QUORVEL_API RCallback *R_newCallback(SEXP function);
/* The R function that the context keeps alive (R NULL for a null cb). Unprotected,
 * reachable while cb lives. */
QUORVEL_API SEXP R_callbackFunction(const RCallback *cb);
/* Evaluates call (protected by the caller) in the global environment, in the caller's
 * handler context, and never unwinds. Returns R_CALLBACK_OK with *value the result, which
 * stays reachable from cb until its next evaluation or its release; otherwise a failure
 * code, with *value R NULL, and the jump kept in cb to be continued. Only the first failure's
 * code and condition are kept: on a failed context nothing is evaluated and the first
 * failure's code comes back at once, so a trampoline can tell the library to stop.
 * Evaluations on one context may nest; once a nested one has failed, the outer one reports
 * the failure too, even when its R code went on and returned. value may be null. A null cb
 * evaluates nothing and gives R_CALLBACK_ERROR, with *value R NULL. */
QUORVEL_API int R_callbackEval(RCallback *cb, SEXP call, SEXP *value);
/* As R_callbackEval, but runs body(cb, data) under the same guard, so that building the call
 * and converting its result may allocate and raise too: an R error that body raises stops
 * the evaluation as any other. *value is what body returns. body must not throw a C++
 * exception. A null cb runs nothing, as for R_callbackEval. */
QUORVEL_API int R_callbackRun(RCallback *cb, SEXP (*body)(RCallback *cb, void *data), void *data,
                              SEXP *value);
/* The code of the first failure on cb, or R_CALLBACK_OK (0), also for a null cb. */
QUORVEL_API int R_callbackFailed(const RCallback *cb);
/* The condition that the first failure's jump carried to an exiting handler, or R NULL: for
 * an error raised from C (the handler makes its condition), for another jump and for a null
 * cb. Unprotected, reachable while cb lives. */
QUORVEL_API SEXP R_callbackCondition(const RCallback *cb);
/* Once the library has returned, continues the last jump stopped on cb (R_ContinueUnwind), to
 * where R would have taken it: the caller's handler gets the very condition signalled. A jump
 * is continued once; call this before the glue's call returns to R, since a jump's target may
 * be gone afterwards. A failure whose jump is gone (continued already, or stopped in a nested
 * call that went on) is raised as its condition when it carried an error condition, and
 * otherwise as an R error that says the library was stopped. Returns when nothing failed, and
 * for a null cb. Does not release cb, so use it on a context that an R object owns;
 * otherwise R_finishCallback releases, then raises. */
QUORVEL_API void R_callbackRaise(RCallback *cb);
/* Releases the function and frees cb, and takes cb off the current-context stack if it is
 * there; a jump still kept in cb is dropped. Null does nothing, and so does a second call for
 * a context already released (it is no longer among the live ones), unless malloc has handed
 * its address to a new context since. Ignored while an evaluation on cb is in progress.
 * Never raises. */
QUORVEL_API void R_releaseCallback(RCallback *cb);
/* The one-shot ending: takes cb off the current-context stack, releases it, then raises what
 * stopped it (as R_callbackRaise). Returns when nothing failed; cb is gone either way. */
QUORVEL_API void R_finishCallback(RCallback *cb);
/* For contexts that a library keeps beyond one call: an external pointer, tagged
 * "RCallback", that owns cb and releases it when R collects it. Keep it reachable for as
 * long as the library may call back. A later R_releaseCallback clears its address. A second
 * call gives the same pointer. Raises for a null cb, and otherwise only when R runs out of
 * memory (cb is then lost). Returns unprotected. */
QUORVEL_API SEXP R_callbackPointer(RCallback *cb);
/* The context that an external pointer from R_callbackPointer owns; raises for anything else
 * and for one whose context was released. */
QUORVEL_API RCallback *R_callbackFromPointer(SEXP pointer);
/* The number of contexts made and not yet released, for tests and leak checks. */
QUORVEL_API int R_liveCallbacks(void);
/* A mark of the jumps stopped so far, on any context: take it before calling the library.
 * Never raises. */
QUORVEL_API unsigned long R_callbackMark(void);
/* Once the library has returned: continues the first jump stopped since mark on any live
 * context (a callback that an earlier call registered and this call reached included) and
 * drops the later ones; returns when none was stopped. Glue of a library that keeps callbacks
 * calls it after every call into the library, since any call may reach a kept callback. */
QUORVEL_API void R_callbackRaiseSince(unsigned long mark);

/* Current-context stack: for callbacks whose C signature carries no user data (qsort's
 * comparator), push the context before calling the library, read the top in the trampoline,
 * pop it after. Contexts nest: a callback that calls the library again pushes its own. */
QUORVEL_API void R_pushCallback(RCallback *cb);
/* Takes cb off the stack, wherever it stands (normally the top); does nothing when it is not
 * there. Pushing a context that is already on the stack does nothing either. Never raises. */
QUORVEL_API void R_popCallback(RCallback *cb);
/* The context on top of the stack, or null. Never raises. */
QUORVEL_API RCallback *R_currentCallback(void);

/* Calls in progress on a handle: a callback the library keeps with a handle (a handler set by
 * set_handler(parser, f), with no user data) and calls during a later call that takes that
 * handle finds the context kept with the handle. Glue enters before the library call (handle
 * is an argument of the .Call, so protected) and leaves right after it; between the two
 * nothing may raise. The stack grows with the depth of calls re-entering the library; were
 * memory to run out, deeper calls still run but their kept callbacks find no context.
 * None of these raises or allocates R memory (R_handleCallback runs inside the library). */
QUORVEL_API void R_enterHandleCall(SEXP handle);
/* Ends the innermost call on a handle: the context that failed during it, or null. */
QUORVEL_API RCallback *R_leaveHandleCall(void);
/* The context kept under key with the innermost handle of a call in progress that has one
 * (its level through level, when not null), or null. */
QUORVEL_API RCallback *R_handleCallback(const char *key, int *level);
/* Records cb as the context that failed during the call at level (the first one only). */
QUORVEL_API void R_handleCallFailed(int level, RCallback *cb);
/* .Call entry point for tests: the number of calls on a handle in progress. */
QUORVEL_API SEXP R_handleCallDepth(void);

/* Classed errors with C linkage: the condition is a list of "message", "call" (R NULL) and
 * the name/value pairs (const char *name, SEXP value, ..., ended by the first null pointer
 * wherever it stands, as for raiseErrorWithValues), of the classes given, then "error" and
 * "condition". It is raised through base R's stop(), so these never return. Values are not
 * protected here: keep them protected until the call. classes may be null when nclasses is
 * 0, and a null class name among them is skipped; a null message is taken as "". */
NORET QUORVEL_API void R_raiseCondition(const char *const *classes, int nclasses,
                                        const char *message, ...);
/* R_raiseCondition with the one class className. */
NORET QUORVEL_API void R_raiseErrorWithValues(const char *className, const char *message, ...);

/* Derived classes: the method list that R_getMethods gives for the RDerivedClass instance at
 * ref's address (R NULL for a null pointer). The address is not type-tested: it must be an
 * instance's RDerivedClass part. */
/* Resolves ref (no type test; a null address raises) to an RDerivedClass instance and returns
 * what its R_getMethods gives, through the vtable, so an override decides. A null pointer
 * comes back as R NULL. The address must be that of an instance's RDerivedClass part: it is
 * used as one without any check. Raises the errors of R_getNativeReference. */
QUORVEL_API SEXP R_getDerivedClassMethods(SEXP ref);

/* Protected mark: the attribute "C++Protected" set to TRUE. The symbol is null until
 * RDerivedClass_init has run, then preserved for the library's lifetime. */
/* Null until RDerivedClass_init first runs; then the symbol "C++Protected", unless glue stored
 * a symbol of its own here before that, which is then used as it is. */
QUORVEL_API extern SEXP Protected_Indicator_Attribute;
/* Interns and preserves the attribute's symbol once. The preservation is never released: the
 * global holds the symbol for as long as the library is loaded. Cannot raise. */
QUORVEL_API void RDerivedClass_init(void);
/* 1 when the object's "C++Protected" attribute is a logical vector whose first element is
 * TRUE; 0 for anything else (absent, FALSE, NA, empty, another type). Never raises. */
QUORVEL_API int RDerivedClass_isProtectedNativeObject(SEXP object);
/* .Call entry: TRUE or FALSE (never NA) for RDerivedClass_isProtectedNativeObject. */
QUORVEL_API SEXP R_isProtectedNativeObject(SEXP object);

#ifdef __cplusplus
} /* extern "C" */

/* Protected mark (C++ linkage): marks the object itself and returns it. */
/* Marks the object itself (no copy) with "C++Protected" = TRUE and returns it. An object that
 * cannot carry attributes, R NULL among them, raises R's own error from Rf_setAttrib. */
QUORVEL_API SEXP R_make_protected_callable(SEXP object);

/* Classed error conditions (C++ linkage). The pairs are const char *name, SEXP value, ...,
 * ended by the first null pointer, wherever it stands; pass it as (const char *)NULL or
 * nullptr, not as a plain 0. Values are not protected here: keep them protected until the
 * call. Returns only when a "stop" defined in the global environment returns. */
/* Builds the condition and evaluates stop(condition) in the global environment. The pairs
 * (const char *name, SEXP value, ...) end at the first null pointer; values are stored as they
 * are, not copied and not protected here, so the caller keeps them protected. Does not return
 * unless a `stop` found from the global environment returns; then every protection taken here
 * is released first. */
QUORVEL_API void raiseErrorWithValues(const char *className, const char *message, ...);
/* raiseErrorWithValues with no pairs: a condition of "message" and "call" only. */
QUORVEL_API void raiseError(const char *className, const char *message);

/* Derived classes (C++ linkage): the base of C++ objects whose methods are R functions held
 * in a named R list (the method list). A lookup searches the instance's list, then the
 * derived class's fallback list. The vtable holds exactly R_getMethods, R_setMethods and
 * R_getDefaultMethods, in that order. There is no destructor: call R_setMethods(R_NilValue)
 * before deleting an instance to give its list back, and delete it through its own type.
 * While methodList is a list, the instance owns exactly one R_PreserveObject of it. */
class QUORVEL_API RDerivedClass {
  public:
    /* methods: an R list with names, R NULL or a null pointer. Preserves a list (released
     * by R_setMethods). */
    RDerivedClass(SEXP methods);

    /* A copy preserves the list once more for itself, so R_setMethods on one never frees
     * the other's list. */
    RDerivedClass(const RDerivedClass &other) : methodList(other.methodList) {
        if (methodList && methodList != R_NilValue) {
            R_PreserveObject(methodList); /* released by R_setMethods */
        }
    }
    /* Releases the list held and preserves the other's once more. Calls this class's
     * R_setMethods, not an override, so that the preservation stays balanced. */
    RDerivedClass &operator=(const RDerivedClass &other) {
        if (this != &other) {
            RDerivedClass::R_setMethods(other.methodList);
        }
        return *this;
    }

    /* methodList as stored, a null pointer included. Not protected beyond the
     * preservation. */
    virtual SEXP R_getMethods() { return methodList; }
    /* Releases the list held (a stored R NULL too, which R ignores), then stores methods and
     * preserves it when it is a list: release before preservation, so setting the list held
     * keeps one preservation. */
    virtual void R_setMethods(SEXP methods) {
        if (methodList) {
            R_ReleaseObject(methodList);
        }
        methodList = methods;
        if (methods && methods != R_NilValue) {
            R_PreserveObject(methods); /* released by the next R_setMethods */
        }
    }
    /* The derived class's fallback list, or a null pointer or R NULL for none. It belongs to
     * the derived class, which keeps it alive; this class neither preserves nor releases it. */
    virtual SEXP R_getDefaultMethods() const = 0;

    /* The element of list whose name equals name exactly (the first such), or a null pointer
     * for a miss, a list without names, R NULL or a null list (never R NULL for a miss). name
     * must not be null; a named list must be a generic vector. Allocates nothing. */
    SEXP lookupFunction(const char *name, SEXP list) const;
    /* Searches methodList (read directly, not through R_getMethods), then, only when that
     * misses, the list that R_getDefaultMethods() gives, asked for again at each call. An R
     * NULL element counts as found. */
    SEXP lookupFunction(const char *name) const;
    /* Evaluates call in the global environment; an R error in it does not return. The
     * caller protects call; the result is unprotected. */
    SEXP callMethod(SEXP call);
    /* Raises "problem when calling an R function as a method from a C++ class"; call is not
     * read. */
    [[noreturn]] void raiseRError(SEXP call);
    /* callMethod under the guard of cb (see R_callbackEval): runs in the caller's handler
     * context and never unwinds. The value of the call, unprotected but reachable from cb
     * until its next evaluation; a null pointer when the call jumped or cb had failed before
     * (the jump is kept in cb, to be continued with R_callbackRaise or R_finishCallback once
     * no library frame is left), or cb is null. */
    SEXP callMethodGuarded(SEXP call, RCallback *cb);
    /* Stores 0 through count when it is not null and returns a null array of names: the base
     * class reports no method names. */
    static const char **getMethodNames(int *count);
    /* A new character vector of length 0 at each call, unprotected. */
    SEXP R_GetMethodInfo();

  protected:
    SEXP methodList;
};
#endif /* __cplusplus */

#endif /* QUORVEL_H */
