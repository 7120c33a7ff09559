# Runs one test file for tools/run-tests.R, in an R process of its own: a reporter appends
# each test block's outcome to out/outcomes as soon as the block ends, and each problem in full
# to out/problems, so that what ran before a crash is kept. The last line of out/outcomes is
# "end" when the file ran to its end.
# Usage: Rscript tools/run-test-file.R <test file> <out dir>
# The whole script is one expression that ends in quit(): R reads a script as it runs it, and
# a child process that shares the script's open file can move the read position under it.
local({
  args <- commandArgs(trailingOnly = TRUE)
  file <- args[1]
  out <- args[2]
  suppressPackageStartupMessages(library(testthat))
  outcomes <- file(file.path(out, "outcomes"), "w")
  problems <- file(file.path(out, "problems"), "w")
  BlockReporter <- R6::R6Class("BlockReporter", inherit = testthat::Reporter, public = list(
    state = NULL,
    start_test = function(context, test) self$state <- "passed",
    add_result = function(context, test, result) {
      kind <- if (inherits(result, c("expectation_failure", "expectation_error"))) {
        "failed"
      } else if (inherits(result, "expectation_skip")) {
        "skipped"
      } else {
        return()
      }
      outside <- is.null(self$state)
      if (is.null(test)) test <- "(code outside test_that())"
      if (kind == "failed" || outside || self$state != "failed") {
        self$state <- kind
      }
      where <- if (!is.null(result$srcref)) {
        sprintf("%s:%d", basename(file), result$srcref[1])
      } else {
        basename(file)
      }
      label <- if (kind == "failed") {
        if (inherits(result, "expectation_error")) "Error" else "Failure"
      } else {
        "Skip"
      }
      text <- conditionMessage(result)
      writeLines(c(sprintf("-- %s (%s): %s", label, where, test), text, ""), problems)
      flush(problems)
      # Outside a block nothing else will record the outcome.
      if (outside) {
        self$record(test, kind)
        self$state <- NULL
      }
    },
    end_test = function(context, test) {
      if (!is.null(self$state)) self$record(test, self$state)
      self$state <- NULL
    },
    record = function(test, kind) {
      writeLines(paste(kind, gsub("[\t\n]", " ", test), sep = "\t"), outcomes)
      flush(outcomes)
    }
  ))
  reporter <- BlockReporter$new()
  invisible(testthat::test_file(file, reporter = reporter, package = "Quorvel",
                                load_package = "installed", stop_on_failure = FALSE))
  writeLines("end\t", outcomes)
  close(outcomes)
  close(problems)
  quit(status = 0)
})
