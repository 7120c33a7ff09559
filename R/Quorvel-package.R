#' Quorvel: run-time support for generated R bindings
#'
#' Quorvel is the native library that generated C and C++ glue links against
#' to wrap native addresses as typed reference objects and resolve them back,
#' own native memory through finalizers, carry arrays, enumerations, routine
#' pointers and callbacks across the boundary, implement C++ virtual methods
#' with R functions, and raise classed R conditions. Glue reaches it through
#' the header `Quorvel.h` (`LinkingTo: Quorvel`); R code reaches its entry
#' points through the functions documented here.
#'
#' @keywords internal
#' @import methods
"_PACKAGE"
