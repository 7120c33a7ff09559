# qsort() with an R function or a native routine reference as the comparator.

values <- c(3.5, -1, 2, 10, 0, 2)

comparators <- list(
  list("an R function, ascending", function(a, b) a - b, sort(values)),
  list("an R function, descending", function(a, b) b - a, sort(values, decreasing = TRUE)),
  list("an R function returning integers", function(a, b) as.integer(sign(a - b)),
       sort(values)),
  list("the native ascending comparator", nativeComparators()$ascending, sort(values)),
  list("the native descending comparator", nativeComparators()$descending,
       sort(values, decreasing = TRUE)))

for (case in comparators) {
  local({
    case <- case
    test_that(paste("sortNative() sorts the native array in place with", case[[1]]), {
      x <- doubleArray(values)
      expect_identical(sortNative(x, case[[2]]), x)
      expect_identical(arrayValues(x), case[[3]])
    })
  })
}

test_that("an empty array and a one-element array sort without calling the comparator", {
  never <- function(a, b) stop("called")
  x <- doubleArray(numeric())
  sortNative(x, never)
  expect_identical(arrayValues(x), numeric())
  y <- doubleArray(4)
  sortNative(y, never)
  expect_identical(arrayValues(y), 4)
})

test_that("native comparators are routine references with their signature", {
  asc <- nativeComparators()$ascending
  expect_s4_class(asc, "CRoutineRef")
  expect_identical(asc@name, "compare_ascending")
  expect_identical(asc@returnType, "int")
  expect_identical(asc@numParameters, 2L)
  expect_identical(asc@parameterTypes, c("const void *", "const void *"))
})

test_that("an error in the R comparator reaches the caller with its own class", {
  cnd <- structure(class = c("comparatorFailure", "error", "condition"),
                   list(message = "no order here", call = NULL))
  x <- doubleArray(values)
  expect_error(sortNative(x, function(a, b) stop(cnd)), class = "comparatorFailure")
  expect_error(sortNative(x, function(a, b) stop("plain")), "plain", fixed = TRUE)
  # The array is still usable, and sorts with a sound comparator.
  sortNative(x, function(a, b) a - b)
  expect_identical(arrayValues(x), sort(values))
})

test_that("an R comparator may sort another array itself", {
  inner <- doubleArray(c(2, 1))
  x <- doubleArray(values)
  sortNative(x, function(a, b) {
    sortNative(inner, function(p, q) q - p)
    a - b
  })
  expect_identical(arrayValues(x), sort(values))
  expect_identical(arrayValues(inner), c(2, 1))
})

bad_results <- list(list("a string", "a"), list("two numbers", c(1, 2)),
                    list("NA", NA_real_), list("NULL", NULL))

test_that("a comparator that does not return one number is an error", {
  for (case in bad_results) {
    result <- case[[2]]
    expect_error(sortNative(doubleArray(values), function(a, b) result),
                 "'compare' must return one number that is not NA", fixed = TRUE,
                 info = case[[1]])
  }
})

test_that("the comparator must be an R function or a routine reference", {
  x <- doubleArray(values)
  prefix <- "'compare' must be an R function or a native comparator (a CRoutineRef), not "
  expect_error(sortNative(x, 1), paste0(prefix, "an object of type double"), fixed = TRUE)
  expect_error(sortNative(x, sum), paste0(prefix, "an object of type builtin"), fixed = TRUE)
  expect_error(sortNative(values, function(a, b) a - b),
               "'array' must be a doubleArray (see doubleArray()), not an object of type double",
               fixed = TRUE)
  # Past the R wrapper, Quorvel's callable test rejects a pointer of another type.
  expect_error(.Call(QuorvelExample:::C_zq_sort, x, x@ref),
               "[RfromCallbable] incorrect type name for a native routine pointer doublePtr, not CRoutine",
               fixed = TRUE)
})

test_that("slot length is not a bound: the sort and the reads keep to the native length", {
  x <- doubleArray(values)
  x@length <- 64L
  sortNative(x, function(a, b) a - b)
  expect_identical(arrayValues(x), sort(values))
  x@length <- 1e8L
  sortNative(x, nativeComparators()$descending)
  expect_identical(arrayValues(x), sort(values, decreasing = TRUE))
  expect_output(show(x), "values: 10", fixed = TRUE)
})

test_that("an array that doubleArray() did not make is refused", {
  msg <- "'array' was not made by doubleArray(): its native length is unknown"
  y <- doubleArray(values)
  # Another native pointer to doubles, dressed as a doubleArray: a copy of y's first value.
  copy <- Quorvel::addFinalizer(Quorvel::duplicateArray(y, 8))
  forged <- new("doubleArray", ref = copy)
  expect_error(sortNative(forged, function(a, b) a - b), msg, fixed = TRUE)
  expect_error(arrayValues(forged), msg, fixed = TRUE)
})

test_that("a comparator cannot sort the array it is comparing", {
  x <- doubleArray(values)
  expect_error(sortNative(x, function(a, b) {
    sortNative(x, function(p, q) p - q)
    a - b
  }), "'array' is being sorted already: a comparator cannot sort its own array", fixed = TRUE)
  # Every value is still there exactly once, and the array sorts again.
  expect_identical(sort(arrayValues(x)), sort(values))
  sortNative(x, function(a, b) a - b)
  expect_identical(arrayValues(x), sort(values))
})

test_that("an interrupt or a restart in the comparator does not unwind through qsort", {
  res <- run_child(c(
    "x <- doubleArray(c(3, 1, 2, 5, 4))",
    "got <- tryCatch(sortNative(x, function(a, b) {",
    "  tools::pskill(Sys.getpid(), tools::SIGINT); Sys.sleep(5); a - b",
    "}), interrupt = function(c) class(c)[1])",
    "cat(got, sort(arrayValues(x)), '\\n')",
    "sortNative(x, function(a, b) a - b)",
    "cat(arrayValues(x), '\\n')",
    "sortNative(x, function(a, b) invokeRestart('abort'))",
    "cat('not reached\\n')"))
  expect_identical(res$stdout, c("interrupt 1 2 3 4 5 ", "1 2 3 4 5 "))
  expect_identical(res$status, 1L)
})
