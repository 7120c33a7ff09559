# derivedClassMethods() on Quorvel's own reference objects, which never hold a C++ object with
# R methods: a clear error instead of a call through an address that is not one. Run in a
# child, where a regression crashes only the child.

test_that("derivedClassMethods() refuses Quorvel's own reference objects", {
  cases <- c(
    "newInt()" = "addFinalizer(newInt())",
    "newLongInt()" = "addFinalizer(newLongInt())",
    "a pointer list" = "pointerList(list(cell), finalize = TRUE)",
    "an array reference" = "fx('fx_arr_create', 0L, 'RArrayReference', 'doublePtr', 2L, 8L)",
    "a routine reference" = "fx('fx_routine_ref', 'cos', 'double', 'double', FALSE)",
    "a variable reference to a cell" = "new('VariableReference', ref = cell)",
    "a copy of a cell in a class of the glue" =
      "new('glueCell', ref = addFinalizer(duplicateArray(cell, 4)))"
  )
  res <- run_child(c(
    "setClass('glueCell', contains = 'RNativeReference')",
    "setClass('FixtureDerivedPtr', contains = 'RNativeReference')",
    "cell <- addFinalizer(newInt())",
    sprintf("cat(tryCatch({derivedClassMethods(%s); 'no error'}, error = conditionMessage), '\\n')",
            cases),
    # The glue's own objects still reach their instance.
    "d <- fx('fx_dc_new', list(a = 1), NULL)",
    "cat(identical(derivedClassMethods(d), list(a = 1)), '\\n')",
    "invisible(fx('fx_dc_delete', d, TRUE))"))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  own <- c("intPtr", "long_intPtr", "RPointerList", "RArrayReference", "CRoutine", "intPtr",
           "intPtr")
  shown <- c("intPtr", "long_intPtr", "RPointerList", "RArrayReference", "CRoutineRef",
             "VariableReference", "glueCell")
  expect_identical(res$stdout, c(
    sprintf(paste("'x' must be a reference to a C++ object with R methods, not an object of",
                  "class %s: Quorvel's %s references hold no such object "), shown, own),
    "TRUE "))
})
