# Reads the log of R CMD check (00check.log) and fails on any ERROR or WARNING, and on any
# NOTE but the one the design requires: "checking compiled code", which reports that the
# library writes to stderr (the "variable reference" and "Finalizing" lines) and registers no
# routines (R finds the .Call entry points by their exported names).
# With "tests" after the log's name (make check passes it unless CHECK_ARGS has --no-tests),
# the check must have run the tests, and their output (tests/*.Rout*) must hold no warning of
# a stack imbalance.
# Usage: Rscript tools/check-log.R Quorvel.Rcheck/00check.log [tests]
args <- commandArgs(trailingOnly = TRUE)
log_file <- if (length(args)) args[1] else "Quorvel.Rcheck/00check.log"
want_tests <- identical(args[2], "tests")
# R's curly quotes, as UTF-8 bytes, become plain quotes whatever the locale.
lines <- gsub("\xe2\x80\x98|\xe2\x80\x99", "'", readLines(log_file, warn = FALSE),
              useBytes = TRUE)

# One entry per "* checking ..." line, with the lines that follow it.
starts <- grep("^\\* ", lines)
ends <- c(starts[-1] - 1L, length(lines))
problems <- character()
expected <- 0L
for (k in seq_along(starts)) {
  head <- lines[starts[k]]
  status <- regmatches(head, regexpr("(NOTE|WARNING|ERROR)$", head))
  if (!length(status)) next
  body <- lines[seq.int(starts[k] + 1L, length.out = ends[k] - starts[k])]
  if (status == "NOTE" && startsWith(head, "* checking compiled code")) {
    found <- sub(".*Found '([^']*)'.*", "\\1", grep("Found '", body, value = TRUE))
    registration <- any(grepl("Found no calls to: 'R_registerRoutines', 'R_useDynamicSymbols'",
                              body, fixed = TRUE))
    if (identical(found, "stderr") || (!length(found) && registration)) {
      expected <- expected + 1L
      next
    }
  }
  problems <- c(problems, head, body)
}
status_line <- grep("^Status:", lines, value = TRUE)
if (!length(status_line)) problems <- c(problems, "the check did not finish")
# A step whose result is on a line of its own (the tests: "Running ..." then " ERROR").
if (any(grepl("ERROR|WARNING", status_line)) && !length(problems)) {
  problems <- c(status_line, lines[grep("^\\* checking tests", lines)[1] + 0:30])
  problems <- problems[!is.na(problems)]
}
if (want_tests) {
  if (!any(grepl("^\\* checking tests \\.\\.\\.", lines))) {
    problems <- c(problems, "the check did not run the tests")
  }
  outs <- Sys.glob(file.path(dirname(log_file), "tests", "*.Rout*"))
  imbalance <- unlist(lapply(outs, function(f) {
    grep("stack imbalance in ", readLines(f, warn = FALSE), value = TRUE)
  }))
  if (length(imbalance)) {
    problems <- c(problems, "the tests' output reports a stack imbalance:", imbalance)
  }
}

if (length(problems)) {
  cat("R CMD check reported more than the expected NOTE:\n")
  writeLines(problems)
  quit(status = 1)
}
cat(sprintf("R CMD check: no ERROR, no WARNING, %s%s\n",
            if (expected) "only the expected compiled-code NOTE" else "no NOTE",
            if (want_tests) "; the tests ran, with no stack imbalance" else ""))
