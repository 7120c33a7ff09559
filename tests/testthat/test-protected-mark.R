# The protected mark ("C++Protected" = TRUE), from C through the glue fixture and from R.

test_that("the attribute symbol is null until first use, then C++Protected", {
  res <- run_child(c(
    "cat(is.null(fx('fx_indicator')), '\\n')",
    "f <- function() NULL",
    "cat(isProtected(f), '\\n')",
    "cat(typeof(fx('fx_indicator')), as.character(fx('fx_indicator')), '\\n')",
    "invisible(fx('fx_init', 3L))",
    "cat(as.character(fx('fx_indicator')), '\\n')"
  ))
  expect_identical(res$status, 0L)
  expect_identical(trimws(res$stdout), c("TRUE", "FALSE", "symbol C++Protected", "C++Protected"))
})

test_that("marking from C initialises the symbol too", {
  res <- run_child(c(
    "cat(is.null(fx('fx_indicator')), '\\n')",
    "f <- fx('fx_mark', function() NULL)",
    "cat(as.character(fx('fx_indicator')), isTRUE(attr(f, 'C++Protected')), '\\n')"
  ))
  expect_identical(trimws(res$stdout), c("TRUE", "C++Protected TRUE"))
})

test_that("a symbol that glue stores before first use is kept and used", {
  res <- run_child(c(
    "invisible(fx('fx_set_indicator', 'glue.mark'))",
    "invisible(fx('fx_init', 1L))",
    "f <- fx('fx_mark', function() NULL)",
    "cat(as.character(fx('fx_indicator')), '\\n')",
    "cat(isTRUE(attr(f, 'glue.mark')), is.null(attr(f, 'C++Protected')), isProtected(f), '\\n')",
    "g <- function() NULL",
    "attr(g, 'C++Protected') <- TRUE",
    "cat(isProtected(g), '\\n')"
  ))
  expect_identical(trimws(res$stdout), c("glue.mark", "TRUE TRUE TRUE", "FALSE"))
})

test_that("initialising again preserves nothing more", {
  fx("fx_init", 1L)
  symbol <- fx("fx_indicator")
  invisible(gc())
  before <- gc()[1, 1]
  fx("fx_init", 100000L)
  after <- gc()[1, 1]
  # Each preservation would hold one more cell on R's precious list.
  expect_lt(after - before, 10000)
  expect_identical(fx("fx_indicator"), symbol)
})

test_that("marking sets the attribute on the object itself and returns it", {
  f <- function(x) x
  expect_true(fx("fx_mark_is_same", f))
  # .Call passes the object, not a copy: f itself is now marked.
  expect_identical(attr(f, "C++Protected"), TRUE)
  expect_identical(fx("fx_is_marked", f), 1L)
  expect_true(isProtected(f))
  fx("fx_mark", f)
  expect_identical(sum(names(attributes(f)) == "C++Protected"), 1L)
  expect_identical(attr(f, "C++Protected"), TRUE)
})

test_that("any object that carries attributes can be marked", {
  marked <- list(fx("fx_routine_ptr", "CRoutine", FALSE), list(1), 1:3, new.env())
  for (x in marked) {
    x <- fx("fx_mark", x)
    expect_identical(attr(x, "C++Protected"), TRUE)
    expect_true(isProtected(x))
  }
})

test_that("marking R NULL ends in R's own error", {
  expect_error(fx("fx_mark", NULL), "attempt to set an attribute on NULL", fixed = TRUE)
})

# The attribute as R sets it, and what both tests answer.
marks <- list(
  list("TRUE", TRUE, 1L),
  list("TRUE followed by FALSE", c(TRUE, FALSE), 1L),
  list("FALSE", FALSE, 0L),
  list("FALSE followed by TRUE", c(FALSE, TRUE), 0L),
  list("NA", NA, 0L),
  list("logical(0)", logical(), 0L),
  list("the integer 1", 1L, 0L),
  list("the double 1", 1, 0L),
  list("the string TRUE", "TRUE", 0L),
  list("a list holding TRUE", list(TRUE), 0L)
)

for (case in marks) {
  local({
    case <- case
    test_that(paste("the attribute set to", case[[1]], "tests as", case[[3]]), {
      f <- function() NULL
      attr(f, "C++Protected") <- case[[2]]
      expect_identical(fx("fx_is_marked", f), case[[3]])
      expect_identical(isProtected(f), case[[3]] == 1L)
    })
  })
}

test_that("objects without the mark test as 0 and FALSE", {
  for (x in list(function() NULL, NULL, 1, "a", sum, structure(1, other = TRUE))) {
    expect_identical(fx("fx_is_marked", x), 0L)
    expect_false(isProtected(x))
  }
})
