# A session that starts without the methods package attached (Rscript
# --default-packages=base, R_DEFAULT_PACKAGES=NULL): attaching Quorvel attaches methods, and
# a binding that only loads Quorvel's namespace still resolves its references.

# Runs code in a fresh Rscript with only base attached and the glue fixture loaded as fx();
# returns the exit status and the lines of stdout and stderr.
run_base_only <- function(code) {
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(script, out, err)))
  writeLines(c(
    sprintf("fixture <- dyn.load(%s, local = TRUE)", deparse(fixture_path())),
    "fx <- function(name, ...) .Call(getNativeSymbolInfo(name, fixture), ...)",
    code), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("--vanilla", "--default-packages=base", shQuote(script)),
                    stdout = out, stderr = err, env = paste0("R_LIBS=", shQuote(libs)))
  list(status = status, stdout = readLines(out, warn = FALSE),
       stderr = readLines(err, warn = FALSE))
}

# Resolution through the glue, with and without a type test, and through a variable reference.
resolve_lines <- c(
  "x <- fx('fx_create_ref', 0L, 'intPtr', 'intPtr')",
  "v <- methods::new('VariableReference', ref = fx('fx_create_ref', 1L, 'intPtr', 'intRef'))",
  "cat(fx('fx_resolve', x, 'intPtr') == fx('fx_cell_address', 0L),",
  "    fx('fx_resolve', v, 'int') == fx('fx_cell_address', 1L),",
  "    length(Quorvel::pointerList(list(x, v))), '\\n')")

test_that("attaching Quorvel attaches methods, and references resolve", {
  res <- run_base_only(c(
    "stopifnot(!'package:methods' %in% search())",
    "library(Quorvel)",
    "cat('package:methods' %in% search(), '\\n')",
    resolve_lines))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  expect_identical(res$stdout, c("TRUE ", "TRUE TRUE 2 "))
})

test_that("a binding that only loads Quorvel's namespace resolves references", {
  res <- run_base_only(c(
    "invisible(loadNamespace('Quorvel'))",
    "cat('package:methods' %in% search(), '\\n')",
    resolve_lines))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  expect_identical(res$stdout, c("FALSE ", "TRUE TRUE 2 "))
})

test_that("an is() visible from the global environment is still the one called", {
  res <- run_base_only(c(
    "invisible(loadNamespace('Quorvel'))",
    "is <- function(object, class2) { cat('global is\\n'); methods::is(object, class2) }",
    "x <- fx('fx_create_ref', 0L, 'intPtr', 'intPtr')",
    "cat(fx('fx_resolve', x, 'intPtr') == fx('fx_cell_address', 0L), '\\n')"))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
  expect_identical(res$stdout, c("global is", "TRUE "))
})
