# Packages that the tests build and check with R CMD check.

# The library paths for an R CMD check that a test runs: lib (the test's own library of the
# package), then this process's libraries, less those that an outer R CMD check --as-cran
# made for the tests, where each recommended package that is not declared is a stand-in (a
# DESCRIPTION and a file "dummy_for_check"): the inner check's Rd cross-references would
# take the stand-ins for the packages and find no help pages in them.
inner_check_libs <- function(lib) {
  libs <- .libPaths()
  stand_ins <- vapply(libs, function(l) {
    length(Sys.glob(file.path(l, "*", "dummy_for_check"))) > 0
  }, TRUE)
  paste(c(lib, libs[!stand_ins]), collapse = .Platform$path.sep)
}
