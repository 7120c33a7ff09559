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
#'   objects never hold such an instance and are refused with an error: those
#'   whose pointer carries the type tag of a cell of [newInt()] or
#'   [newLongInt()], of a pointer list or of a routine (`intPtr`,
#'   `long_intPtr`, `RPointerList`, `CRoutine`), and objects of the classes
#'   `RPointerList`, `RArrayReference` and `CRoutineRef`. Any other address
#'   is not checked against a type: an object that holds one that is not
#'   such an instance is a fault of the caller and may crash R.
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
  mem_need_reference(x, "x")
  dc_refuse_own(x)
  .Call(R_getDerivedClassMethods, x)
}

# What marks Quorvel's own reference objects, which never hold an RDerivedClass instance:
# the type tags of the blocks and routines it wraps (whatever the class), and the classes
# whose objects it makes with tags that their callers choose.
.not_derived_tags <- c("intPtr", "long_intPtr", "RPointerList", "CRoutine")
.not_derived_classes <- c("RPointerList", "RArrayReference", "CRoutineRef")

# Stops when x, or the object that its variable references wrap, is one of Quorvel's own
# reference objects, whose address would otherwise be called through as a C++ object's.
dc_refuse_own <- function(x) {
  inner <- ref_innermost(x)
  tag <- if (typeof(inner@ref) == "externalptr") ref_tag(inner@ref) else ""
  own <- c(tag[tag %in% .not_derived_tags],
           .not_derived_classes[vapply(.not_derived_classes, function(cl) is(inner, cl), NA)])
  if (length(own)) {
    stop(sprintf(paste("'x' must be a reference to a C++ object with R methods, not %s:",
                       "Quorvel's %s references hold no such object"),
                 ref_describe(x), own[1]), call. = FALSE)
  }
  invisible(x)
}
