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

# Expects a generated binding to pass R CMD check --as-cran. `binding` is the function that
# makes it (returning a list with dir, pkg and lib, as generate_test_binding() does); it is
# called only after the skips, so that a stage that skips builds nothing. `notes` are the
# check's lines ("* checking ... ...") that may end in NOTE; any other NOTE, WARNING or ERROR
# fails. Skipped under GC torture and the memory checkers, whose settings would slow the
# nested check and which check no native code of Quorvel's here (tools/bindings.R checks the
# proof bindings under them), and inside Quorvel's own R CMD check, whose settings the nested
# check would inherit.
expect_binding_passes_check <- function(binding, notes = character()) {
  skip_if(nzchar(Sys.getenv("QUORVEL_GCTORTURE")) || nzchar(Sys.getenv("QUORVEL_VALGRIND_LOGS")) ||
            nzchar(checker_running()) || grepl("asan", Sys.getenv("LD_PRELOAD")) ||
            nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")) || nzchar(Sys.getenv("R_TESTS")),
          "checked by the plain run")
  b <- binding()
  desc <- read.dcf(file.path(b$pkg, "DESCRIPTION"), c("Package", "Version"))
  r <- file.path(R.home("bin"), "R")
  old <- setwd(dirname(b$pkg))
  on.exit(setwd(old))
  system2(r, c("CMD", "build", "--no-build-vignettes", basename(b$pkg)), stdout = FALSE,
          stderr = FALSE)
  log <- system2(r, c("CMD", "check", "--as-cran", "--no-manual",
                      sprintf("%s_%s.tar.gz", desc[, "Package"], desc[, "Version"])),
                 stdout = TRUE, stderr = TRUE,
                 env = c(sprintf("R_LIBS=%s", inner_check_libs(b$lib)),
                         "_R_CHECK_CRAN_INCOMING_=false", "_R_CHECK_CRAN_INCOMING_REMOTE_=false",
                         "_R_CHECK_SYSTEM_CLOCK_=false", "_R_CHECK_FORCE_SUGGESTS_=false"))
  label <- paste(log, collapse = "\n")
  found <- grep("^\\* checking .*\\.\\.\\. (NOTE|WARNING|ERROR)", log, value = TRUE)
  expect_identical(setdiff(found, paste(notes, "... NOTE")), character(), label = label)
  status <- grep("^Status:", log, value = TRUE)
  if (length(notes)) {
    n <- seq_along(notes)
    expect_true(status %in% c("Status: OK", sprintf("Status: %d NOTE%s", n, ifelse(n > 1, "s", ""))),
                label = label)
  } else {
    expect_identical(status, "Status: OK", label = label)
  }
}
