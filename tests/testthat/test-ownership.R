# Ownership without noise: the quiet finalizer, and native destructors that glue (or R code,
# through addDestructor()) attaches, run once when R collects the pointer. Finalizers are
# observed in child processes that call gc().

block <- function(n = 8L) fx("fx_mem_block", as.raw(seq_len(n)), "intPtr", "intPtr", NULL)

test_that("QuietAllocFinalizer frees and clears without a line, and a second run does nothing", {
  out <- run_child(c(
    "x <- fx('fx_mem_block', as.raw(1:8), 'intPtr', 'intPtr', NULL)",
    "p <- x@ref",
    "invisible(fx('fx_quiet_finalize', p)); cat(isNativeNull(p), '\\n')",
    "invisible(fx('fx_quiet_finalize', p)); invisible(fx('fx_quiet_finalize', NULL))",
    "for (k in 1:1000) y <- addFinalizer(newInt(), quiet = TRUE)",
    "rm(x, y); invisible(gc()); cat('done\\n')"))
  expect_identical(out$status, 0L)
  expect_identical(out$stdout, c("TRUE ", "done"))
  expect_identical(out$stderr, character())
})

test_that("the default finalizer still writes its line; quiet = TRUE does not", {
  out <- run_child(c(
    "x <- addFinalizer(newInt()); y <- addFinalizer(newInt(), quiet = TRUE)",
    "rm(x, y); invisible(gc())"))
  expect_identical(out$status, 0L)
  expect_length(grep("^Finalizing 0x", out$stderr), 1L)
  expect_length(out$stderr, 1L)
})

test_that("a native destructor runs once per pointer, on its address, when R collects it", {
  out <- run_child(c(
    "keep <- fx('fx_add_destructor', fx('fx_mem_block', as.raw(1:8), 'intPtr', 'intPtr', NULL))",
    "block <- function() fx('fx_mem_block', as.raw(1:8), 'intPtr', 'intPtr', NULL)",
    "for (k in 1:500) fx('fx_add_destructor', block())",
    "invisible(gc()); invisible(gc()); cat(fx('fx_destroyed'), isNilPointer(keep), '\\n')",
    "rm(keep); invisible(gc()); invisible(gc()); cat(fx('fx_destroyed'), '\\n')"))
  expect_identical(out$status, 0L)
  # The object still held is left alone until it is dropped.
  expect_identical(out$stdout, c("500 FALSE ", "501 "))
  expect_identical(out$stderr, character())
})

test_that("addDestructor() attaches a routine from R", {
  out <- run_child(c(
    "routine <- getNativeSymbolInfo('fx_counting_destroy', fixture)$address",
    "x <- fx('fx_mem_block', as.raw(1:8), 'intPtr', 'intPtr', NULL)",
    "stopifnot(identical(addDestructor(x, routine), x))",
    "rm(x); invisible(gc()); invisible(gc()); cat(fx('fx_destroyed'), '\\n')"))
  expect_identical(out$status, 0L)
  expect_identical(out$stdout, "1 ")
})

test_that("a destructor is refused for a null address, a null routine and a second time", {
  x <- block()
  addFinalizer(x, quiet = TRUE)
  null_ref <- unserialize(serialize(x, NULL))
  expect_error(fx("fx_add_destructor", null_ref),
               "attempting to add a destructor to a NULL pointer", fixed = TRUE)
  expect_error(fx("fx_add_null_destructor", x), "the native destructor is a null routine",
               fixed = TRUE)
  y <- fx("fx_add_destructor", block())
  expect_error(fx("fx_add_destructor", y), "the pointer has a native destructor already",
               fixed = TRUE)
  expect_error(fx("fx_add_destructor", 1L),
               paste("the object to destroy must be a reference object or an external pointer,",
                     "not an object of type integer"), fixed = TRUE)
})

test_that("addDestructor() checks its arguments", {
  x <- addFinalizer(block(), quiet = TRUE)
  expect_error(addDestructor(x, "free"),
               paste("'routine' must be an external pointer to a native routine, not an object",
                     "of type character"),
               fixed = TRUE)
  expect_error(addDestructor(x, new("externalptr")),
               "'routine' is an external pointer whose address is NULL", fixed = TRUE)
  expect_error(addDestructor(1, new("externalptr")),
               "'x' must be a reference object or an external pointer", fixed = TRUE)
  expect_error(.Call(Quorvel:::R_RCppReference_addDestructor, x, 1L),
               paste("the native destructor must be an external pointer to a routine, not an",
                     "object of type integer"),
               fixed = TRUE)
})

test_that("addFinalizer() wants TRUE or FALSE for quiet", {
  for (bad in list(NA, "yes", c(TRUE, FALSE), NULL)) {
    expect_error(addFinalizer(newInt(), quiet = bad), "'quiet' must be TRUE or FALSE",
                 fixed = TRUE)
  }
})
