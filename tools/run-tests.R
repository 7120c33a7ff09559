# Runs the test suite against the installed Quorvel, each test file in an R process of its own,
# so that a crash ends only the file it happened in. The glue fixture is built once, before the
# files start, and every process loads that one build. Prints one line per file, every failure
# in full, and ends with the plain summary line "N passed, N failed" (counting test_that()
# blocks); exits non-zero when any block fails or any file ends abnormally.
# Usage: Rscript tools/run-tests.R [filter]
# The filter is a regular expression matched against the file names without "test-" and
# ".R", as testthat's filter is. QUORVEL_TEST_JOBS sets how many files run at a time (default:
# the CPUs this process may use, at most 4).
# One expression, like tools/run-test-file.R: R reads a script as it runs it, and a child that
# shares the script's open file can move the read position under it.
local({
  args <- commandArgs(trailingOnly = TRUE)
  filter <- if (length(args)) args[1] else NULL
  test_dir <- normalizePath("tests/testthat")

  files <- list.files(test_dir, "^test-.*[.][rR]$")
  if (!is.null(filter)) {
    files <- files[grepl(filter, sub("^test-(.*)[.][rR]$", "\\1", files))]
  }
  if (!length(files)) {
    cat("no test file matches", if (is.null(filter)) "" else filter, "\n")
    cat("0 passed, 1 failed\n")
    quit(status = 1)
  }

  jobs <- suppressWarnings(as.integer(Sys.getenv("QUORVEL_TEST_JOBS")))
  if (is.na(jobs) || jobs < 1L) {
    cpus <- suppressWarnings(as.integer(system2("nproc", stdout = TRUE, stderr = FALSE)))
    jobs <- if (length(cpus) == 1L && !is.na(cpus)) min(cpus, 4L) else 2L
  }

  # The tests that build and check packages or run the bad-input sweep skip on CRAN
  # (skip_on_cran()); this runner runs them unless NOT_CRAN says otherwise (NOT_CRAN=false
  # runs the suite as R CMD check does).
  if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")

  run_dir <- tempfile("quorvel-tests-")
  dir.create(run_dir)

  # The fixture, built here once; helper-fixture.R loads the build that QUORVEL_FIXTURE names.
  helpers <- new.env()
  sys.source(file.path(test_dir, "helper-fixture.R"), envir = helpers)
  fixture_so <- tryCatch(
    helpers$build_glue(list.files(test_dir, "^fixture-.*[.]cpp$", full.names = TRUE),
                       file.path(run_dir, "fixture"), "quorvel_fixture"),
    error = function(e) {
      cat(conditionMessage(e), "\n")
      cat("0 passed, 1 failed\n")
      quit(status = 1)
    })

  child_script <- normalizePath("tools/run-test-file.R")

  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)

  start_file <- function(i) {
    out <- file.path(run_dir, sprintf("%02d", i))
    dir.create(out)
    cmd <- sprintf("R_LIBS=%s QUORVEL_FIXTURE=%s %s %s %s %s > %s 2>&1; echo $? > %s",
                   shQuote(libs), shQuote(fixture_so), shQuote(rscript), shQuote(child_script),
                   shQuote(file.path(test_dir, files[i])), shQuote(out),
                   shQuote(file.path(out, "output")), shQuote(file.path(out, "status")))
    system2("sh", c("-c", shQuote(cmd)), wait = FALSE)
    list(out = out, started = Sys.time())
  }

  read_lines <- function(path) if (file.exists(path)) readLines(path, warn = FALSE) else character()

  # The lines that the library writes to stderr by design, from the finalizers and variable
  # references that tests make in their own process; any other output is shown.
  library_line <- "^(Finalizing|variable reference) (0x[0-9a-f]+|\\(nil\\))$"
  # R's warning for a .Call, .External or closure that leaves the protection stack moved.
  imbalance_line <- "stack imbalance in "

  totals <- c(passed = 0L, failed = 0L, skipped = 0L)
  ended_badly <- character()
  unbalanced <- character()

  report_file <- function(i, run) {
    name <- sub("^test-(.*)[.][rR]$", "\\1", files[i])
    status <- suppressWarnings(as.integer(read_lines(file.path(run$out, "status"))))
    outcomes <- strsplit(read_lines(file.path(run$out, "outcomes")), "\t", fixed = TRUE)
    kinds <- vapply(outcomes, `[`, "", 1)
    finished <- "end" %in% kinds
    kinds <- kinds[kinds != "end"]
    counts <- c(passed = sum(kinds == "passed"), failed = sum(kinds == "failed"),
                skipped = sum(kinds == "skipped"))
    output <- read_lines(file.path(run$out, "output"))
    stray <- output[!grepl(library_line, output)]
    secs <- as.numeric(difftime(run$ended, run$started, units = "secs"))
    bad <- !finished || !identical(status, 0L)
    if (bad) {
      counts[["failed"]] <- counts[["failed"]] + 1L
      ended_badly <<- c(ended_badly, files[i])
    }
    # R's warning that a .Call left the protection stack moved, in the file's process or in
    # a child of it (run_child passes children's on), fails the file: one failed block.
    imbalance <- grep(imbalance_line, output, value = TRUE)
    stray <- stray[!grepl(imbalance_line, stray)]
    if (length(imbalance)) {
      counts[["failed"]] <- counts[["failed"]] + 1L
      unbalanced <<- c(unbalanced, files[i])
    }
    mark <- if (bad) "CRASH" else if (counts[["failed"]]) "FAIL" else "ok"
    cat(sprintf("%-5s %-20s %4d passed %3d failed%s  %5.1f s\n", mark, name,
                counts[["passed"]], counts[["failed"]],
                if (counts[["skipped"]]) sprintf(" %3d skipped", counts[["skipped"]]) else "",
                secs))
    problems <- read_lines(file.path(run$out, "problems"))
    if (length(problems)) writeLines(paste0("    ", problems))
    if (length(imbalance)) {
      cat(sprintf("    %s: R reported a stack imbalance (counted as one failed block):\n",
                  files[i]))
      writeLines(paste0("    | ", imbalance))
    }
    if (bad) {
      cat(sprintf("    %s ended abnormally (exit status %s) after %d blocks; its last output:\n",
                  files[i], if (length(status)) status else "unknown", sum(counts) - 1L))
      # R's report of the crash (or a checker's) and the last lines of the process's output.
      shown <- grep("caught|cause|address|Sanitizer|runtime error|Invalid|Abort", output)
      shown <- sort(unique(c(shown, utils::tail(seq_along(output), 3))))
      writeLines(paste0("    | ", output[shown]))
    } else if (length(stray)) {
      cat(sprintf("    output of %s:\n", files[i]))
      writeLines(paste0("    | ", stray))
    }
    totals <<- totals + counts
  }

  # Up to `jobs` files at a time, the largest first (the long files, the sweep among them,
  # then do not start last and leave the other CPUs idle); results are printed in file order
  # as they complete.
  start_order <- order(-file.size(file.path(test_dir, files)))
  runs <- vector("list", length(files))
  done <- logical(length(files))
  next_start <- 1L
  next_report <- 1L
  t0 <- Sys.time()
  while (next_report <= length(files)) {
    running <- which(!vapply(runs, is.null, TRUE) & !done)
    while (length(running) < jobs && next_start <= length(files)) {
      i <- start_order[next_start]
      runs[[i]] <- start_file(i)
      running <- c(running, i)
      next_start <- next_start + 1L
    }
    for (i in running) {
      if (file.exists(file.path(runs[[i]]$out, "status")) &&
          length(read_lines(file.path(runs[[i]]$out, "status")))) {
        done[i] <- TRUE
        runs[[i]]$ended <- Sys.time()
      }
    }
    while (next_report <= length(files) && done[next_report]) {
      report_file(next_report, runs[[next_report]])
      next_report <- next_report + 1L
    }
    if (next_report <= length(files)) Sys.sleep(0.05)
  }
  unlink(run_dir, recursive = TRUE)

  if (length(ended_badly)) {
    cat("Ended abnormally, counted as one failed block each:", paste(ended_badly, collapse = ", "),
        "\n")
  }
  if (length(unbalanced)) {
    cat("Stack imbalance reported, counted as one failed block each:",
        paste(unbalanced, collapse = ", "), "\n")
  }
  cat(sprintf(paste("Counts are test_that() blocks in %d files (%.0f s); a block fails when",
                    "any of its expectations fails.\n"),
              length(files), as.numeric(difftime(Sys.time(), t0, units = "secs"))))
  cat(sprintf("%d passed, %d failed%s\n", totals[["passed"]], totals[["failed"]],
              if (totals[["skipped"]]) sprintf(", %d skipped", totals[["skipped"]]) else ""))
  quit(status = if (totals[["failed"]] > 0 || sum(totals) == 0) 1 else 0)
})
