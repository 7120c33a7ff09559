# The R side of the derived-class method bridge: reading the method list of a C++ object
# whose class derives from RDerivedClass.

#' The method list of a C++ object with R methods
#'
#' C++ classes derived from `RDerivedClass` (see `Quorvel.h`) implement their
#' methods with R functions held in a named list, the method list; a method
#' that the list lacks is looked up in the class's fallback list.
#' `derivedClassMethods()` gives the method list of such an object, as the
#' object's `R_getMethods()` reports it: a class that overrides `R_getMethods()`
#' decides what comes back. There is no R function that sets the list: native
#' code sets it.
#'
#' @param x A reference object whose address is that of an `RDerivedClass`
#'   instance, as generated bindings make them. Quorvel's own reference
#'   objects, which never hold such an instance (`intPtr`, `long_intPtr`,
#'   `RPointerList`, `RArrayReference` and `CRoutineRef` objects, or any
#'   whose pointer carries the type tag of a Quorvel cell or pointer list),
#'   are refused with an error. Any other address is not checked against a
#'   type: an object that holds one that is not such an instance is a fault
#'   of the caller and may crash R.
#' @return The method list: a named list of functions, or `NULL` when the
#'   object holds none. An error when `x` holds a null address.
#' @examples
#' # A reference object read back from a saved session has a null address:
#' cell <- addFinalizer(newInt())
#' x <- unserialize(serialize(cell, NULL))
#' tryCatch(derivedClassMethods(x), error = conditionMessage)
#'
#' \dontrun{
#' # The example binding's chunk sinks are C++ objects with R methods: see
#' # system.file("examples", "QuorvelExample", package = "Quorvel").
#' library(QuorvelExample)
#' sink <- chunkSink(write = function(chunk) cat(length(chunk), "bytes\n"))
#' derivedClassMethods(sink)
#' }
#' @export
derivedClassMethods <- function(x) {
  if (!isS4(x) || !.hasSlot(x, "ref")) {
    stop("'x' must be a reference object, not ", ref_describe(x), call. = FALSE)
  }
  dc_refuse_own(x)
  .Call(R_getDerivedClassMethods, x)
}

# Quorvel's own classes of reference objects and the type tags of the blocks it allocates:
# none of them ever holds an RDerivedClass instance.
.not_derived_classes <- c("intPtr", "long_intPtr", "RPointerList", "RArrayReference",
                          "CRoutineRef")
.not_derived_tags <- c("intPtr", "long_intPtr", "RPointerList")

# Stops when x, or the object that its variable references wrap, is one of Quorvel's own
# reference objects, whose address would be taken for a C++ object and called through.
dc_refuse_own <- function(x) {
  inner <- ref_innermost(x)
  own <- .not_derived_classes[vapply(.not_derived_classes, function(cl) is(inner, cl), NA)]
  if (!length(own) && typeof(inner@ref) == "externalptr" &&
      ref_tag(inner@ref) %in% .not_derived_tags) {
    own <- ref_tag(inner@ref)
  }
  if (length(own)) {
    stop(sprintf(paste("'x' must be a reference to a C++ object with R methods, not %s",
                       "(a %s reference holds no such object)"),
                 ref_describe(x), own[1]), call. = FALSE)
  }
  invisible(x)
}
