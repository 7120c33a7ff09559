# The lines that the library writes to the C library's standard error stream, seen when that
# stream is fully buffered: a line that is not flushed stays in the buffer, and a process that
# ends without the C library's exit (a crash, _exit) loses it.

test_that("the Finalizing line is flushed as the finalizer runs", {
  file <- tempfile()
  on.exit(unlink(file))
  res <- run_child(c(
    "stopifnot(fx('fx_stderr_fully_buffered'))",
    "x <- addFinalizer(newInt())",
    sprintf("writeLines(addressOf(x), %s)", deparse(file)),
    "rm(x); invisible(gc())",
    "fx('fx_exit_now', 3L)"
  ))
  expect_identical(res$status, 3L)
  expect_identical(grep("^Finalizing ", res$stderr, value = TRUE),
                   paste("Finalizing", readLines(file)))
})
