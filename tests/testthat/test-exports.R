# Quorvel.so exports the interface and nothing else: the dynamic symbol table, read with
# nm, is compared with the expected names (C names plain, C++ names demangled).

expected_exports <- list(
  "reference objects" = c(
    "R_createNativeReference", "R_make_var_reference", "R_getNativeReference",
    "getVariableReference", "R_isVariableReference", "IS_S4_INSTANCE", "R_isNativeNull",
    "R_isNilPointer", "R_addressOfPointer"),
  "fast references" = c(
    "R_getNativeReferenceFast", "R_findPackageClass", "R_createNativeReferenceFromClass",
    "R_createArrayReferenceFromClass", "R_prepareReferenceClass",
    "R_createNativeReferenceFromPrepared", "R_createArrayReferenceFromPrepared"),
  "strict references" = "R_getNativeReferenceStrict",
  "native memory" = c(
    "R_new_int", "R_new_long_int", "R_duplicateArray", "R_RCppReference_addFinalizer",
    "SimpleAllocFinalizer"),
  "arrays and pointer lists" = c(
    "R_createArrayReference", "R_getDoublePtr_els", "R_getDoublePtr_setEls",
    "R_listToRefArray", "R_RPointerList_length"),
  "type names and pointer-list ownership" = c("R_typeNameOfPointer", "RPointerListFinalizer"),
  "conversions" = c(
    "convertFromRToInt", "convertIntToR", "convertDoubleToR", "convertDoubleArrayToR",
    "convertCharArrayToR", "convertStringArrayToR", "R_makeNames",
    "convertRCharacterToCharArray", "getRStringArray"),
  "enumerations" = "createREnumerationValue",
  "lenient enumerations and flags" = c(
    "createREnumerationValueLenient", "createRFlagsValue", "convertFromRToEnumerationValue",
    "convertFromRToFlagsValue"),
  "64-bit integers" = c(
    "convertInt64ToR", "convertUInt64ToR", "convertInt64ArrayToR", "convertFromRToInt64",
    "convertFromRToUInt64", "convertUInt64BitsToR", "convertFromRToUInt64Bits",
    "convertSizeToR", "convertSignedSizeToR"),
  "strings" = c("convertStringToR", "convertFromRToString", "convertRStringToCharField"),
  "cells" = c("R_new_double", "R_cellValue", "R_setCellValue", "R_newPointerCell",
              "R_getPointerCell", "R_pointerCellValue", "R_new_pointer_cell"),
  "native buffers" = c(
    "R_newNativeBuffer", "R_getNativeBuffer", "R_resizeNativeBuffer", "R_nativeBufferFromR",
    "R_nativeBufferLength", "R_nativeBuffer_els", "R_nativeBuffer_setEls", "R_nativeBufferToR"),
  "ownership" = c("QuietAllocFinalizer", "R_addNativeDestructor",
                  "R_RCppReference_addDestructor"),
  "shared native objects" = c(
    "R_shareNativeObject", "R_newOwnedBlock", "R_ownedBlock", "R_ownNativeObject",
    "R_endNativeObject", "R_checkNativeObject", "R_nativeObjectEnded",
    "R_keepWithNativeObject", "R_keptWithNativeObject", "R_setNativeParent",
    "R_countNativeType", "R_shareCountedNativeObject", "R_releaseNativeCount",
    "R_nativeObjectCounts", "R_prepareToGiveNativeObject", "R_giveNativeObject",
    "R_liveNativeObjects", "R_nativeObjectInfo", "R_liveNativeObjectCount",
    "R_heldNativeReference"),
  "calls on a handle" = c("R_enterHandleCall", "R_leaveHandleCall", "R_handleCallback",
                          "R_handleCallFailed", "R_handleCallDepth"),
  "routines and callables" = c("createRRoutineReference", "Rfrom_Callbable",
                               "R_asFunctionPointer"),
  "derived classes" = c(
    "RDerivedClass::RDerivedClass(SEXPREC*)",
    "RDerivedClass::lookupFunction(char const*, SEXPREC*) const",
    "RDerivedClass::lookupFunction(char const*) const",
    "RDerivedClass::callMethod(SEXPREC*)",
    "RDerivedClass::raiseRError(SEXPREC*)",
    "RDerivedClass::getMethodNames(int*)",
    "RDerivedClass::R_GetMethodInfo()",
    "RDerivedClass::R_getMethods()",
    "RDerivedClass::R_setMethods(SEXPREC*)",
    "vtable for RDerivedClass",
    "typeinfo for RDerivedClass",
    "typeinfo name for RDerivedClass",
    "R_getDerivedClassMethods"),
  "protected mark" = c(
    "RDerivedClass_init", "R_make_protected_callable(SEXPREC*)",
    "RDerivedClass_isProtectedNativeObject", "R_isProtectedNativeObject",
    "Protected_Indicator_Attribute"),
  "classed errors" = c("raiseErrorWithValues(char const*, char const*, ...)",
                       "raiseError(char const*, char const*)"),
  "callables from R" = "R_fromCallable",
  "safe callbacks" = c(
    "R_newCallback", "R_callbackFunction", "R_callbackEval", "R_callbackRun",
    "R_callbackFailed", "R_callbackCondition", "R_callbackRaise", "R_releaseCallback",
    "R_finishCallback", "R_callbackPointer", "R_callbackFromPointer", "R_liveCallbacks",
    "R_callbackMark", "R_callbackRaiseSince",
    "R_pushCallback", "R_popCallback", "R_currentCallback",
    "RDerivedClass::callMethodGuarded(SEXPREC*, RCallback*)"),
  "classed errors with C linkage" = c("R_raiseCondition", "R_raiseErrorWithValues")
)

# Symbols that the linker defines in every shared object.
linker_symbols <- c("_init", "_fini", "__bss_start", "_edata", "_end")

dynamic_symbols <- function(so) {
  out <- system2("nm", c("-D", "--defined-only", "-C", shQuote(so)), stdout = TRUE)
  # "address type name": the name may hold blanks (demangled signatures).
  names <- sub("^[0-9a-fA-F]*\\s+[A-Za-z]\\s+", "", out)
  # AddressSanitizer (make asan) adds an "__odr_asan." indicator beside each exported global.
  unique(setdiff(names[!startsWith(names, "__odr_asan.")], linker_symbols))
}

test_that("nm is available", {
  skip_if(!nzchar(Sys.which("nm")), "nm is not installed")
  expect_true(file.exists(quorvel_paths()$so))
})

exported <- if (nzchar(Sys.which("nm"))) dynamic_symbols(quorvel_paths()$so) else character()

for (family in names(expected_exports)) {
  local({
    names <- expected_exports[[family]]
    test_that(paste("Quorvel.so exports the", family), {
      skip_if(!nzchar(Sys.which("nm")), "nm is not installed")
      expect_identical(setdiff(names, exported), character())
    })
  })
}

test_that("Quorvel.so exports nothing else", {
  skip_if(!nzchar(Sys.which("nm")), "nm is not installed")
  expect_identical(setdiff(exported, unlist(expected_exports)), character())
})
