# R wrappers of the reference-object entry points, and the way reference objects print.

#' Test a native address for null
#'
#' `isNilPointer()` is `TRUE` when the native address behind a reference
#' object, or behind a bare external pointer, is null. A reference object read
#' back from a saved workspace always has a null address. `isNativeNull()`
#' takes only a bare external pointer.
#'
#' @param x A reference object, a variable reference or an external pointer.
#' @param ptr An external pointer.
#' @return `TRUE` or `FALSE`.
#' @examples
#' x <- addFinalizer(newInt())
#' isNilPointer(x)
#' isNativeNull(x@ref)
#' @export
isNilPointer <- function(x) {
  # Primitives only, to keep the common call cheap; an S4 object without slot "ref" gets R's
  # own slot error from the entry point.
  if (!isS4(x) && typeof(x) != "externalptr") {
    stop("'x' must be a reference object or an external pointer, not ", ref_describe(x),
         call. = FALSE)
  }
  .Call(R_isNilPointer, x)
}

#' @rdname isNilPointer
#' @export
isNativeNull <- function(ptr) {
  if (typeof(ptr) != "externalptr") {
    stop("'ptr' must be an external pointer, not ", ref_describe(ptr), call. = FALSE)
  }
  .Call(R_isNativeNull, ptr)
}

#' The native address of a reference object
#'
#' Gives the address that a reference object or an external pointer holds, as
#' text: `"0x"` followed by lowercase hexadecimal digits, `"0x0"` for a null
#' address. A variable reference gives the address of its inner object.
#'
#' @param x A reference object, a variable reference or an external pointer.
#' @return A character string.
#' @examples
#' x <- addFinalizer(newInt())
#' addressOf(x)
#' addressOf(x@ref)
#' @export
addressOf <- function(x) .Call(R_addressOfPointer, ref_pointer(x, "x"))

# The external pointer behind x: x itself, or slot "ref" followed through variable references.
ref_pointer <- function(x, arg) {
  while (isS4(x) && .hasSlot(x, "ref")) x <- x@ref
  if (typeof(x) != "externalptr") {
    stop(sprintf("'%s' must be a reference object or an external pointer, not %s", arg,
                 ref_describe(x)),
         call. = FALSE)
  }
  x
}

# What x is, for messages: "an object of class C" or "an object of type T".
ref_describe <- function(x) {
  if (isS4(x)) paste("an object of class", class(x)[1]) else paste("an object of type", typeof(x))
}

# The name of an external pointer's type tag: "NULL" for none, NA when it cannot be read.
# R offers no accessor for the tag, so it is read from the pointer's serialized form, which
# holds the pointer's protected value and then its tag (a symbol, or NULL as 254).
ref_tag <- function(ptr) {
  fields <- strsplit(rawToChar(serialize(ptr, NULL, ascii = TRUE, version = 2)), "\n",
                     fixed = TRUE)[[1]]
  # Header (4 fields), the pointer's flags, its protected value, then its tag.
  if (length(fields) < 7 || fields[6] != "254") return(NA_character_)
  if (fields[7] == "254") return("NULL")
  if (fields[7] != "1" || length(fields) < 10) return(NA_character_)
  # A symbol: the flags of its print name, the name's length, then the name.
  fields[10]
}

show_reference <- function(object) {
  ptr <- ref_pointer(object, "object")
  address <- .Call(R_addressOfPointer, ptr)
  kind <- if (is(object, "VariableReference")) "variable reference" else "reference"
  cat(sprintf("<%s %s> type %s, address %s\n", class(object)[1], kind, ref_tag(ptr),
              address))
  if (address == "0x0") {
    cat("  The address is null; an object read back from a saved R session has lost it.\n")
  }
  invisible(object)
}

#' @rdname RNativeReference-class
#' @param object A reference object.
#' @export
setMethod("show", "RNativeReference", function(object) show_reference(object))

#' @rdname RNativeReference-class
#' @export
setMethod("show", "VariableReference", function(object) show_reference(object))
