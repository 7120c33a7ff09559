# The glue fixture: every fixture-*.cpp in this folder, compiled at test time into one shared
# object that links against the installed Quorvel.so exactly as generated glue would
# (-I its include/, -L its libs/ with -l:Quorvel.so and an rpath), then loaded with dyn.load.

quorvel_paths <- function() {
  pkg <- system.file(package = "Quorvel")
  libs <- file.path(pkg, "libs")
  arch <- file.path(libs, .Platform$r_arch)
  if (nzchar(.Platform$r_arch) && dir.exists(arch)) libs <- arch
  list(include = file.path(pkg, "include"), libs = normalizePath(libs),
       so = file.path(normalizePath(libs), "Quorvel.so"))
}

r_cmd <- function() file.path(R.home("bin"), "R")

# Builds sources (paths) into dir/name.so against the installed library; returns the path.
build_glue <- function(sources, dir, name) {
  paths <- quorvel_paths()
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  file.copy(sources, dir, overwrite = TRUE)
  writeLines(c(
    "CXX_STD = CXX17",
    sprintf("PKG_CPPFLAGS = -I'%s'", paths$include),
    sprintf("PKG_LIBS = -L'%s' -l:Quorvel.so -Wl,-rpath,'%s'", paths$libs, paths$libs)
  ), file.path(dir, "Makevars"))
  owd <- setwd(dir)
  on.exit(setwd(owd))
  so <- paste0(name, .Platform$dynlib.ext)
  out <- suppressWarnings(system2(r_cmd(), c("CMD", "SHLIB", "-o", so, basename(sources)),
                                  stdout = TRUE, stderr = TRUE))
  if (!is.null(attr(out, "status")) || !file.exists(so)) {
    stop("building ", name, " failed:\n", paste(out, collapse = "\n"), call. = FALSE)
  }
  normalizePath(so)
}

fixture_env <- new.env()

# The loaded fixture DLL: the build that QUORVEL_FIXTURE names (tools/run-tests.R builds it
# once for all the test files of a run), else built on first use.
fixture_dll <- function() {
  if (is.null(fixture_env$dll)) {
    prebuilt <- Sys.getenv("QUORVEL_FIXTURE")
    fixture_env$path <- if (nzchar(prebuilt) && file.exists(prebuilt)) {
      normalizePath(prebuilt)
    } else {
      sources <- list.files(test_path(), "^fixture-.*\\.cpp$", full.names = TRUE)
      build_glue(sources, file.path(tempdir(), "quorvel-fixture"), "quorvel_fixture")
    }
    fixture_env$dll <- dyn.load(fixture_env$path, local = TRUE)
    fixture_env$symbols <- new.env()
  }
  fixture_env$dll
}

fixture_path <- function() {
  fixture_dll()
  fixture_env$path
}

# Calls the fixture's .Call entry point name.
fx <- function(name, ...) {
  dll <- fixture_dll()
  sym <- fixture_env$symbols[[name]]
  if (is.null(sym)) {
    sym <- getNativeSymbolInfo(name, dll)
    assign(name, sym, envir = fixture_env$symbols)
  }
  .Call(sym, ...)
}
