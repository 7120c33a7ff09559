# The C heap blocks that the library takes and gives back, counted in a child R into which
# shim-allocations.c is preloaded (see that file): for the paths that claim to leak nothing,
# and for blocks large enough that one allocated short is overrun into its guard.

alloc_shim_env <- new.env()

# Under make asan and make valgrind a preloaded runtime serves malloc and free itself, and
# checks leaks and overruns on its own.
alloc_shim_usable <- function() !grepl("libasan|vgpreload", Sys.getenv("LD_PRELOAD"))

# The shim, built on first use in the session's temporary folder; returns its path.
alloc_shim <- function() {
  if (is.null(alloc_shim_env$so)) {
    dir <- file.path(tempdir(), "quorvel-alloc-shim")
    dir.create(dir, showWarnings = FALSE)
    file.copy(test_path("shim-allocations.c"), dir, overwrite = TRUE)
    so <- file.path(dir, "shim-allocations.so")
    out <- suppressWarnings(system2(r_cmd(), c("CMD", "SHLIB", "-o", shQuote(so),
                                               shQuote(file.path(dir, "shim-allocations.c"))),
                                    stdout = TRUE, stderr = TRUE))
    if (!file.exists(so)) {
      stop("building the allocation shim failed:\n", paste(out, collapse = "\n"), call. = FALSE)
    }
    alloc_shim_env$so <- normalizePath(so)
  }
  alloc_shim_env$so
}

# Runs each scenario (a named list of R code strings) in one child with the shim preloaded.
# Counting starts just before each scenario's code; the code's value, if it is a list, is
# kept as `value`. Returns, per scenario, c(held, made, overruns) and the value.
run_counted <- function(scenarios, setup = character()) {
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  body <- unlist(lapply(names(scenarios), function(name) c(
    sprintf("found[[%s]] <- local({", deparse(name)),
    "  if (!.C('shim_start', found = 0L)$found) stop('the shim did not find Quorvel.so')",
    sprintf("  value <- tryCatch({ %s }, error = function(e) conditionMessage(e))",
            scenarios[[name]]),
    "  invisible(gc()); invisible(gc())",
    "  n <- .C('shim_counts', held = 0L, made = 0L, overruns = 0L)",
    "  list(counts = unlist(n), value = value)",
    "})")))
  # The preloaded shim is loaded once more, so that .C finds its entry points.
  load <- sprintf("invisible(dyn.load(%s))", deparse(alloc_shim()))
  # Untortured under make gctorture: thousands of tortured resolutions would take many
  # minutes, and what GC torture finds the other tests find.
  child <- if (exists("plain_run_child")) plain_run_child else run_child
  res <- child(c(load, setup, "found <- list()", body,
                 sprintf("saveRDS(found, %s)", deparse(file))),
               env = paste0("LD_PRELOAD=", shQuote(alloc_shim())))
  if (!file.exists(file)) {
    stop("the counting child failed:\n", paste(utils::tail(res$stderr, 20), collapse = "\n"),
         call. = FALSE)
  }
  readRDS(file)
}
