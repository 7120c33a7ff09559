# Flags for downstream packages that link their glue against the installed Quorvel.so.

#' Link flags for a downstream package's glue
#'
#' Gives the flags that a downstream package's `src/Makevars` puts in
#' `PKG_LIBS` to link its glue explicitly against the installed `Quorvel.so`:
#' the folder that holds it (`-L`), the library itself (`-l:Quorvel.so`, the
#' file name as it stands, since it has no `lib` prefix) and that folder as the
#' run-time search path (`-Wl,-rpath`). The downstream library then finds
#' `Quorvel.so` by itself, whichever package R loads first, and no setting of
#' the user's (such as `LD_LIBRARY_PATH`) is needed.
#'
#' Explicit linking is one of two ways. The other needs no flags at all: a
#' package that imports Quorvel (`Imports: Quorvel` and an `import` or
#' `importFrom` directive in its `NAMESPACE`) has Quorvel loaded before its own
#' library, and Quorvel loads `Quorvel.so` with `local = FALSE`, so its names
#' are there for the glue to use. Without either way the glue fails to load
#' with an "undefined symbol" error, since R loads package libraries with
#' `local = TRUE` by default.
#'
#' The run-time search path is the folder where Quorvel is installed when the
#' downstream package is built: after installing Quorvel into another library,
#' reinstall the downstream package. The flags are used unquoted, so that
#' folder must not contain blanks.
#'
#' @return A character string of three flags separated by blanks.
#' @examples
#' quorvelLinkFlags()
#'
#' # The line of a downstream package's src/Makevars:
#' # PKG_LIBS = `"$(R_HOME)/bin$(R_ARCH_BIN)/Rscript" -e "cat(Quorvel::quorvelLinkFlags())"`
#' @export
quorvelLinkFlags <- function() {
  libs <- system.file("libs", package = "Quorvel", mustWork = TRUE)
  if (nzchar(.Platform$r_arch) && dir.exists(file.path(libs, .Platform$r_arch))) {
    libs <- file.path(libs, .Platform$r_arch)
  }
  libs <- normalizePath(libs)
  sprintf("-L%s -l:Quorvel%s -Wl,-rpath,%s", libs, .Platform$dynlib.ext, libs)
}
