# Runs code in a fresh R process with QuorvelExample attached; gives its exit status and the
# lines it wrote to stdout and to stderr (where Quorvel's finalizer writes "Finalizing 0x...").
run_child <- function(code) {
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(script, out, err)))
  writeLines(c("suppressPackageStartupMessages(library(QuorvelExample))", code), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = out, stderr = err, env = paste0("R_LIBS=", shQuote(libs)))
  list(status = status, stdout = readLines(out, warn = FALSE),
       stderr = readLines(err, warn = FALSE))
}
