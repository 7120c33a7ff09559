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
#' @section Where to start:
#' - `vignette("writing-glue", package = "Quorvel")`: writing glue with
#'   Quorvel, family by family, with compiling examples: who frees what, what
#'   each call costs, what raises, callbacks that keep R errors out of a C
#'   library, and the two ways of linking.
#' - `vignette("c-interface", package = "Quorvel")`: the reference of every
#'   exported name, read from the installed header; [quorvelReference()] gives
#'   it as a data frame.
#' - The header that glue includes:
#'   `system.file("include", "Quorvel.h", package = "Quorvel")`.
#' - An example binding (zlib, the C library's `qsort()` and a C++ class),
#'   written the way generated glue is written:
#'   `system.file("examples", "QuorvelExample", package = "Quorvel")`. Its
#'   `README.md` says which of Quorvel's names each part uses.
#' - [quorvelLinkFlags()]: the flags for linking glue explicitly.
#'
#' @keywords internal
#' @import methods
"_PACKAGE"
