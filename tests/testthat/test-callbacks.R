# Safe callbacks through the glue fixture, which plays a C library that calls a trampoline
# with user data ("data"), one without ("current", and "eval" with a prebuilt call), and
# counts the frames of its own that were left normally.

# An R function that counts its calls in calls$n and fails at its third call with action.
calls <- new.env()
failing_at_3 <- function(action) {
  force(action)
  function(i) {
    calls$n <- calls$n + 1L
    if (i == 3L) action() else i
  }
}
run <- function(f, n = 5L, mode = "data", finish = FALSE) {
  calls$n <- 0L
  fx("fx_cb_each", f, n, mode, finish)
}
library_counts <- function() fx("fx_cb_library_counts")

custom_error <- function() {
  stop(structure(class = c("customError", "error", "condition"),
                 list(message = "custom", call = quote(f(x)), code = 7L)))
}

# The caller's handlers around a run: an exiting handler for errors and interrupts, and a
# restart "outside", each of which gives what reached it.
caught <- function(expr) {
  withRestarts(tryCatch(expr, error = function(e) list(caught = e),
                        interrupt = function(e) list(caught = e)),
               outside = function() list(caught = "restart"))
}

# description, action at the third call, modes, failure code name, class of what the
# caller's handler receives.
failure_cases <- list(
  list("an R error", function() stop("boom"), c("data", "current", "eval"), "error",
       "simpleError"),
  list("an error raised in C", function() sqrt("a"), c("data", "current", "eval"), "error",
       "simpleError"),
  list("a classed error", custom_error, c("data", "eval"), "error", "customError"),
  list("a warning turned into an error",
       function() { op <- options(warn = 2); on.exit(options(op)); warning("w") },
       c("data", "current"), "error", "simpleError"),
  list("a result the trampoline cannot convert", function() "x", c("data", "current"),
       "error", "simpleError"),
  list("a restart of the caller's", function() invokeRestart("outside"), c("data", "current"),
       "jump", "character"),
  list("an interrupt", function() fx("fx_cb_interrupt"), c("data", "current", "eval"),
       "interrupt", "interrupt")
)

for (case in failure_cases) {
  for (mode in case[[3]]) {
    local({
      case <- case
      mode <- mode
      test_that(paste0("a callback's failure stops the library, which returns (", mode, "): ",
                       case[[1]]), {
        # Released without raising: the jump is dropped and the report comes back.
        r <- caught(run(failing_at_3(case[[2]]), mode = mode))
        expect_identical(r$failure, case[[4]])
        # The library went on with its loop (ended early only with user data) and returned
        # through its own frame; nothing was left on the protect stack.
        expect_identical(r$sum, 3L)
        expect_identical(r$returned, 1L)
        expect_identical(r$closed, 1L)
        expect_identical(r$growth, 0L)
        # A failed context evaluates nothing more: the R function ran three times even when
        # the library, without user data, called back five times.
        expect_identical(calls$n, 3L)
      })
      test_that(paste0("a callback's failure reaches the caller's handler once the library ",
                       "has returned (", mode, "): ", case[[1]]), {
        before <- library_counts()
        seen <- NULL
        f <- failing_at_3(function() {
          seen <<- library_counts() - before
          case[[2]]()
        })
        got <- caught(run(f, mode = mode, finish = TRUE))$caught
        expect_identical(class(got)[1], case[[5]])
        # The library had not returned when the R function failed; it had when the handler
        # got the failure.
        expect_identical(seen, c(0L, 0L))
        expect_identical(library_counts() - before, c(1L, 1L))
        expect_identical(calls$n, 3L)
        expect_identical(fx("fx_cb_live"), 0L)
      })
    })
  }
}

test_that("the caller's tryCatch gets the very condition signalled", {
  cond <- structure(class = c("customError", "error", "condition"),
                    list(message = "custom", call = quote(f(x)), code = 7L))
  f <- function(i) if (i == 2L) stop(cond) else i
  for (mode in c("data", "current", "eval")) {
    e <- tryCatch(run(f, mode = mode, finish = TRUE), customError = function(e) e)
    expect_identical(e, cond)
  }
  # Raised from C inside the trampoline's body: R's own condition, message and call.
  e <- tryCatch(run(failing_at_3(function() "x"), mode = "current", finish = TRUE),
                error = function(e) e)
  expect_s3_class(e, "simpleError")
  expect_identical(conditionMessage(e), "the callback must return one number")
  e <- tryCatch(run(failing_at_3(function() stop("boom")), finish = TRUE),
                error = function(e) e)
  expect_identical(conditionMessage(e), "boom")
  expect_identical(conditionCall(e), quote(action()))
  # An exiting handler's condition is the one the context keeps.
  r <- tryCatch(run(f), customError = function(e) "not reached")
  expect_identical(r$class, class(cond))
})

test_that("the caller's calling handlers see each condition where it is signalled", {
  depth <- NULL
  f <- function(i) {
    warning("w", i)
    message("m", i)
    i
  }
  seen <- character()
  got <- withCallingHandlers(run(f, 3L, finish = TRUE),
    warning = function(w) {
      # Only the callback's own (the GC torture harness may warn too).
      if (!grepl("^w[0-9]$", conditionMessage(w))) return()
      # The callback's frame is on the stack where the handler runs.
      seen <<- c(seen, conditionMessage(w))
      depth <<- c(depth, sum(vapply(sys.calls(), function(cl) identical(cl[[1]], f),
                                           TRUE)))
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      if (!grepl("^m[0-9]\n$", conditionMessage(m))) return()
      seen <<- c(seen, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
  # Muffled, so the callback went on to return its value each time.
  expect_identical(got, 6L)
  expect_identical(seen, c("w1", "m1\n", "w2", "m2\n", "w3", "m3\n"))
  expect_identical(depth, c(1L, 1L, 1L))
  # suppressWarnings() and suppressMessages() around the call work too.
  expect_silent(expect_identical(suppressMessages(suppressWarnings(run(f, 2L, finish = TRUE))),
                                 3L))
  expect_warning(suppressMessages(run(f, 1L, finish = TRUE)), "w1")
})

test_that("a calling handler for errors runs before the library has returned", {
  before <- library_counts()
  at_handler <- NULL
  in_callback <- NA
  f <- failing_at_3(function() stop("boom"))
  e <- tryCatch(withCallingHandlers(run(f, finish = TRUE), error = function(e) {
    at_handler <<- library_counts() - before
    in_callback <<- any(vapply(sys.calls(), function(cl) identical(cl[[1]], quote(action)),
                               TRUE))
  }), error = function(e) e)
  expect_identical(conditionMessage(e), "boom")
  expect_identical(at_handler, c(0L, 0L))
  expect_true(in_callback)
  expect_identical(library_counts() - before, c(1L, 1L))
})

test_that("a callback that succeeds gives each value to the library", {
  for (mode in c("data", "current", "eval")) {
    r <- run(function(i) i * 10L, mode = mode)
    expect_identical(r[c("failure", "sum", "growth")], list(failure = "ok", sum = 150L,
                                                            growth = 0L))
  }
  # A built-in function is a function too.
  expect_identical(run(sum, 4L)$sum, 10L)
})

test_that("the failure is raised once the library has returned, with class, message, call", {
  before <- library_counts()
  e <- tryCatch(run(failing_at_3(function() stop("boom")), finish = TRUE),
                error = function(e) e)
  expect_identical(library_counts() - before, c(1L, 1L))
  expect_s3_class(e, "simpleError")
  expect_identical(conditionMessage(e), "boom")
  expect_identical(conditionCall(e), quote(action()))

  e <- tryCatch(run(failing_at_3(custom_error), finish = TRUE), customError = function(e) e)
  expect_identical(class(e), c("customError", "error", "condition"))
  expect_identical(conditionCall(e), quote(f(x)))
  expect_identical(e$code, 7L)

  expect_error(run(failing_at_3(function() "x"), mode = "current", finish = TRUE),
               "the callback must return one number", fixed = TRUE)
  # Nothing failed: the one-shot ending returns.
  expect_identical(run(function(i) i, finish = TRUE), 15L)
})

test_that("an interrupt is raised as an interrupt", {
  before <- library_counts()
  got <- tryCatch(run(failing_at_3(function() fx("fx_cb_interrupt")), finish = TRUE),
                  interrupt = function(c) class(c), error = function(e) "an error")
  expect_identical(got, c("interrupt", "condition"))
  expect_identical(library_counts() - before, c(1L, 1L))
})

# The two children below test signal and jump semantics; the same paths run tortured in this
# process (fx_cb_interrupt, invokeRestart), so the children run without GC torture.
untortured_child <- get0("plain_run_child", ifnotfound = run_child)

test_that("a real SIGINT in the callback is caught, then raised as an interrupt", {
  skip_on_os("windows")
  out <- untortured_child(c(
    "f <- function(i) {",
    "  if (i == 2L) { tools::pskill(Sys.getpid(), tools::SIGINT); Sys.sleep(5) }",
    "  i",
    "}",
    "r <- tryCatch(fx('fx_cb_each', f, 4L, 'data', FALSE), interrupt = function(c) NULL)",
    "cat(r$failure, r$class[1], r$sum, r$returned, r$closed, r$growth, '\\n')",
    "got <- tryCatch(fx('fx_cb_each', f, 4L, 'current', TRUE),",
    "                interrupt = function(c) 'interrupt raised')",
    "cat(got, fx('fx_cb_live'), '\\n')"
  ))
  expect_identical(out$status, 0L)
  expect_identical(out$stdout, c("interrupt interrupt 1 1 1 0 ", "interrupt raised 0 "))
})

test_that("a jump to the top level completes once the library has returned", {
  out <- untortured_child(c(
    "f <- function(i) if (i == 2L) invokeRestart('abort') else i",
    "r <- fx('fx_cb_each', f, 4L, 'data', FALSE)",
    "cat(r$failure, r$sum, r$returned, r$closed, '\\n')",
    "fx('fx_cb_each', f, 4L, 'data', TRUE)",
    "cat('not reached\\n')"
  ))
  expect_identical(out$stdout, "jump 1 1 1 ")
  # Rscript ends at a jump to the top level, as it does for invokeRestart('abort') itself.
  expect_identical(out$status, 1L)
})

test_that("no protection or context is left over, however the callback ends", {
  # Under GC torture a few rounds show an unprotected object; the count shows a leak.
  times <- if (identical(Sys.getenv("QUORVEL_GCTORTURE"), "1")) 2L else 2000L
  endings <- list(function(i) i, function(i) stop("boom"), function(i) fx("fx_cb_interrupt"),
                  function(i) invokeRestart("abort"), function(i) "x")
  for (f in endings) {
    expect_identical(caught(fx("fx_cb_balance", f, times)), c(0L, 0L))
  }
  expect_identical(fx("fx_cb_live"), 0L)
})

# Nested: the outer callback runs the library again with a context of its own.
test_that("callbacks nest, each level with its own context", {
  outer <- function(i) {
    inner <- fx("fx_cb_each", function(j) j * 100L, 2L, "current", FALSE)
    # The outer context, when pushed, is current again once the inner run has popped its own.
    stopifnot(identical(fx("fx_cb_current_function"), if (mode != "data") outer))
    inner$sum + i
  }
  for (mode in c("data", "current", "eval")) {
    r <- run(outer, 3L, mode = mode)
    expect_identical(r[c("failure", "sum", "growth")],
                     list(failure = "ok", sum = 906L, growth = 0L))
  }
  expect_null(fx("fx_cb_current_function"))
})

# description, what the inner callback does, whether the inner run raises, outer failure.
nested_cases <- list(
  list("an inner error kept inside", function(j) stop("inner"), FALSE, "ok"),
  list("an inner error raised", function(j) stop("inner"), TRUE, "error"),
  list("an inner interrupt raised", function(j) fx("fx_cb_interrupt"), TRUE, "interrupt"),
  list("an inner abort raised", function(j) invokeRestart("abort"), TRUE, "jump")
)
for (case in nested_cases) {
  local({
    case <- case
    test_that(paste("a nested callback's failure reaches its own level:", case[[1]]), {
      before <- library_counts()
      outer <- function(i) {
        fx("fx_cb_each", case[[2]], 2L, "current", case[[3]])
        i
      }
      r <- caught(run(outer, 3L, mode = "current"))
      expect_identical(r$failure, case[[4]])
      expect_identical(r$growth, 0L)
      # Every library call, inner and outer, returned through its frame.
      ran <- library_counts() - before
      expect_identical(ran[1], ran[2])
      expect_identical(ran[1], if (case[[4]] == "ok") 4L else 2L)
      expect_identical(fx("fx_cb_live"), 0L)
    })
  })
}

test_that("a failure in an evaluation nested on the same context is the one kept", {
  inner <- structure(class = c("innerError", "error", "condition"),
                     list(message = "inner", call = NULL))
  outer <- structure(class = c("outerError", "error", "condition"),
                     list(message = "outer", call = NULL))
  calls$n <- 0L
  f <- function(i) {
    calls$n <- calls$n + 1L
    if (i == 2L) stop(inner)
    # The nested glue does not raise what it met: the outer evaluation goes on, then fails.
    got <- fx("fx_cb_same_again", 2L)
    stopifnot(identical(got, 0L))
    # A third evaluation on the failed context runs nothing.
    stopifnot(identical(fx("fx_cb_same_again", 3L), 0L))
    stop(outer)
  }
  r <- tryCatch(fx("fx_cb_nested_same", f, FALSE), error = function(e) e)
  expect_identical(r$failure, "error")
  expect_identical(r$class, class(inner))
  expect_identical(r$sum, 0L)
  expect_identical(calls$n, 2L)
  # Raised: the jump in flight when the library was stopped is continued, so the caller's
  # handler gets the outer condition, as R itself would have delivered it.
  e <- tryCatch(fx("fx_cb_nested_same", f, TRUE), error = function(e) e)
  expect_identical(e, outer)
  # An outer evaluation that succeeds after a nested failure still reports the failure; the
  # nested jump, never continued, is not continued later (its target may be gone): the kept
  # condition is raised instead.
  g <- function(i) if (i == 2L) stop(inner) else fx("fx_cb_same_again", 2L) + 1L
  e <- tryCatch(fx("fx_cb_nested_same", g, TRUE), error = function(e) e)
  expect_identical(e, inner)
  expect_identical(fx("fx_cb_live"), 0L)
})

test_that("a context refuses what is not a function", {
  for (value in list(NULL, 1, "f", list(), new.env())) {
    expect_error(run(value), paste("a callback must be an R function, not an object of type",
                                   typeof(value)), fixed = TRUE)
  }
  expect_identical(fx("fx_cb_live"), 0L)
})

test_that("a second release of a context does nothing", {
  expect_identical(fx("fx_cb_release_twice", function(i) i), 0L)
  expect_identical(fx("fx_cb_live"), 0L)
})

test_that("an external pointer owns a context, keeps its function and releases it", {
  live <- fx("fx_cb_live")
  p <- fx("fx_cb_pointer", function(i) i * 2L)
  expect_identical(fx("fx_cb_live"), live + 1L)
  invisible(gc())
  # The function was kept alive while only the context held it.
  expect_identical(fx("fx_cb_pointer_call", p, 21L), 42L)
  rm(p)
  invisible(gc())
  expect_identical(fx("fx_cb_live"), live)

  p <- fx("fx_cb_pointer", function(i) stop("from the pointer's function"))
  expect_error(fx("fx_cb_pointer_call", p, 1L), "from the pointer's function", fixed = TRUE)
  fx("fx_cb_pointer_release", p)
  expect_identical(fx("fx_cb_live"), live)
  expect_error(fx("fx_cb_pointer_call", p, 1L),
               "the callback context of this pointer was released", fixed = TRUE)
  rm(p)
  invisible(gc())
  expect_error(fx("fx_cb_pointer_call", new("externalptr"), 1L),
               "a callback pointer must be tagged RCallback", fixed = TRUE)
  expect_error(fx("fx_cb_pointer_call", 1, 1L),
               "a callback pointer must be an external pointer, not an object of type double",
               fixed = TRUE)
})

test_that("the guarded method call keeps a failing R method inside", {
  calls$n <- 0L
  area <- function(s) {
    calls$n <- calls$n + 1L
    if (s > 1) stop("too big") else s * 2
  }
  expect_identical(fx("fx_cb_method", list(area = area), c(0.5, 1), FALSE), list(1, 2))
  calls$n <- 0L
  expect_identical(caught(fx("fx_cb_method", list(area = area), c(1, 2, 0.5), FALSE)),
                   list(2, NULL, NULL))
  expect_identical(calls$n, 2L)
  expect_error(fx("fx_cb_method", list(area = area), c(1, 2), TRUE), "too big", fixed = TRUE)
  expect_identical(fx("fx_cb_live"), 0L)
})

test_that("RDerivedClass keeps its size and its three vtable slots", {
  expect_identical(fx("fx_cb_layout"), c(2L * .Machine$sizeof.pointer, 1L, 1L, 1L))
  skip_if(!nzchar(Sys.which("nm")), "nm is not installed")
  syms <- system2("nm", c("-D", "-S", "--defined-only", shQuote(quorvel_paths()$so)),
                  stdout = TRUE)
  vtable <- strsplit(grep(" _ZTV13RDerivedClass$", syms, value = TRUE), " ")[[1]]
  # The offset to the top, the type information and three slots.
  expect_identical(strtoi(vtable[2], 16L), 5L * .Machine$sizeof.pointer)
})

cos_ref <- fx("fx_routine_ref", "cos", "double", "double", FALSE)
cos_text <- fx("fx_routine_address", "cos")
setClass("cbNoRef", representation(x = "numeric"))
setClass("cbCharRef", representation(ref = "character"))
a_closure <- function(x) x

# description, callable, type name, expected result (list of text and flag) or error.
from_cases <- list(
  list("a routine reference object", cos_ref, "CRoutine", list(cos_text, 0L)),
  list("its external pointer", cos_ref@ref, "CRoutine", list(cos_text, 0L)),
  list("an object with no type test", cos_ref, NULL, list(cos_text, 0L)),
  list("an R function", a_closure, "CRoutine", list("closure", 1L)),
  list("an object of another routine type", cos_ref, "other",
       "incorrect type name for a native routine pointer CRoutine, not other"),
  list("an S4 object without slot ref", new("cbNoRef"), NULL,
       "this S4 object's slot \"ref\" is an object of type NULL"),
  list("an S4 object whose ref is text", new("cbCharRef", ref = "a"), NULL,
       "this S4 object's slot \"ref\" is an object of type character"),
  list("R NULL", NULL, NULL, "its external pointer, not an object of type NULL"),
  list("a primitive", sum, NULL, "its external pointer, not an object of type builtin")
)
for (case in from_cases) {
  local({
    case <- case
    test_that(paste("R_fromCallable takes", case[[1]]), {
      if (is.list(case[[4]])) {
        expect_identical(fx("fx_cb_from_callable", case[[2]], case[[3]]), case[[4]])
      } else {
        expect_error(fx("fx_cb_from_callable", case[[2]], case[[3]]), case[[4]], fixed = TRUE)
      }
    })
  })
}

# description, classes, message, values, single-class form, expected class and message.
condition_cases <- list(
  list("two classes and a value", c("sqliteConstraint", "sqliteError"), "UNIQUE failed",
       list(code = 19L), FALSE,
       c("sqliteConstraint", "sqliteError", "error", "condition"), "UNIQUE failed"),
  list("no class of its own", character(), "plain", list(), FALSE,
       c("error", "condition"), "plain"),
  list("a null class among them", c("a", NA, "b"), "m", list(), FALSE,
       c("a", "b", "error", "condition"), "m"),
  list("the one-class form with two values", "zlibError", "inflate failed",
       list(code = -3L, detail = NULL), TRUE, c("zlibError", "error", "condition"),
       "inflate failed"),
  list("a null message", "e", NA_character_, list(), TRUE, c("e", "error", "condition"), "")
)
for (case in condition_cases) {
  local({
    case <- case
    test_that(paste("a classed condition from C:", case[[1]]), {
      e <- tryCatch(fx("fx_cb_raise", case[[2]], case[[3]], case[[4]], case[[5]]),
                    condition = function(e) e)
      expect_identical(class(e), case[[6]])
      expect_identical(conditionMessage(e), case[[7]])
      expect_null(conditionCall(e))
      expect_identical(names(e), c("message", "call", names(case[[4]])))
      for (name in names(case[[4]])) expect_identical(e[[name]], case[[4]][[name]])
    })
  })
}

test_that("a stop() defined in the global environment does not stand in", {
  assign("stop", function(...) "returned", envir = globalenv())
  on.exit(rm("stop", envir = globalenv()))
  expect_error(fx("fx_cb_raise", "mine", "still raised", list(), FALSE), class = "mine")
  expect_error(run(failing_at_3(function() base::stop("boom")), finish = TRUE), "boom",
               fixed = TRUE)
})
