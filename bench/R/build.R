# Builds the benchmark fixture against the installed Quorvel, the way generated glue links
# (-I its include/, -L its libs/ with -l:Quorvel.so and an rpath), and the peer fixtures
# against Rcpp's and cpp11's headers when those packages are installed.

quorvel_paths <- function() {
  pkg <- system.file(package = "Quorvel")
  if (!nzchar(pkg)) stop("Quorvel is not installed in .libPaths(): ",
                         paste(.libPaths(), collapse = ", "), call. = FALSE)
  libs <- file.path(pkg, "libs")
  arch <- file.path(libs, .Platform$r_arch)
  if (nzchar(.Platform$r_arch) && dir.exists(arch)) libs <- arch
  list(include = file.path(pkg, "include"), libs = normalizePath(libs))
}

# Runs R CMD SHLIB on sources in dir with the given Makevars lines; returns the .so path.
shlib <- function(sources, dir, name, makevars, headers = character()) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  file.copy(c(sources, headers), dir, overwrite = TRUE)
  writeLines(makevars, file.path(dir, "Makevars"))
  owd <- setwd(dir)
  on.exit(setwd(owd))
  so <- paste0(name, .Platform$dynlib.ext)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "R"),
                                  c("CMD", "SHLIB", "-o", so, basename(sources)),
                                  stdout = TRUE, stderr = TRUE,
                                  env = "MAKEFLAGS=-j4"))
  if (!is.null(attr(out, "status")) || !file.exists(so)) {
    stop("building ", name, " failed:\n", paste(out, collapse = "\n"), call. = FALSE)
  }
  normalizePath(so)
}

# The exports that a fixture file names on its "// needs:" lines.
fixture_needs <- function(path) {
  lines <- grep("^// needs:", readLines(path), value = TRUE)
  unlist(strsplit(trimws(sub("^// needs:", "", lines)), "[[:space:]]+"))
}

# Builds bench/fixture/ into dir and loads it. A family file whose exports are missing
# from the installed Quorvel.so is left out; its name and the missing exports are returned
# in attribute "missing" so that the runner reports them.
build_fixture <- function(bench_dir, dir) {
  paths <- quorvel_paths()
  files <- list.files(file.path(bench_dir, "fixture"), "\\.cpp$", full.names = TRUE)
  missing <- list()
  keep <- vapply(files, function(f) {
    absent <- Filter(function(s) !is.loaded(s, PACKAGE = "Quorvel"), fixture_needs(f))
    if (length(absent)) missing[[basename(f)]] <<- absent
    !length(absent)
  }, logical(1))
  headers <- list.files(file.path(bench_dir, "fixture"), "\\.h$", full.names = TRUE)
  so <- shlib(files[keep], file.path(dir, "fixture"), "quorvel_bench", headers = headers, c(
    "CXX_STD = CXX17",
    sprintf("PKG_CPPFLAGS = -I'%s'", paths$include),
    sprintf("PKG_LIBS = -L'%s' -l:Quorvel.so -Wl,-rpath,'%s'", paths$libs, paths$libs)
  ))
  dll <- dyn.load(so, local = TRUE)
  structure(list(dll = dll), missing = missing)
}

# Builds and loads the peer fixture of package pkg ("Rcpp" or "cpp11"), or returns the
# reason it is skipped.
build_peer <- function(bench_dir, dir, pkg) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    return(sprintf("package %s is not installed (make bench-setup installs it)", pkg))
  }
  loadNamespace(pkg)
  src <- file.path(bench_dir, "peers", sprintf("peer-%s.cpp", tolower(pkg)))
  so <- shlib(src, file.path(dir, pkg), sprintf("quorvel_peer_%s", tolower(pkg)), c(
    "CXX_STD = CXX17",
    sprintf("PKG_CPPFLAGS = -I'%s'", system.file("include", package = pkg))
  ))
  dyn.load(so, local = TRUE)
}

# Builds and loads the fixture and prepares the run: the S4 classes the cases use and fixed
# malloc thresholds (see bq_mmap_threshold). Returns the fixture's entry points (fx$bq_time
# and so on, looked up on first use), the families built and the files left out.
load_fixture <- function(bench_dir, work) {
  built <- build_fixture(bench_dir, work)
  fx <- structure(new.env(), class = "bq_symbols")
  assign(".dll", built$dll, envir = fx)
  families <- .Call(fx$bq_families)
  invisible(.Call(fx$bq_mmap_threshold, 2^25))
  setClass("doublePtr", contains = "RNativeReference", where = globalenv())
  setClass("intPtrRef", contains = "RNativeReference", where = globalenv())
  # The class of the tiny bound function's handle, as a binding package would define it.
  setClass("tiny_handlePtr", contains = "RNativeReference", where = globalenv())
  list(fx = fx, families = families, missing = attr(built, "missing"))
}

`$.bq_symbols` <- function(x, name) {
  if (is.null(x[[name]])) assign(name, getNativeSymbolInfo(name, x[[".dll"]]), envir = x)
  x[[name]]
}
