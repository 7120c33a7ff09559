# Installs the example binding (inst/examples/QuorvelExample) against the installed Quorvel,
# then runs its demo, its tests, or both; or checks its tarball with R CMD check --as-cran
# (network checks off), which must give Status: OK, since a downstream package that
# registers its routines has no NOTE to expect. It is built from a copy, so that no build
# files land in the source tree, and installed into the first library of .libPaths().
# Usage: Rscript tools/example.R [demo|test|all|check]
what <- commandArgs(trailingOnly = TRUE)
what <- if (length(what)) what[1] else "all"
if (!what %in% c("demo", "test", "all", "check")) {
  stop("usage: Rscript tools/example.R [demo|test|all|check]")
}
if (!requireNamespace("Quorvel", quietly = TRUE)) {
  stop("install Quorvel first: R CMD INSTALL .", call. = FALSE)
}

# In the session's temporary folder, which R removes when it ends.
dir <- tempfile("quorvel-example-")
dir.create(dir)
invisible(file.copy("inst/examples/QuorvelExample", dir, recursive = TRUE))
pkg <- file.path(dir, "QuorvelExample")
r <- file.path(R.home("bin"), "R")

if (what == "check") {
  owd <- setwd(dir)
  system2(r, c("CMD", "build", "--no-build-vignettes", "QuorvelExample"))
  Sys.setenv(`_R_CHECK_FORCE_SUGGESTS_` = "false", `_R_CHECK_CRAN_INCOMING_` = "false",
             `_R_CHECK_CRAN_INCOMING_REMOTE_` = "false", `_R_CHECK_SYSTEM_CLOCK_` = "false")
  system2(r, c("CMD", "check", "--as-cran", "--no-manual",
               Sys.glob("QuorvelExample_*.tar.gz")))
  log <- readLines(file.path("QuorvelExample.Rcheck", "00check.log"))
  setwd(owd)
  if (!any(log == "Status: OK")) stop("R CMD check of the example binding is not clean")
  cat("example: R CMD check --as-cran: Status: OK\n")
  quit(status = 0)
}

lib <- .libPaths()[1]
status <- system2(r, c("CMD", "INSTALL", "--no-multiarch", "-l", shQuote(lib), shQuote(pkg)),
                  stdout = file.path(dir, "install.log"), stderr = file.path(dir, "install.log"))
if (status != 0) {
  writeLines(readLines(file.path(dir, "install.log")))
  stop("installing the example binding failed", call. = FALSE)
}
cat("QuorvelExample installed in", lib, "\n")

failed <- FALSE
if (what %in% c("test", "all")) {
  results <- as.data.frame(testthat::test_dir(file.path(pkg, "tests", "testthat"),
                                              package = "QuorvelExample",
                                              load_package = "installed",
                                              stop_on_failure = FALSE))
  bad <- results$failed > 0 | results$error
  cat(sprintf("example: %d passed, %d failed\n", sum(!bad), sum(bad)))
  failed <- any(bad) || nrow(results) == 0
}
if (what %in% c("demo", "all")) {
  demo("quorvel", package = "QuorvelExample", ask = FALSE, lib.loc = lib)
}
quit(status = if (failed) 1 else 0)
