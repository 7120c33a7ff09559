# GC safety and protection balance, through the glue fixture. Strings that the functions
# turn into R strings are built in C, never seen by R before, so that Rf_mkChar allocates
# while the vector being filled is still only reachable from the native frame; the collector
# then runs at every allocation (gctorture), so an object left unprotected is collected while
# still in use. Protection balance is read from the protection stack itself, inside one .Call.

setClass("balancePtr", contains = "RNativeReference", where = globalenv())
setClass("balanceArray", contains = "RArrayReference", where = globalenv())
setClass("doublePtr", contains = "RNativeReference", where = globalenv())
setClass("FixtureDerivedPtr", contains = "RNativeReference", where = globalenv())

# Runs expr with the collector at every allocation, up to the first condition it signals, so
# that testthat's handlers of a failure run as usual.
tortured <- function(expr) {
  old <- gctorture(TRUE)
  on.exit(gctorture(old))
  withCallingHandlers(expr, condition = function(cnd) gctorture(FALSE))
}

fresh_counter <- new.env()
fresh_counter$n <- 0L
# A stem no earlier call has used, width characters long; the strings the fixture derives
# from it are new to R. A collected vector's cell is only reused, so that the fault shows,
# by an object of its own size: the strings are given the size of the vector they fill
# (R rounds small vectors up to 8, 16, 32, 64 or 128 bytes).
fresh_stem <- function(what, width) {
  fresh_counter$n <- fresh_counter$n + 1L
  stem <- sprintf("%s_%d_", what, fresh_counter$n)
  paste0(stem, paste(sample(letters, width - nchar(stem), replace = TRUE), collapse = ""))
}
fresh <- function(stem, n) paste0(stem, "-", seq_len(n) - 1L)

test_that("character vectors of fresh C strings survive a collection at every allocation", {
  for (what in c("strings", "names")) {
    stem <- fresh_stem(what, 48)  # 8 strings, 64 bytes of pointers; strings of 51 bytes
    got <- tortured(fx("fx_fresh", what, stem, 8L))
    expect_identical(got, fresh(stem, 8L), label = what)
  }
})

test_that("one-character strings of every byte survive the collector and stale stack bytes", {
  # Bytes that R code rarely holds as one-character strings, so that most are made anew; the
  # fixture fills the stack with non-zero bytes first, so each string must be terminated.
  bytes <- as.raw(c(1:31, 127:255))
  got <- tortured(fx("fx_fresh_chars", bytes))
  expect_identical(got, vapply(bytes, rawToChar, "", USE.NAMES = FALSE))
})

test_that("an enumeration value with a fresh constant and class survives the collector", {
  stem <- fresh_stem("enum", 20)
  got <- tortured(fx("fx_fresh", "enum", stem, 6L))
  s <- fresh(stem, 6L)
  expect_identical(unclass(got), setNames(40L, s[5]))
  expect_identical(class(got), s[6])
})

test_that("references tagged with a fresh type name survive the collector", {
  for (what in c("reference", "array", "prepared")) {
    stem <- fresh_stem(what, 20)
    x <- tortured(fx("fx_fresh", what, stem, 2L))
    got <- c(typeof(x), class(x), typeof(x@ref), fx("fx_mem_tag", x@ref))
    expect_identical(got,
                     c("S4", if (what == "array") "balanceArray" else "balancePtr",
                       "externalptr", paste0(stem, "-1")), label = what)
  }
})

test_that("a routine reference with fresh names and types survives the collector", {
  stem <- fresh_stem("routine", 20)  # 3 parameter types, 24 bytes; strings of 23
  got <- tortured(fx("fx_fresh", "routine", stem, 5L))
  s <- fresh(stem, 5L)
  expect_identical(list(got@name, got@returnType, got@numParameters, got@parameterTypes),
                   list(s[1], s[2], 3L, s[3:5]))
})

test_that("a condition with a fresh class, message and value names survives the collector", {
  stem <- fresh_stem("condition", 20)  # 4 names, 32 bytes; strings of 23
  cnd <- tortured(tryCatch(fx("fx_fresh", "condition", stem, 5L), condition = identity))
  s <- fresh(stem, 5L)
  expect_identical(class(cnd), c(s[1], "error", "condition"))
  expect_identical(unclass(cnd), setNames(list(s[2], NULL, 2L, s[5]),
                                          c("message", "call", s[3], s[4])))
})

# Arguments for each balance case, made afresh for each test.
balance_args <- function() {
  cell <- addFinalizer(newInt())
  doubles <- addFinalizer(fx("fx_arr_doubles", as.double(1:8)))
  plist <- pointerList(list(cell, doubles))
  derived_obj <- fx("fx_dc_new", list(run = function() 1), NULL)
  list(
    "leaky probe" = list(),
    R_createNativeReference = list("balancePtr", "balancePtr"),
    R_make_var_reference = list("balancePtr"),
    R_getNativeReference = list(cell, "intPtr"),
    getVariableReference = list(fx("fx_create_ref", 0L, "balancePtr", "intRef"), "int"),
    R_getNativeReferenceFast = list(cell, "intPtr"),
    R_findPackageClass = list("intPtr", "Quorvel"),
    R_createNativeReferenceFromClass = list(getClass("balancePtr"), "balancePtr"),
    R_createArrayReferenceFromClass = list(getClass("balanceArray")),
    R_prepareReferenceClass = list(getClass("balancePtr")),
    R_createNativeReferenceFromPrepared = list(fx("fx_prepare_class", getClass("balancePtr")),
                                               "balancePtr"),
    R_createArrayReferenceFromPrepared = list(fx("fx_prepare_class", getClass("balanceArray"))),
    R_typeNameOfPointer = list(cell@ref),
    R_isVariableReference = list(cell),
    IS_S4_INSTANCE = list(cell, "intPtr"),
    R_isNativeNull = list(cell@ref),
    R_isNilPointer = list(cell),
    R_addressOfPointer = list(cell@ref),
    R_new_int = list(),
    R_new_long_int = list(),
    R_duplicateArray = list(doubles, 16),
    R_RCppReference_addFinalizer = list(cell@ref, function(p) NULL),
    R_createArrayReference = list("balanceArray"),
    R_getDoublePtr_els = list(doubles, 0:3),
    R_getDoublePtr_setEls = list(doubles, 0:1, c(5, 6)),
    R_listToRefArray = list(list(cell, doubles, cell)),
    R_RPointerList_length = list(plist),
    convertIntToR = list(),
    convertDoubleToR = list(),
    convertDoubleArrayToR = list(),
    convertCharArrayToR = list(),
    convertStringArrayToR = list(),
    R_makeNames = list(),
    getRStringArray = list(c("a", "bc", "def")),
    createREnumerationValue = list(),
    createRRoutineReference = list(),
    Rfrom_Callbable = list(function() 1),
    R_getDerivedClassMethods = list(derived_obj),
    "RDerivedClass members" = list(list(run = function() 1)),
    R_make_protected_callable = list(function() 1),
    RDerivedClass_isProtectedNativeObject = list(cell),
    R_isProtectedNativeObject = list(cell),
    raiseErrorWithValues = list(42L),
    R_new_double = list(),
    R_cellValue = list(newDouble()),
    R_setCellValue = list(newDouble(), 2.5),
    R_new_pointer_cell = list("balancePtr", "balancePtr"),
    R_pointerCellValue = list(pointerCell("balancePtr")),
    R_nativeBufferFromR = list(c(1.5, 2.5)),
    R_nativeBufferLength = list(nativeBuffer(1:3)),
    R_nativeBuffer_els = list(nativeBuffer(1:3), c(3, 1)),
    R_nativeBuffer_setEls = list(nativeBuffer(1:3), 1:2, 5:6),
    R_nativeBufferToR = list(nativeBuffer(as.raw(1:3))),
    R_RCppReference_addDestructor = list(getNativeSymbolInfo("fx_counting_destroy",
                                                             fixture_dll())$address),
    "values glue" = list(fx("fx_i64_to_r", "9007199254740993"), "TWO")
  )
}

test_that("the balance cases cover every case of the fixture and every entry point", {
  expect_setequal(names(balance_args()), fx("fx_balance_cases"))
  expect_identical(setdiff(c(Quorvel:::.entry_points, Quorvel:::.added_entry_points),
                           names(balance_args())), character())
})

test_that("the protection measure sees a leak of one per call", {
  expect_identical(fx("fx_balance", "leaky probe", list(), 5L), 5L)
})

test_that("every entry point and glue-facing function balances its protections", {
  args <- balance_args()
  # raiseErrorWithValues returns only when the `stop` it finds returns.
  assign("stop", function(cnd) NULL, envir = globalenv())
  on.exit(rm("stop", envir = globalenv()))
  for (name in setdiff(names(args), "leaky probe")) {
    expect_identical(fx("fx_balance", name, args[[name]], 3L), 0L, label = name)
  }
})
