# Downstream packages that link their glue against Quorvel, installed with R CMD INSTALL into a
# temporary library and loaded in fresh R processes: (a) a package that imports Quorvel and has
# no link flags; (b) a package linked with quorvelLinkFlags(), which loads on its own; (c) one
# with neither, which fails to load with "undefined symbol".

skip_on_cran()  # installs packages (CI runs it)

# The glue of every downstream package: wraps and resolves int cells, asks a bare external
# pointer whether its address is null (a .Call entry point of Quorvel, which needs no classes),
# and derives a class from RDerivedClass whose method "hello" is an R function.
downstream_glue <- function(pkg) {
  c("#include <Quorvel.h>",
    "#include <stdio.h>",
    "",
    "#include <new>",
    "#include <typeinfo>",
    "",
    "static int cells[2];",
    "",
    "extern \"C\" SEXP ds_wrap(SEXP i) {",
    "    return R_createNativeReference(&cells[INTEGER(i)[0]], \"intPtr\", \"intPtr\");",
    "}",
    "",
    "extern \"C\" SEXP ds_resolve(SEXP obj) {",
    "    void *p = R_getNativeReference(obj, \"obj\", \"intPtr\");",
    "    return Rf_ScalarInteger(p == &cells[0] ? 0 : p == &cells[1] ? 1 : -1);",
    "}",
    "",
    "extern \"C\" SEXP ds_is_nil(SEXP ptr) { return R_isNilPointer(ptr); }",
    "",
    "class Greeter : public RDerivedClass {",
    "  public:",
    "    explicit Greeter(SEXP methods) : RDerivedClass(methods) {}",
    "    SEXP R_getDefaultMethods() const override { return R_NilValue; }",
    "};",
    "",
    "static Greeter *greeter = nullptr;",
    "",
    "// Makes the Greeter (once) and gives a reference object whose address is its base part.",
    "extern \"C\" SEXP ds_greeter(SEXP methods) {",
    "    if (!greeter) greeter = new (std::nothrow) Greeter(methods);",
    "    if (!greeter) Rf_error(\"%s\", \"cannot allocate a Greeter\");",
    "    return R_createNativeReference(static_cast<RDerivedClass *>(greeter), \"intPtr\",",
    "                                   \"Greeter\");",
    "}",
    "",
    "// Calls the Greeter's method hello through Quorvel's lookup and call.",
    "extern \"C\" SEXP ds_hello(void) {",
    "    SEXP call = PROTECT(Rf_lang1(greeter->lookupFunction(\"hello\")));",
    "    SEXP value = greeter->callMethod(call);",
    "    UNPROTECT(1);",
    "    return value;",
    "}",
    "",
    "// The address of the type information that the glue uses for RDerivedClass.",
    "extern \"C\" SEXP ds_typeinfo(void) {",
    "    char text[32];",
    "    snprintf(text, sizeof text, \"%p\", static_cast<const void *>(&typeid(RDerivedClass)));",
    "    return Rf_mkString(text);",
    "}",
    "",
    "static const R_CallMethodDef calls[] = {{\"ds_wrap\", (DL_FUNC)&ds_wrap, 1},",
    "                                        {\"ds_resolve\", (DL_FUNC)&ds_resolve, 1},",
    "                                        {\"ds_is_nil\", (DL_FUNC)&ds_is_nil, 1},",
    "                                        {\"ds_greeter\", (DL_FUNC)&ds_greeter, 1},",
    "                                        {\"ds_hello\", (DL_FUNC)&ds_hello, 0},",
    "                                        {\"ds_typeinfo\", (DL_FUNC)&ds_typeinfo, 0},",
    "                                        {NULL, NULL, 0}};",
    "",
    sprintf("extern \"C\" void R_init_%s(DllInfo *dll) {", pkg),
    "    R_registerRoutines(dll, NULL, calls, NULL, NULL);",
    "    R_useDynamicSymbols(dll, FALSE);",
    "}")
}

# The PKG_LIBS line of a downstream src/Makevars that links explicitly, as the README gives it.
flags_line <- paste0("PKG_LIBS = `\"$(R_HOME)/bin$(R_ARCH_BIN)/Rscript\" -e ",
                     "\"cat(Quorvel::quorvelLinkFlags())\"`")

# Writes the source of a downstream package into dir and returns its folder. With imports, the
# package imports Quorvel; with flags, its Makevars links with quorvelLinkFlags().
write_downstream <- function(dir, pkg, imports, flags) {
  path <- file.path(dir, pkg)
  dir.create(file.path(path, "R"), recursive = TRUE)
  dir.create(file.path(path, "src"))
  writeLines(c(
    paste("Package:", pkg), "Version: 0.0.1", "Title: Downstream Glue of Quorvel",
    "Description: Glue that calls Quorvel's exported functions.",
    "License: MIT", "Encoding: UTF-8",
    if (imports) "Imports: methods, Quorvel",
    "LinkingTo: Quorvel"), file.path(path, "DESCRIPTION"))
  writeLines(c(
    sprintf("useDynLib(%s, .registration = TRUE)", pkg),
    if (imports) "importFrom(Quorvel, isNilPointer)",
    "export(wrap, resolve, is_nil, greeter, hello, typeinfo)"), file.path(path, "NAMESPACE"))
  writeLines(c(
    "wrap <- function(i) .Call(ds_wrap, as.integer(i))",
    "resolve <- function(x) .Call(ds_resolve, x)",
    "is_nil <- function(ptr) .Call(ds_is_nil, ptr)",
    "greeter <- function(methods) .Call(ds_greeter, methods)",
    "hello <- function() .Call(ds_hello)",
    "typeinfo <- function() .Call(ds_typeinfo)"), file.path(path, "R", "glue.R"))
  writeLines(c("CXX_STD = CXX17", if (flags) flags_line), file.path(path, "src", "Makevars"))
  writeLines(downstream_glue(pkg), file.path(path, "src", "glue.cpp"))
  path
}

downstream_env <- new.env()

# The temporary library holding the three packages, installed on first use in the session's
# temporary folder, which R removes when the session ends.
downstream_lib <- function() {
  if (is.null(downstream_env$lib)) {
    dir <- tempfile("quorvel-downstream-")
    lib <- file.path(dir, "lib")
    dir.create(lib, recursive = TRUE)
    pkgs <- c(write_downstream(dir, "dsImports", imports = TRUE, flags = FALSE),
              write_downstream(dir, "dsFlags", imports = FALSE, flags = TRUE),
              write_downstream(dir, "dsNeither", imports = FALSE, flags = FALSE))
    # No test load: dsNeither cannot load on its own, which is what it is there to show.
    out <- suppressWarnings(system2(r_cmd(), c("CMD", "INSTALL", "--no-test-load", "-l",
                                               shQuote(lib), shQuote(pkgs)),
                                    stdout = TRUE, stderr = TRUE))
    if (!is.null(attr(out, "status"))) {
      stop("installing the downstream packages failed:\n", paste(out, collapse = "\n"),
           call. = FALSE)
    }
    downstream_env$lib <- normalizePath(lib)
  }
  downstream_env$lib
}

downstream_so <- function(pkg) {
  file.path(downstream_lib(), pkg, "libs", paste0(pkg, .Platform$dynlib.ext))
}

# Runs code in a fresh R process that sees the temporary library and Quorvel's, with nothing
# attached beforehand and LD_LIBRARY_PATH as R sets it. Returns the exit status and the lines
# of stdout (output) and of stderr.
run_downstream <- function(code) {
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(script, out, err)))
  writeLines(code, script)
  libs <- paste(c(downstream_lib(), .libPaths()), collapse = .Platform$path.sep)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = out, stderr = err, env = paste0("R_LIBS=", shQuote(libs)))
  list(status = status, output = readLines(out, warn = FALSE),
       stderr = readLines(err, warn = FALSE))
}

# The NEEDED entries of a shared object's dynamic section, and its run-time search path.
dynamic_section <- function(so) {
  out <- system2("readelf", c("-d", shQuote(so)), stdout = TRUE)
  field <- function(kind) sub(".*\\[(.*)\\].*", "\\1", grep(kind, out, value = TRUE))
  list(needed = field("\\(NEEDED\\)"), runpath = field("\\((RUNPATH|RPATH)\\)"))
}

test_that("quorvelLinkFlags() names the installed library's folder, the library and an rpath", {
  libs <- quorvel_paths()$libs
  expect_identical(quorvelLinkFlags(),
                   paste0("-L", libs, " -l:Quorvel.so -Wl,-rpath,", libs))
  expect_true(file.exists(file.path(libs, "Quorvel.so")))
  # The README (in the source tree only, not in the package) documents the same line.
  readme <- test_path("..", "..", "README.md")
  skip_if(!file.exists(readme), "no README.md: not run from the source tree")
  expect_true(flags_line %in% readLines(readme))
})

test_that("a package that imports Quorvel links with no flags and calls its names", {
  skip_if(!nzchar(Sys.which("readelf")), "readelf is not installed")
  expect_false("Quorvel.so" %in% dynamic_section(downstream_so("dsImports"))$needed)
  res <- run_downstream(c(
    "library(dsImports)",
    "x <- wrap(1)",
    "cat(class(x), resolve(x), resolve(wrap(0)), '\\n')",
    "cat(is_nil(x@ref), is_nil(new('externalptr')), '\\n')",
    # A class derived in the glue: Quorvel finds and calls its R method, and reads its method
    # list back through its vtable; the glue uses Quorvel's type information for the base.
    "g <- greeter(list(hello = function() 'hello from R'))",
    "cat(hello(), Quorvel::derivedClassMethods(g)$hello(), '\\n')",
    "quorvel_typeinfo <- getNativeSymbolInfo('_ZTI13RDerivedClass', 'Quorvel')$address",
    "cat(typeinfo() == Quorvel::addressOf(quorvel_typeinfo), '\\n')"))
  expect_identical(res$output,
                   c("intPtr 1 0 ", "FALSE TRUE ", "hello from R hello from R ", "TRUE "))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
})

test_that("a package linked with quorvelLinkFlags() loads before Quorvel, with one copy", {
  skip_if(!nzchar(Sys.which("readelf")), "readelf is not installed")
  libs <- quorvel_paths()$libs
  section <- dynamic_section(downstream_so("dsFlags"))
  expect_true("Quorvel.so" %in% section$needed)
  expect_identical(section$runpath, libs)
  res <- run_downstream(c(
    sprintf("libs <- %s", deparse(libs)),
    "stopifnot(!grepl(libs, Sys.getenv('LD_LIBRARY_PATH'), fixed = TRUE))",
    "library(dsFlags)",
    "cat(is_nil(new('externalptr')), 'Quorvel' %in% loadedNamespaces(), '\\n')",
    "library(Quorvel)",
    "x <- wrap(1)",
    "cat(class(x), resolve(x), '\\n')",
    "g <- greeter(list(hello = function() 'hello from R'))",
    "cat(hello(), Quorvel::derivedClassMethods(g)$hello(), '\\n')",
    # The library that dsFlags' glue loaded is the one R loaded for Quorvel: one mapping.
    "maps <- grep('Quorvel.so', readLines('/proc/self/maps'), value = TRUE, fixed = TRUE)",
    "cat(length(unique(sub('.* ', '', maps))), '\\n')"))
  expect_identical(res$output,
                   c("TRUE FALSE ", "intPtr 1 ", "hello from R hello from R ", "1 "))
  expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
})

test_that("glue with neither way fails to load with an undefined symbol", {
  so <- downstream_so("dsNeither")
  quorvel_so <- quorvel_paths()$so
  cases <- list(
    # Nothing has loaded Quorvel.so.
    list(prelude = character(), loads = FALSE),
    # Loaded as R loads package libraries by default, local = TRUE: its names stay hidden.
    list(prelude = sprintf("invisible(dyn.load(%s, local = TRUE))", deparse(quorvel_so)),
         loads = FALSE),
    # Loaded by Quorvel itself, with local = FALSE: the same glue now loads.
    list(prelude = "library(Quorvel)", loads = TRUE))
  for (case in cases) {
    res <- run_downstream(c(
      case$prelude,
      "r <- tryCatch({ library(dsNeither); cat(is_nil(new('externalptr')), '\\n') },",
      "              error = function(e) cat(conditionMessage(e), '\\n'))"))
    expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
    if (case$loads) {
      expect_identical(res$output, "TRUE ")
    } else {
      text <- paste(res$output, collapse = "\n")
      expect_match(text, paste0(so, ": undefined symbol: (R_isNilPointer|R_createNativeReference",
                                "|R_getNativeReference)"))
    }
  }
})

test_that("the example binding builds against the installed Quorvel and passes its tests", {
  source <- system.file("examples", "QuorvelExample", package = "Quorvel")
  expect_true(nzchar(source))
  dir <- tempfile("quorvel-example-")
  dir.create(file.path(dir, "lib"), recursive = TRUE)
  on.exit(unlink(dir, recursive = TRUE))
  file.copy(source, dir, recursive = TRUE)
  out <- suppressWarnings(system2(r_cmd(), c("CMD", "INSTALL", "-l",
                                             shQuote(file.path(dir, "lib")),
                                             shQuote(file.path(dir, "QuorvelExample"))),
                                  stdout = TRUE, stderr = TRUE))
  if (!is.null(attr(out, "status"))) {
    fail(paste(c("installing the example binding failed:", out), collapse = "\n"))
    return()
  }
  tests <- file.path(dir, "QuorvelExample", "tests", "testthat")
  script <- file.path(dir, "run.R")
  writeLines(c(
    sprintf("res <- as.data.frame(testthat::test_dir(%s, package = 'QuorvelExample',",
            deparse(tests)),
    "  load_package = 'installed', stop_on_failure = FALSE, reporter = 'silent'))",
    "cat(sprintf('%d tests, %d failed\\n', nrow(res), sum(res$failed > 0 | res$error)))"),
    script)
  libs <- paste(c(file.path(dir, "lib"), .libPaths()), collapse = .Platform$path.sep)
  res <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--vanilla", shQuote(script)), stdout = TRUE,
                                  stderr = FALSE, env = paste0("R_LIBS=", shQuote(libs))))
  expect_match(res[length(res)], "^[1-9][0-9]* tests, 0 failed$")
})
