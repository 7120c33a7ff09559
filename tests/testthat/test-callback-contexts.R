# A null callback context, as a trampoline gets from R_currentCallback() when no context was
# pushed: the readers give "nothing failed, no condition", evaluations evaluate nothing and
# tell the trampoline to stop, and none of it crashes. Run in a child, where a crash shows.

test_that("every context function takes a null context without a crash", {
  res <- run_child(c(
    "hit <- FALSE",
    "r <- fx('fx_cbnull_readers', quote(hit <<- TRUE))",
    "dput(r)",
    "cat(hit, '\\n', sep = '')",
    "cat(tryCatch(fx('fx_cbnull_pointer'), error = conditionMessage), '\\n', sep = '')"
  ))
  expect_identical(res$status, 0L)
  expect_identical(res$stdout, c(
    "list(1L, NULL, 1L, NULL, 0L, NULL, NULL, TRUE)",
    "FALSE",
    "a callback pointer needs a callback context, not a null pointer"
  ))
})
