# Shared steps of the generator's binding tests: build a small C library with R's compiler,
# hand its directory to the generated package, install that package into a private library,
# and compile its glue with every warning on.

# Compiles `sources` (file names in `dir`) into `dir`/lib<name>.so with R's CC; expects the
# shared object to exist (the compiler's output is the label) and returns its path.
build_test_library <- function(dir, sources, name, libs = character()) {
  cc <- strsplit(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"), stdout = TRUE),
                 " ")[[1]]
  so <- file.path(dir, paste0("lib", name, ".so"))
  out <- system2(cc[1], c(cc[-1], "-shared", "-fPIC", "-o", so, file.path(dir, sources), libs),
                 stdout = TRUE, stderr = TRUE)
  expect_true(file.exists(so), label = paste(out, collapse = "\n"))
  so
}

# The compiler and linker flags that find a library built in `dir`, at build and at run time.
test_link_flags <- function(dir) {
  list(cflags = paste0("-I", dir), ldflags = c(paste0("-L", dir), paste0("-Wl,-rpath,", dir)))
}

# Installs the package directories `pkgs` into `lib`; returns the install log.
install_test_binding <- function(lib, pkgs) {
  system2(file.path(R.home("bin"), "R"),
          c("CMD", "INSTALL", "--no-multiarch", "-l", shQuote(lib), shQuote(pkgs)),
          stdout = TRUE, stderr = TRUE)
}

# Expects the glue file `cpp` to compile under -Wall -Wextra with no warning and no error,
# finding the bound headers in `include`.
expect_glue_compiles_clean <- function(cpp, include) {
  cxx <- strsplit(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX17"),
                          stdout = TRUE), " ")[[1]]
  out <- system2(cxx[1], c(cxx[-1], "-std=gnu++17", "-Wall", "-Wextra", "-fsyntax-only",
                           paste0("-I", R.home("include")),
                           paste0("-I", system.file("include", package = "Quorvel")),
                           paste0("-I", include), cpp),
                 stdout = TRUE, stderr = TRUE)
  expect_identical(grep("warning|error", out, value = TRUE), character())
}

# Skips the test unless the generator's tools are here: castxml and the xml2 package.
skip_without_generator <- function() {
  skip_if(!nzchar(Sys.which("castxml")), "castxml is not installed")
  skip_if_not_installed("xml2")
}

# The one generation step behind the binding tests: runs createBindingPackage() and installs
# the package it wrote into a library of its own. Arguments:
#   dir          the test's temporary folder; the library is made as dir/lib
#   pkg          the package folder to write, a path (normally in dir); its last part names
#                the package
#   headers      the headers to bind, as createBindingPackage() takes them
#   libraries    the native libraries the glue links (none for header-only C++)
#   annotations  the annotation file, or NULL
#   cflags, ldflags  where the compiler finds the headers and the linker the libraries
#                (test_link_flags() gives both for a library built in dir)
# Returns list(dir, pkg, lib, messages = the generator's messages, log = the install's log);
# the tests expect dir.exists(file.path(lib, <package>)) where they need the install.
# Under a memory checker the generator runs in a plain R process: it is R code and castxml,
# none of Quorvel's native code, and under valgrind it would take minutes. The calls into the
# installed glue, which the tests make in children (run_child()), still run under the checker.
generate_test_binding <- function(dir, pkg, headers, libraries = character(), annotations = NULL,
                                  cflags = character(), ldflags = character()) {
  args <- list(pkg, headers, libraries, annotations = annotations, cflags = cflags,
               ldflags = ldflags)
  msgs <- if (nzchar(checker_running())) {
    generate_in_plain_r(dir, args)
  } else {
    capture.output(do.call(Quorvel::createBindingPackage, args), type = "message")
  }
  lib <- file.path(dir, "lib")
  dir.create(lib)
  list(dir = dir, pkg = pkg, lib = lib, messages = msgs, log = install_test_binding(lib, pkg))
}

# Runs createBindingPackage(args) in an R process that no checker watches (R itself, not
# Rscript, which the checkers wrap); returns the generator's messages, or the process's output
# when it wrote none.
generate_in_plain_r <- function(dir, args) {
  files <- file.path(dir, c("generate-args.rds", "generate-messages.txt", "generate.R"))
  saveRDS(args, files[1])
  dq <- function(x) deparse(x, width.cutoff = 500L)
  writeLines(c(sprintf("con <- file(%s, open = 'wt'); sink(con, type = 'message')", dq(files[2])),
               sprintf("do.call(Quorvel::createBindingPackage, readRDS(%s))", dq(files[1])),
               "sink(type = 'message'); close(con)"), files[3])
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- system2(file.path(R.home("bin"), "R"), c("--vanilla", "--no-echo", "-f", shQuote(files[3])),
                 stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", shQuote(libs)))
  if (file.exists(files[2]) && length(readLines(files[2]))) readLines(files[2]) else out
}

# Generates the binding `pkg` of `headers` (in `dir`, linking lib<library>.so there) and installs
# it into `dir`/lib; returns the parts the tests read, with the generator's messages.
make_test_binding <- function(dir, pkg, headers, library, annotations) {
  flags <- test_link_flags(dir)
  generate_test_binding(dir, pkg, headers, library, annotations, flags$cflags, flags$ldflags)
}

# The binding of a small C library of tests/testthat/<folder>: <name>.h and <name>.c, built
# at test time as lib<name> in a new temporary folder, bound as package `pkg` (a name) with
# the annotation file `annotations` (a file name in that folder, or NULL), and installed
# there. Skips the test without the generator's tools. Returns what generate_test_binding()
# does. For instance
#   b <- make_c_fixture_binding("owner", "ownerbind", "owner-annotations.dcf")
make_c_fixture_binding <- function(name, pkg, annotations = NULL, folder = "generate") {
  skip_without_generator()
  src <- normalizePath(test_path(folder))
  dir <- tempfile(name)
  dir.create(dir)
  file.copy(file.path(src, paste0(name, c(".h", ".c"))), dir)
  build_test_library(dir, paste0(name, ".c"), name)
  if (!is.null(annotations)) annotations <- file.path(src, annotations)
  make_test_binding(dir, file.path(dir, pkg), paste0(name, ".h"), name, annotations)
}

# The binding of a header-only C++ library whose headers are in tests/testthat/generate-cpp:
# package `pkg` (a name) of `headers`, with the annotation file `annotations` (a file name in
# that folder, or NULL), generated in a new temporary folder and installed there. Skips the
# test without the generator's tools. Returns what generate_test_binding() does and src, the
# folder of the headers (give it to expect_glue_compiles_clean()). For instance
#   b <- make_cpp_test_binding("exbind", "extras.hpp", "extras.dcf")
make_cpp_test_binding <- function(pkg, headers, annotations = NULL) {
  skip_without_generator()
  src <- normalizePath(test_path("generate-cpp"))
  dir <- tempfile(pkg)
  dir.create(dir)
  if (!is.null(annotations)) annotations <- file.path(src, annotations)
  b <- generate_test_binding(dir, file.path(dir, pkg), headers, annotations = annotations,
                             cflags = paste0("-I", src))
  c(b, list(src = src))
}

# Runs R code against an installed test binding in a child R process and returns what the code
# saved. `code` is lines of R (one string or several) with a %s for each value, in order: the
# binding's library (to give library() as lib.loc), the values in `...` (deparsed), and last
# the file to saveRDS() the results to (in b$dir, named `name`). `b` is the binding as
# generate_test_binding() gives it; with `fixture` the child loads the test fixture too
# (run_child()). Expects the child to end with status 0 (its stderr is the label).
#   out <- run_binding_code(b, c("library(minibind, lib.loc = %s)", "saveRDS(mini_add(2L, 3L), %s)"))
run_binding_code <- function(b, code, ..., name = "out.rds", fixture = FALSE) {
  out <- file.path(b$dir, name)
  values <- vapply(list(...), function(x) paste(deparse(x), collapse = "\n"), "")
  text <- do.call(sprintf, c(list(paste(code, collapse = "\n"), deparse(b$lib)), as.list(values),
                             list(deparse(out))))
  res <- run_child(text, fixture = fixture)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  readRDS(out)
}
