# The generator's inputs: names and flags that reach commands and src/Makevars, package
# names, libraries that are not installed, and what a failed createBindingPackage() leaves.
# Every check runs before castxml, so most of these need neither castxml nor xml2.

skip_under_checker("the checks are R code: no native code of Quorvel's runs here")

# Runs code in a fresh working folder and tells whether a file named FILE appeared there.
in_scratch <- function(code) {
  dir <- tempfile("inputs")
  dir.create(dir)
  old <- setwd(dir)
  on.exit({
    setwd(old)
    unlink(dir, recursive = TRUE)
  })
  result <- tryCatch(force(code), error = function(e) e)
  list(result = result, touched = file.exists(file.path(dir, "FILE")))
}

hostile <- list(
  # argument, value, start of the error
  list("libraries", "m; touch FILE #", "'libraries' must be library names as -l takes them"),
  list("libraries", "$(shell touch FILE)", "'libraries' must be library names"),
  list("libraries", "z -lm", "'libraries' must be library names"),
  list("libraries", "-lz", "'libraries' must be library names"),
  list("libraries", "z\ntouch FILE", "'libraries' must be library names"),
  list("cflags", "-I/tmp;touch FILE", "'cflags' must be compiler flags"),
  list("cflags", "-DX=`touch FILE`", "'cflags' must be compiler flags"),
  list("ldflags", "$(shell touch FILE)", "'ldflags' must be compiler flags"),
  list("ldflags", "-L/tmp|touch", "'ldflags' must be compiler flags"),
  list("headers", "zlib.h>\n#include <stdio.h", "'headers' must be header names"),
  list("headers", "a\"b.h", "'headers' must be header names")
)

for (case in hostile) {
  local({
    case <- case
    test_that(sprintf("createBindingPackage() refuses %s = %s, running nothing", case[[1]],
                      encodeString(case[[2]], quote = "\"")), {
      path <- tempfile("pkg")
      args <- list(path, headers = "zlib.h", libraries = "z", generate = TRUE)
      args[[case[[1]]]] <- case[[2]]
      got <- in_scratch(do.call(Quorvel::createBindingPackage, args))
      expect_s3_class(got$result, "error")
      expect_match(conditionMessage(got$result), encodeString(case[[2]], quote = "\""),
                   fixed = TRUE)
      expect_true(startsWith(conditionMessage(got$result), case[[3]]),
                  label = conditionMessage(got$result))
      expect_false(got$touched)
      expect_false(dir.exists(path))
    })
  })
}

test_that("plain library names and flags are accepted as they are", {
  path <- tempfile("pkg")
  Quorvel::createBindingPackage(path, c("zlib.h", "json/value.h"),
                                c("z", "stdc++", "gtk-3", "python3.11", ":libz.so.1"),
                                package = "zbind",
                                cflags = c("-I/opt/x_1/include", "-DLEVEL=2", "-std=gnu11"),
                                ldflags = c("-L/opt/lib", "-Wl,-rpath,/opt/lib"),
                                generate = FALSE)
  makevars <- readLines(file.path(path, "src", "Makevars"))
  expect_true(any(makevars == paste("PKG_LIBS = -L/opt/lib -Wl,-rpath,/opt/lib -lz -lstdc++",
                                    "-lgtk-3 -lpython3.11 -l:libz.so.1")))
})

test_that("a configuration edited by hand is checked as the arguments are", {
  path <- tempfile("pkg")
  Quorvel::createBindingPackage(path, "zlib.h", "z", generate = FALSE)
  cfg <- file.path(path, "quorvel-binding.dcf")
  good <- read.dcf(cfg)
  edits <- list(c("Libraries", "z, m; touch FILE #", "'libraries' must be library names"),
                c("LDFlags", "-L/x $(shell touch FILE)", "'ldflags' must be compiler flags"))
  for (edit in edits) {
    bad <- good
    bad[1, edit[1]] <- edit[2]
    write.dcf(bad, cfg)
    got <- in_scratch(Quorvel::generateBindings(path, quiet = TRUE))
    expect_s3_class(got$result, "error")
    expect_true(startsWith(conditionMessage(got$result), edit[3]),
                label = conditionMessage(got$result))
    expect_false(got$touched)
  }
  write.dcf(good, cfg)
  desc <- file.path(path, "DESCRIPTION")
  lines <- readLines(desc)
  writeLines(sub("^Package: .*", "Package: stats", lines), desc)
  expect_error(Quorvel::generateBindings(path, quiet = TRUE),
               "'package' must not be \"stats\"", fixed = TRUE)
})

test_that("a binding cannot take the name of a package R ships or the binding uses", {
  for (name in c("base", "Quorvel", "quorvel", "stats", "utils", "methods", "MASS", "Matrix",
                 "survival", "testthat", "grDevices")) {
    path <- tempfile("pkg")
    expect_error(Quorvel::createBindingPackage(path, "zlib.h", "z", package = name,
                                               generate = FALSE),
                 sprintf("'package' must not be \"%s\": that name belongs to a package", name),
                 fixed = TRUE)
    expect_false(dir.exists(path))
  }
  path <- file.path(tempfile("pkg"), "base")
  expect_error(Quorvel::createBindingPackage(path, "zlib.h", "z", generate = FALSE),
               "'package' must not be \"base\"", fixed = TRUE)
  expect_false(dir.exists(dirname(path)))
})

test_that("a library that is not installed is named, with the package to install", {
  path <- tempfile("pkg")
  err <- expect_error(Quorvel::createBindingPackage(path, "zlib.h", c("z", "qvnosuchlib")))
  msg <- conditionMessage(err)
  expect_match(msg, "the library \"qvnosuchlib\" was not found", fixed = TRUE)
  expect_match(msg, "no libqvnosuchlib.so or libqvnosuchlib.a on the linker's path", fixed = TRUE)
  expect_match(msg, "apt-get install libqvnosuchlib-dev", fixed = TRUE)
  expect_match(msg, "give its folder with -L in 'ldflags'", fixed = TRUE)
  err <- expect_error(Quorvel::createBindingPackage(tempfile("pkg"), "zlib.h", ":libqvno.so.3",
                                                    ldflags = "-L/nonexistent"))
  expect_match(conditionMessage(err),
               "no libqvno.so.3 in the -L folders of 'ldflags' or on the linker's path",
               fixed = TRUE)
})

test_that("a failed createBindingPackage() leaves nothing that stops the next call", {
  # A new folder (with a parent that did not exist either) is removed again.
  path <- file.path(tempfile("parent"), "zbind")
  expect_error(Quorvel::createBindingPackage(path, "zlib.h", "qvnosuchlib"),
               "the library \"qvnosuchlib\" was not found", fixed = TRUE)
  expect_false(dir.exists(dirname(path)))
  # An empty folder that was given is left, empty.
  empty <- tempfile("empty")
  dir.create(empty)
  expect_error(Quorvel::createBindingPackage(empty, "zlib.h", "qvnosuchlib", package = "zbind"),
               "the library \"qvnosuchlib\" was not found", fixed = TRUE)
  expect_true(dir.exists(empty))
  expect_length(list.files(empty, all.files = TRUE, no.. = TRUE), 0)
  expect_error(Quorvel::createBindingPackage(path, "zlib.h", annotations = tempfile()),
               "no annotation file", fixed = TRUE)
  expect_false(dir.exists(dirname(path)))
  # The same paths then take a package.
  for (p in c(path, empty)) {
    Quorvel::createBindingPackage(p, "zlib.h", "z", package = "zbind", generate = FALSE)
    expect_true(file.exists(file.path(p, "DESCRIPTION")))
  }
})

test_that("a failure in castxml leaves no folder either", {
  skip_without_generator()
  path <- tempfile("pkg")
  expect_error(suppressMessages(Quorvel::createBindingPackage(path, "qv-no-such-header.h")))
  expect_false(dir.exists(path))
})

test_that("an annotation file that the configuration names must exist", {
  path <- tempfile("pkg")
  Quorvel::createBindingPackage(path, "zlib.h", "z", generate = FALSE)
  # Without annotations of its own, a package gets an annotation file of comments to fill.
  ann <- file.path(path, "annotations.dcf")
  expect_true(file.exists(ann))
  expect_length(Quorvel:::gen_read_annotations(ann), 0)
  unlink(ann)
  expect_error(Quorvel::generateBindings(path, quiet = TRUE),
               sprintf("the annotation file annotations.dcf that quorvel-binding.dcf names does not exist in %s",
                       path), fixed = TRUE)
})

test_that("the symbols of a library are read from shared objects, linker scripts and archives", {
  skip_if(!nzchar(Sys.which("nm")), "nm is not installed")
  expect_true(all(c("deflate", "inflate", "compressBound") %in%
                  Quorvel:::gen_library_symbols("z")))
  cc <- strsplit(Quorvel:::gen_r_config("CC"), " ", fixed = TRUE)[[1]]
  # A library that comes only as an archive, found through -L.
  dir <- tempfile("archive")
  dir.create(dir)
  writeLines("int qv_archived(int x) { return x + 1; }", file.path(dir, "a.c"))
  system2(cc[1], c(cc[-1], "-c", "-o", file.path(dir, "a.o"), file.path(dir, "a.c")))
  system2("ar", c("rcs", file.path(dir, "libqvarchived.a"), file.path(dir, "a.o")))
  skip_if(!file.exists(file.path(dir, "libqvarchived.a")), "no archive could be made")
  expect_true("qv_archived" %in% Quorvel:::gen_library_symbols("qvarchived", paste0("-L", dir)))
  # glibc's libm.so is a linker script naming the shared object it stands for.
  libm <- suppressWarnings(system2(cc[1], "-print-file-name=libm.so", stdout = TRUE))
  script <- file.exists(libm) &&
    any(grepl("GROUP|INPUT", suppressWarnings(readLines(libm, n = 50, warn = FALSE))))
  skip_if(!script, "libm.so is no linker script here")
  expect_true(all(c("cos", "sqrt") %in% Quorvel:::gen_library_symbols("m")))
})
