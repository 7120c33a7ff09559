# qsort() from the C library, with an R function or a native routine as the comparator.

# Copies a numeric vector into a new native array of doubles, freed by R's collector.
doubleArray <- function(x) {
  if (!is.numeric(x)) stop("'x' must be a numeric vector, not ", describe(x), call. = FALSE)
  .Call(C_zq_double_array, as.double(x))
}

# The array's values, read through Quorvel's element access for native double arrays.
arrayValues <- function(array) {
  if (!is(array, "doubleArray")) {
    stop("'array' must be a doubleArray, not ", describe(array), call. = FALSE)
  }
  Quorvel::doubleElements(array, seq_len(length(array)))
}

# The package's native comparators, as routine references ("CRoutineRef").
nativeComparators <- function() .Call(C_zq_comparators)

# Sorts a doubleArray in place with qsort(). compare is an R function of two numbers that
# returns a negative number, 0 or a positive number, or a native comparator from
# nativeComparators(). Gives the array, invisibly.
sortNative <- function(array, compare) {
  if (!is(array, "doubleArray")) {
    stop("'array' must be a doubleArray (see doubleArray()), not ", describe(array),
         call. = FALSE)
  }
  if (is(compare, "CRoutineRef")) {
    compare <- compare@ref
  } else if (typeof(compare) != "closure") {
    stop("'compare' must be an R function or a native comparator (a CRoutineRef), not ",
         describe(compare), call. = FALSE)
  }
  invisible(.Call(C_zq_sort, array, compare))
}

setMethod("show", "doubleArray", function(object) {
  callNextMethod()
  if (!Quorvel::isNilPointer(object) && length(object)) {
    values <- arrayValues(object)[seq_len(min(length(object), 10))]
    cat("  values:", format(values), if (length(object) > 10) "...", "\n")
  }
  invisible(object)
})
