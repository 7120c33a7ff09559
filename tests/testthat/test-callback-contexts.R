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

test_that("an R function that releases its own context while evaluated does not free it", {
  live <- fx("fx_cb_live")
  r <- fx("fx_cbctx_self_release", function(p) {
    fx("fx_cb_pointer_release", p)
    "still here"
  })
  # The release waited: the evaluation's value and status reached the trampoline, and the
  # context was still live when they did.
  expect_identical(r, list(0L, "still here", 1L))
  invisible(gc())
  expect_identical(fx("fx_cb_live"), live)
})

test_that("a context released while on the current-context stack is never current", {
  live <- fx("fx_cb_live")
  expect_identical(fx("fx_cbctx_release_on_stack", function(i) i), rep(TRUE, 4))
  expect_identical(fx("fx_cb_live"), live)
  expect_null(fx("fx_cb_current_function"))
})

test_that("a failed context finished under GC torture raises its own condition", {
  # The condition exists only in the callback and in its context; on.exit code on the way to
  # the handler allocates while the jump continues.
  f <- function(i) {
    if (i == 2L) {
      stop(structure(class = c("tornError", "error", "condition"),
                     list(message = paste("torn", i), call = NULL)))
    }
    i
  }
  wrapper <- function() {
    on.exit(junk <- lapply(1:20, function(k) list(k, as.character(k))))
    fx("fx_cb_each", f, 4L, "data", TRUE)
  }
  # The jump continued; and, where it is gone (stopped in a nested evaluation that its outer
  # one outlived), the condition raised from the context alone.
  nested <- function(i) if (i == 2L) f(i) else fx("fx_cb_same_again", 2L) + 1L
  runs <- list(wrapper, function() fx("fx_cb_nested_same", nested, TRUE))
  for (run_it in runs) {
    gctorture(TRUE)
    e <- tryCatch(run_it(), error = function(e) e)
    gctorture(FALSE)
    expect_identical(class(e), c("tornError", "error", "condition"))
    expect_identical(conditionMessage(e), "torn 2")
  }
  expect_identical(fx("fx_cb_live"), 0L)
})

test_that("nested R overrides leave the count of live contexts where it started", {
  live <- fx("fx_cb_live")
  visit <- function(depth) {
    if (depth == 0L) return(0L)
    stopifnot(fx("fx_cb_live") > live)
    fx("fx_cbctx_nested", list(visit = visit), depth - 1L) + 1L
  }
  expect_identical(fx("fx_cbctx_nested", list(visit = visit), 5L), 5L)
  expect_identical(fx("fx_cb_live"), live)
  # The innermost override fails: every level ends, the caller gets the condition, and no
  # context is left live.
  failing <- function(depth) {
    if (depth == 0L) stop("deepest")
    fx("fx_cbctx_nested", list(visit = failing), depth - 1L) + 1L
  }
  e <- tryCatch(fx("fx_cbctx_nested", list(visit = failing), 5L), error = function(e) e)
  expect_identical(conditionMessage(e), "deepest")
  invisible(gc())
  expect_identical(fx("fx_cb_live"), live)
})

test_that("a C stack overflow in deep re-entry is an error the caller catches", {
  skip_on_cran()
  # Thousands of nested levels, each collected at every allocation, take many minutes: the
  # plain run and the memory checkers cover this path.
  skip_if(gctorture_on(), "too deep to torture")
  out <- run_child(c(
    "options(expressions = 500000)",
    "f <- function(i) fx('fx_cb_each', f, 1L, 'data', TRUE)",
    "e <- tryCatch(fx('fx_cb_each', f, 1L, 'data', TRUE), error = function(e) e)",
    "cat(inherits(e, 'error'), grepl('stack', conditionMessage(e)), fx('fx_cb_live'), '\\n')",
    "counts <- fx('fx_cb_library_counts')",
    "cat(counts[1] == counts[2], counts[1] > 100, '\\n')"
  ))
  expect_identical(out$status, 0L)
  expect_identical(out$stdout, c("TRUE TRUE 0 ", "TRUE TRUE "))
})
