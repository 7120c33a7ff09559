# Runs the whole test suite against the installed Quorvel and ends with the plain summary
# line "N passed, N failed" (counting test blocks); exits non-zero when any test fails.
# Usage: Rscript tools/run-tests.R [filter]
args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args)) args[1] else NULL
results <- testthat::test_dir("tests/testthat", package = "Quorvel",
                              load_package = "installed", filter = filter,
                              reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                              stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(results)
failed <- df$failed > 0 | df$error
skipped <- df$skipped & !failed
cat(sprintf("%d passed, %d failed, %d skipped\n", sum(!failed & !skipped), sum(failed),
            sum(skipped)))
quit(status = if (any(failed) || nrow(df) == 0) 1 else 0)
