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
  # Primitives only in the common cases (a pointer, a reference object), to keep the call
  # cheap; anything else is checked on the way to its pointer, which names x in any error.
  if (typeof(x) != "externalptr" &&
      !(isS4(x) && typeof(attr(x, "ref", exact = TRUE)) == "externalptr")) {
    ref_pointer(x, "x")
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

# The most variable references that may wrap one reference object: the library's
# QUORVEL_MAX_NESTING, which every native function that follows slot "ref" enforces too.
.max_nesting <- 256L

# The messages for nesting beyond the bound and for a chain that comes back to an object
# already followed, the same as the library's.
nesting_too_deep <- function() {
  stop(sprintf("variable references nested too deeply (more than %d levels)", .max_nesting),
       call. = FALSE)
}
nesting_cycle <- function() stop("a variable reference refers back to itself", call. = FALSE)

# The object that x's variable references wrap: x itself, or slot "ref" followed while it
# holds another object with a slot "ref", at most .max_nesting times. Only an environment,
# shared by reference, can come back to itself, so only environments are remembered, by the
# address that format() shows (identical() would compare their attributes, which may cycle).
ref_innermost <- function(x) {
  depth <- 0L
  followed <- character()
  while (isS4(x) && .hasSlot(x, "ref")) {
    nxt <- x@ref
    if (!isS4(nxt) || !.hasSlot(nxt, "ref")) break
    if (is.environment(x)) followed <- c(followed, format.default(x))
    if (is.environment(nxt) && format.default(nxt) %in% followed) nesting_cycle()
    if (depth == .max_nesting) nesting_too_deep()
    depth <- depth + 1L
    x <- nxt
  }
  x
}

# The external pointer behind x: x itself, or slot "ref" of the object that its variable
# references wrap. arg names x in the error for anything else.
ref_pointer <- function(x, arg) {
  if (typeof(x) == "externalptr") return(x)
  inner <- ref_innermost(x)
  if (isS4(inner) && .hasSlot(inner, "ref")) {
    if (typeof(inner@ref) == "externalptr") return(inner@ref)
    stop(sprintf(paste("'%s' must be a reference object or an external pointer, not %s",
                       "whose slot \"ref\" holds %s"),
                 arg, ref_describe(inner), ref_describe(inner@ref)), call. = FALSE)
  }
  stop(sprintf("'%s' must be a reference object or an external pointer, not %s", arg,
               ref_describe(x)),
       call. = FALSE)
}

# What x is, for messages: "an object of class C" or "an object of type T".
ref_describe <- function(x) {
  if (isS4(x)) paste("an object of class", class(x)[1]) else paste("an object of type", typeof(x))
}

# The name of an external pointer's type tag, read natively: "NULL" for none.
ref_tag <- function(ptr) .Call(R_typeNameOfPointer, ptr)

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
