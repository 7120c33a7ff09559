# Child R processes: for what R's sink cannot see (lines written to C's stderr), for
# finalizers run by gc(), and for cases that must not take the test run down with them.

# Runs code (a character vector of R lines) in a fresh R process that has Quorvel attached
# and, with fixture = TRUE, the glue fixture loaded as `fixture`, reachable through fx().
# Returns the exit status and the lines of stdout and stderr, read at the descriptor level.
# env holds further NAME=value settings for the child's environment.
run_child <- function(code, fixture = TRUE, env = character()) {
  prelude <- c("suppressPackageStartupMessages(library(Quorvel))")
  if (fixture) {
    prelude <- c(prelude,
                 sprintf("fixture <- dyn.load(%s, local = TRUE)", deparse(fixture_path())),
                 "fx <- function(name, ...) .Call(getNativeSymbolInfo(name, fixture), ...)")
  }
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(script, out, err)))
  writeLines(c(prelude, code), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = out, stderr = err, env = c(paste0("R_LIBS=", shQuote(libs)), env))
  res <- list(status = status, stdout = readLines(out, warn = FALSE),
              stderr = readLines(err, warn = FALSE))
  # R's warning that a call left the protection stack moved is passed on to this process's
  # standard error, where tools/run-tests.R fails the file on it, whatever the test expects.
  imbalance <- grep("stack imbalance in ", c(res$stdout, res$stderr), value = TRUE)
  if (length(imbalance)) cat(paste0("child: ", imbalance, "\n"), sep = "", file = stderr())
  res
}
