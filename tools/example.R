# Installs the example binding (inst/examples/QuorvelExample) against the installed Quorvel,
# then runs its demo, its tests, or both. It is built from a copy, so that no build files
# land in the source tree, and installed into the first library of .libPaths() (R_LIBS).
# Usage: Rscript tools/example.R [demo|test|all]
what <- commandArgs(trailingOnly = TRUE)
what <- if (length(what)) what[1] else "all"
if (!what %in% c("demo", "test", "all")) stop("usage: Rscript tools/example.R [demo|test|all]")
if (!requireNamespace("Quorvel", quietly = TRUE)) {
  stop("install Quorvel first: R CMD INSTALL .", call. = FALSE)
}

dir <- tempfile("quorvel-example-")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
file.copy("inst/examples/QuorvelExample", dir, recursive = TRUE)
pkg <- file.path(dir, "QuorvelExample")
lib <- .libPaths()[1]
status <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "INSTALL", "--no-multiarch", "-l", shQuote(lib), shQuote(pkg)),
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
