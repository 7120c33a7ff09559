# Packages that the tests build and check with R CMD check.

# The library paths for an R CMD check that a test runs: lib (the test's own library of the
# package), then this process's libraries. An outer R CMD check --as-cran runs the tests with
# a library of its own first, holding links to the packages the tests may use and, for each
# recommended package not declared, a stand-in (a DESCRIPTION and a file "dummy_for_check"):
# the inner check's Rd cross-references would take a stand-in for the package and find no
# help pages in it. Such a library is given as a copy of its links without the stand-ins.
inner_check_libs <- function(lib) {
  libs <- vapply(.libPaths(), function(l) {
    pkgs <- list.files(l, full.names = TRUE)
    stand_in <- file.exists(file.path(pkgs, "dummy_for_check"))
    if (!any(stand_in)) return(l)
    copy <- tempfile("check-lib-")
    dir.create(copy)
    file.symlink(normalizePath(pkgs[!stand_in]), copy)
    copy
  }, "", USE.NAMES = FALSE)
  paste(c(lib, libs), collapse = .Platform$path.sep)
}
