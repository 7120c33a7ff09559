#' Quorvel: bindings to C and C++ libraries, generated from their headers
#'
#' Quorvel's generator binds a C or C++ library to R from its headers:
#' [createBindingPackage()] makes a package for a library (its headers, the
#' libraries to link, an annotation file) and generates its bindings, and
#' [generateBindings()] regenerates them after the headers or the annotations
#' change. It writes C++ glue, R functions, help pages, a `NAMESPACE` and a
#' coverage report; generating needs castxml and the R package xml2, the
#' generated package needs neither. Start with the vignette "Generating a
#' binding": `vignette("generating-a-binding", package = "Quorvel")`, or
#' `vignettes/generating-a-binding.Rmd` in Quorvel's sources when Quorvel was
#' installed from its folder rather than from a built tarball (R builds
#' vignettes only in `R CMD build`).
#'
#' Quorvel is also the native library that the generated C and C++ glue links
#' against to wrap native addresses as typed reference objects and resolve
#' them back, own native memory through finalizers, carry arrays,
#' enumerations, routine pointers and callbacks across the boundary,
#' implement C++ virtual methods with R functions, and raise classed R
#' conditions. Glue reaches it through the header `Quorvel.h`
#' (`LinkingTo: Quorvel`); R code reaches its entry points through the
#' functions documented here.
#'
#' @section Where to start:
#' - `vignette("generating-a-binding", package = "Quorvel")`: binding a C
#'   library from its headers with [createBindingPackage()], the annotations
#'   that say what the headers do not (who owns a result, which arguments are
#'   outputs, which results are error codes), and what the generated package
#'   contains.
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
#' @import methods
"_PACKAGE"
