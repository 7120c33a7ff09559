# qsort() from the C library, with an R function or a native routine as the comparator.

# Copies a numeric vector into a new native array of doubles, freed by R's collector.
doubleArray <- function(x) {
  if (!is.numeric(x)) stop("'x' must be a numeric vector, not ", describe(x), call. = FALSE)
  .Call(C_zq_double_array, as.double(x))
}

# The array's values, as many as the glue knows natively that the block holds: slot
# "length" is for reading, and assigning it changes nothing here (a slot is not a bound).
arrayValues <- function(array) {
  if (!is(array, "doubleArray")) {
    stop("'array' must be a doubleArray, not ", describe(array), call. = FALSE)
  }
  .Call(C_zq_array_values, array)
}

# The package's native comparators, as routine references ("CRoutineRef").
nativeComparators <- function() .Call(C_zq_comparators)

# Sorts a doubleArray in place with qsort(). compare is an R function of two numbers that
# returns a negative number, 0 or a positive number, or a native comparator from
# nativeComparators(). Gives the array, invisibly. A comparator may sort other arrays, but
# not the one it is comparing.
sortNative <- function(array, compare) {
  if (!is(array, "doubleArray")) {
    stop("'array' must be a doubleArray (see doubleArray()), not ", describe(array),
         call. = FALSE)
  }
  # The glue takes a routine reference, its pointer or an R function as it is.
  if (!is(compare, "CRoutineRef") && typeof(compare) != "closure") {
    stop("'compare' must be an R function or a native comparator (a CRoutineRef), not ",
         describe(compare), call. = FALSE)
  }
  invisible(.Call(C_zq_sort, array, compare))
}

setMethod("show", "doubleArray", function(object) {
  callNextMethod()
  values <- if (!Quorvel::isNilPointer(object)) arrayValues(object)
  if (length(values)) {
    cat("  values:", format(values[seq_len(min(length(values), 10))]),
        if (length(values) > 10) "...", "\n")
  }
  invisible(object)
})
