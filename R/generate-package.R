# The binding generator's interface: createBindingPackage() makes a package for a C library's
# headers and generateBindings() (re)writes its bindings from its configuration file, the way
# compileAttributes() rewrites Rcpp's glue. What they write is committed to the package; the
# package's users need neither castxml nor xml2.

gen_config_file <- "quorvel-binding.dcf"

#' Create a binding package for a C library
#'
#' Writes a new R package that binds the C library's headers through Quorvel:
#' a `DESCRIPTION` that imports and links to Quorvel, a `src/Makevars` that
#' links the library, a test skeleton, the configuration file
#' `quorvel-binding.dcf` (which headers, which libraries, which annotation
#' file), and then generates its bindings with [generateBindings()].
#'
#' Every library must be installed with its development files (its `.so`
#' link or its `.a` archive): generation stops with an error that names a
#' library the linker would not find, and says which package to install. A
#' call that fails leaves nothing behind: the folders it made are removed, and
#' an empty folder it was given is left empty.
#'
#' @param path The folder of the new package; its last component is the
#'   package's name unless `package` is given. It must not exist yet, or be
#'   empty.
#' @param headers The headers to bind, as `#include <...>` names them, e.g.
#'   `"zlib.h"` (letters, digits and `_ + . / ~ -`).
#' @param libraries The libraries to link, as `-l` names them, e.g. `"z"`, or
#'   `":libfoo.so.1"` for one file (letters, digits and `_ + . -`; flags go
#'   in `ldflags`).
#' @param package The package's name. The names of R's base and recommended
#'   packages, and of the packages a binding uses (`Quorvel`, `methods`,
#'   `testthat`, `bit64`), are refused, whatever their case.
#' @param annotations An annotation file to copy into the package, or `NULL`
#'   for an empty one, `annotations.dcf`, to fill in later (see the vignette
#'   "Generating a binding" for its format).
#' @param cflags Extra preprocessor flags for the headers (e.g.
#'   `"-I/opt/include"`), one flag per string, also used when the package is
#'   built. Flags with spaces, quotes or shell or make metacharacters are
#'   refused, as they would reach `src/Makevars` and the compiler's command
#'   line.
#' @param ldflags Extra linker flags for the libraries (e.g. `"-L/opt/lib"`),
#'   also used to find the libraries' dynamic symbols; checked as `cflags`.
#' @param title The package's title, in title case (as `R CMD check` wants it).
#' @param author The package's author and maintainer, a [person()].
#' @param generate Whether to generate the bindings at once.
#' @return The package's path, invisibly.
#' @seealso [generateBindings()]
#' @examples
#' \dontrun{
#' createBindingPackage(file.path(tempdir(), "zlibr"), "zlib.h", "z")
#' }
#' @export
createBindingPackage <- function(path, headers, libraries = character(),
                                 package = basename(path), annotations = NULL,
                                 cflags = character(), ldflags = character(),
                                 title = tools::toTitleCase(paste(
                                   "Bindings to the C Library Declared in",
                                   paste(headers, collapse = ", "))),
                                 author = utils::person("Binding", "Author",
                                                        email = "author@example.org",
                                                        role = c("aut", "cre")),
                                 generate = TRUE) {
  gen_check_path(path)
  gen_check_strings(headers, "headers", min = 1)
  gen_check_strings(libraries, "libraries")
  gen_check_strings(cflags, "cflags")
  gen_check_strings(ldflags, "ldflags")
  gen_check_inputs(headers, libraries, cflags, ldflags)
  gen_check_package(package)
  if (!is.null(annotations) && (!is.character(annotations) || length(annotations) != 1 ||
                               is.na(annotations))) {
    stop("'annotations' must be NULL or the path of an annotation file", call. = FALSE)
  }
  if (!is.character(title) || length(title) != 1 || is.na(title)) {
    stop("'title' must be one string", call. = FALSE)
  }
  if (!inherits(author, "person")) stop("'author' must be a person()", call. = FALSE)
  if (!is.logical(generate) || length(generate) != 1 || is.na(generate)) {
    stop("'generate' must be TRUE or FALSE", call. = FALSE)
  }
  if (dir.exists(path) && length(list.files(path, all.files = TRUE, no.. = TRUE))) {
    stop("'path' must be a new or an empty folder: ", path, call. = FALSE)
  }
  if (file.exists(path) && !dir.exists(path)) {
    stop("'path' must be a new or an empty folder, not a file: ", path, call. = FALSE)
  }
  if (!is.null(annotations) && !file.exists(annotations)) {
    stop("no annotation file ", annotations, call. = FALSE)
  }
  # A call that fails leaves nothing behind: the folders it made are removed (or the empty
  # folder it was given is emptied again), so that the next call can use the same path.
  made <- gen_missing_folder(path)
  done <- FALSE
  on.exit(if (!done) gen_remove_made(path, made), add = TRUE)
  for (d in c("R", "src", "man", "inst", "tests/testthat")) {
    dir.create(file.path(path, d), recursive = TRUE, showWarnings = FALSE)
  }
  ann_name <- if (is.null(annotations)) "annotations.dcf" else basename(annotations)
  if (is.null(annotations)) {
    writeLines(c("# Annotations for the binding generator: what the headers do not say (see",
                 "# vignette(\"generating-a-binding\", \"Quorvel\")). Lines that start with # are",
                 "# comments."), file.path(path, ann_name))
  } else if (!file.copy(annotations, file.path(path, ann_name))) {
    stop("could not copy the annotation file ", annotations, " into ", path, call. = FALSE)
  }
  write.dcf(data.frame(Headers = paste(headers, collapse = ", "),
                       Libraries = paste(libraries, collapse = ", "),
                       Annotations = ann_name,
                       CFlags = paste(cflags, collapse = " "),
                       LDFlags = paste(ldflags, collapse = " "), check.names = FALSE),
            file.path(path, gen_config_file))
  aut <- gen_person_code(author)
  sysreq <- paste(c(paste0("lib", libraries), "C++17"), collapse = ", ")
  desc <- c(sprintf("Package: %s", package), "Type: Package", sprintf("Title: %s", title),
            "Version: 0.1.0", sprintf("Authors@R: %s", aut),
            sprintf("Description: R bindings to the C library declared in %s, generated with",
                    paste(headers, collapse = ", ")),
            "    'Quorvel' from its headers.",
            "License: MIT + file LICENSE", "Encoding: UTF-8", "Depends: R (>= 4.1.0)",
            "Imports: methods, Quorvel", "LinkingTo: Quorvel",
            "Suggests: testthat (>= 3.0.0), bit64", sprintf("SystemRequirements: %s", sysreq),
            "Config/testthat/edition: 3")
  writeLines(desc, file.path(path, "DESCRIPTION"))
  holder <- paste(format(author, include = c("given", "family")), collapse = ", ")
  writeLines(c("YEAR: 2026", sprintf("COPYRIGHT HOLDER: %s", holder)),
             file.path(path, "LICENSE"))
  writeLines(c("^quorvel-binding\\.dcf$", sprintf("^%s$", gsub(".", "\\.", ann_name, fixed = TRUE)),
               "^.*\\.Rproj$"), file.path(path, ".Rbuildignore"))
  writeLines(c("# Links the bound libraries; Quorvel's names come with its namespace.",
               "CXX_STD = CXX17",
               if (length(cflags)) sprintf("PKG_CPPFLAGS = %s", paste(cflags, collapse = " ")),
               sprintf("PKG_LIBS = %s", paste(c(ldflags, sprintf("-l%s", libraries)), collapse = " "))),
             file.path(path, "src", "Makevars"))
  writeLines(c("library(testthat)", sprintf("library(%s)", package), "",
               sprintf("test_check(\"%s\")", package)), file.path(path, "tests", "testthat.R"))
  writeLines(c(sprintf("# Tests of the %s binding: add one test_that() per behaviour you rely on.",
                       package), "",
               "test_that(\"every exported function calls a routine that the library registers\", {",
               sprintf("  ns <- asNamespace(\"%s\")", package),
               sprintf("  routines <- names(getDLLRegisteredRoutines(\"%s\")$.Call)", package),
               "  for (name in getNamespaceExports(ns)) {",
               "    f <- get(name, envir = ns)",
               "    if (!is.function(f) || methods::is(f, \"genericFunction\")) next",
               "    called <- sub(\"^C_\", \"\", grep(\"^C_\", all.names(body(f)), value = TRUE))",
               "    expect_true(all(called %in% routines), info = name)",
               "  }",
               "})"),
             file.path(path, "tests", "testthat", "test-bindings.R"))
  if (generate) generateBindings(path)
  done <- TRUE
  invisible(path)
}

# The default Title (createBindingPackage()'s default, kept in step with it).
gen_default_title <- function(headers) {
  tools::toTitleCase(paste("Bindings to the C Library Declared in",
                           paste(headers, collapse = ", ")))
}

# A person() as the R code that makes it, for Authors@R: person("Given", "Family", email =
# ..., role = c(...), comment = c(...)), one call per person.
gen_person_code <- function(author) {
  one <- function(p) {
    q <- function(x) if (length(x) == 1 && is.null(names(x))) deparse(x)
                     else paste(deparse(x, width.cutoff = 500L), collapse = " ")
    args <- c(if (length(p$given)) q(p$given), if (length(p$family)) q(p$family),
              if (length(p$email)) paste("email =", q(p$email)),
              if (length(p$role)) paste("role =", q(p$role)),
              if (length(p$comment)) paste("comment =", q(p$comment)))
    sprintf("person(%s)", paste(args, collapse = ", "))
  }
  people <- vapply(unclass(author), function(p) one(p), "")
  if (length(people) == 1) people else sprintf("c(%s)", paste(people, collapse = ", "))
}

# The outermost folder of path that does not exist yet (what a failed call removes), or NA
# when path exists.
gen_missing_folder <- function(path) {
  if (dir.exists(path)) return(NA_character_)
  path <- normalizePath(path, mustWork = FALSE)
  repeat {
    parent <- dirname(path)
    if (dir.exists(parent) || identical(parent, path)) return(path)
    path <- parent
  }
}

gen_remove_made <- function(path, made) {
  if (is.na(made)) {
    unlink(list.files(path, all.files = TRUE, no.. = TRUE, full.names = TRUE),
           recursive = TRUE)
  } else {
    unlink(made, recursive = TRUE)
  }
}

# Names that a binding package cannot take: R's base and recommended packages (R attaches
# or ships them, and a package of the same name would mask one or fail to install) and the
# packages that every binding imports or suggests.
gen_reserved_packages <- c(
  "base", "compiler", "datasets", "graphics", "grDevices", "grid", "methods", "parallel",
  "splines", "stats", "stats4", "tcltk", "tools", "translations", "utils",
  "boot", "class", "cluster", "codetools", "foreign", "KernSmooth", "lattice", "MASS",
  "Matrix", "mgcv", "nlme", "nnet", "rpart", "spatial", "survival",
  "Quorvel", "testthat", "bit64", "R")

gen_check_package <- function(package) {
  if (!is.character(package) || length(package) != 1 || is.na(package) ||
      !grepl("^[A-Za-z][A-Za-z0-9.]*[A-Za-z0-9]$", package)) {
    stop("'package' must be a valid package name (letters, digits and dots)", call. = FALSE)
  }
  # Compared regardless of case: on file systems that ignore it, R cannot tell them apart.
  taken <- gen_reserved_packages[tolower(gen_reserved_packages) == tolower(package)]
  if (length(taken)) {
    stop(sprintf(paste("'package' must not be %s: that name belongs to a package that R",
                       "ships or that the binding uses; give the binding a name of its own",
                       "(for example %s)"),
                 dQuote(package, FALSE), dQuote(paste0(package, "bind"), FALSE)), call. = FALSE)
  }
}

# The libraries and flags go into src/Makevars and into the compiler's command lines, and
# the headers into #include lines: each must be one plain word, so that no shell or make
# metacharacter ever reaches a command.
gen_check_inputs <- function(headers, libraries, cflags, ldflags) {
  bad_lib <- libraries[!grepl("^:?[A-Za-z0-9_][A-Za-z0-9_+.-]*$", libraries)]
  if (length(bad_lib)) {
    stop(sprintf(paste("'libraries' must be library names as -l takes them (\"z\" for libz,",
                       "\":libfoo.so.1\" for a file name): letters, digits and _ + . -,",
                       "with flags in 'ldflags'; %s is not one"),
                 encodeString(bad_lib[1], quote = "\"")), call. = FALSE)
  }
  for (arg in c("cflags", "ldflags")) {
    x <- get(arg)
    bad <- x[!grepl("^[A-Za-z0-9_+=,./:@%~-]+$", x)]
    if (length(bad)) {
      stop(sprintf(paste("'%s' must be compiler flags of letters, digits and _ + = , . / : @",
                         "%% ~ -, one flag per string, without spaces, quotes or shell and make",
                         "metacharacters; %s is not one"),
                   arg, encodeString(bad[1], quote = "\"")), call. = FALSE)
    }
  }
  bad_h <- headers[!grepl("^[A-Za-z0-9_+./~-]+$", headers)]
  if (length(bad_h)) {
    stop(sprintf(paste("'headers' must be header names as #include <...> takes them (letters,",
                       "digits and _ + . / ~ -); %s is not one"),
                 encodeString(bad_h[1], quote = "\"")), call. = FALSE)
  }
}

gen_check_path <- function(path) {
  if (!is.character(path) || length(path) != 1 || is.na(path) || !nzchar(path)) {
    stop("'path' must be one folder name", call. = FALSE)
  }
}

gen_check_strings <- function(x, arg, min = 0) {
  if (!is.character(x) || length(x) < min || anyNA(x) || !all(nzchar(x))) {
    stop(sprintf("'%s' must be a character vector of %s non-empty strings", arg,
                 if (min) "one or more" else "zero or more"), call. = FALSE)
  }
}

#' Generate a package's bindings from its configuration
#'
#' Reads the package's `quorvel-binding.dcf` (fields `Headers`, `Libraries`,
#' `Annotations`, `CFlags`, `LDFlags`), parses the headers with castxml, evaluates their
#' `#define` constants with a probe built by R's C compiler, checks the
#' library's dynamic symbols, applies the annotation file if there is one, and
#' writes the glue (`src/<package>-bindings.cpp` and `src/binding-support.h`),
#' the R functions (`R/bindings.R`), their help pages (`man/`), the
#' `NAMESPACE` and the coverage report `inst/binding-coverage.csv`, which lists
#' every declaration as bound or skipped with its reason. A file is rewritten
#' only when its content changes; the output does not depend on the time or on
#' where the package lives.
#'
#' The configuration is checked as [createBindingPackage()] checks its
#' arguments; an annotation file that it names must exist.
#'
#' Generation needs castxml (Debian: `apt-get install castxml`) and the R
#' package xml2; the generated package needs neither.
#'
#' @param path The package's folder.
#' @param quiet Whether to keep the progress messages and the summary back.
#' @return The coverage report, a data frame (kind, name, status, detail),
#'   invisibly.
#' @seealso [createBindingPackage()]
#' @examples
#' \dontrun{
#' generateBindings("zlibr")
#' }
#' @export
generateBindings <- function(path = ".", quiet = FALSE) {
  gen_check_path(path)
  if (!is.logical(quiet) || length(quiet) != 1 || is.na(quiet)) {
    stop("'quiet' must be TRUE or FALSE", call. = FALSE)
  }
  say <- function(...) if (!quiet) message(...)
  cfg_path <- file.path(path, gen_config_file)
  if (!file.exists(cfg_path)) {
    stop("no ", gen_config_file, " in ", path, ": make the package with createBindingPackage()",
         call. = FALSE)
  }
  cfg <- read.dcf(cfg_path)[1, ]
  field <- function(k) if (k %in% names(cfg) && !is.na(cfg[[k]])) cfg[[k]] else ""
  headers <- gen_split_list(field("Headers"))
  libs <- gen_split_list(field("Libraries"))
  cflags <- strsplit(trimws(field("CFlags")), "\\s+")[[1]]
  cflags <- cflags[nzchar(cflags)]
  ldflags <- strsplit(trimws(field("LDFlags")), "\\s+")[[1]]
  ldflags <- ldflags[nzchar(ldflags)]
  package <- read.dcf(file.path(path, "DESCRIPTION"), fields = "Package")[1, 1]
  # The configuration is edited by hand: its values are checked as createBindingPackage()
  # checks its arguments.
  gen_check_inputs(headers, libs, cflags, ldflags)
  gen_check_package(package)
  ann_file <- field("Annotations")
  ann_path <- if (nzchar(ann_file)) file.path(path, ann_file) else NA
  if (!is.na(ann_path) && !file.exists(ann_path)) {
    stop(sprintf("the annotation file %s that %s names does not exist in %s", ann_file,
                 gen_config_file, path), call. = FALSE)
  }
  annotations <- gen_read_annotations(ann_path)
  # Before castxml runs: a library that is not installed ends generation at once.
  syms <- gen_library_symbols(libs, ldflags)
  gen_need_xml2()

  say(sprintf("Reading %s with castxml", paste(headers, collapse = ", ")))
  work <- tempfile("quorvel-gen")
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  xml <- gen_run_castxml(headers, cflags, file.path(work, "castxml"),
                         extra = gen_cpp_template_uses(annotations))
  model <- gen_read_castxml(xml, headers, package, annotations)
  reached <- setdiff(basename(model$scope_files), basename(headers))
  if (length(reached)) {
    say(sprintf("Also binding the library's own headers they include: %s",
                paste(sort(unique(reached)), collapse = ", ")))
  }
  say(sprintf("Evaluating the #define constants (%s)", basename(gen_r_config("CC"))))
  probe <- gen_probe_constants(headers, cflags, libs, file.path(work, "probe"),
                               files = model$scope_files)
  model$constants <- probe$constants
  model$skipped <- rbind(model$skipped, probe$skipped)
  if (is.null(syms)) {
    say("Could not read the libraries' dynamic symbols: every declared function is bound")
  } else {
    for (n in names(model$functions)) model$functions[[n]]$exported <- n %in% syms
  }
  if (length(model$classes)) {
    model$classes <- gen_cpp_mark_linkable(
      model$classes, gen_cpp_header_symbols(headers, cflags, file.path(work, "inline"),
                                            gen_cpp_template_uses(annotations)), syms, libs)
  }
  model <- gen_annotate(model, annotations)
  # The fast paths of reference objects, when the installed Quorvel has them.
  fast <- all(vapply(c("R_getNativeReferenceFast", "R_findPackageClass",
                       "R_prepareReferenceClass", "R_createNativeReferenceFromPrepared"),
                     gen_quorvel_has, TRUE))
  out <- gen_emit(model, list(fast = fast))
  files <- out$files
  # Two declarations that came out under one R name: the later silently replaces the earlier.
  twice <- gen_r_names_twice(files)
  if (length(twice)) {
    say(sprintf(paste("R names defined twice (%d; the later definition replaces the earlier,",
                      "so the first is unreachable): %s"),
                length(twice), paste(twice, collapse = ", ")))
    out$coverage <- rbind(out$coverage, data.frame(
      kind = "R name", name = twice, status = "defined twice",
      detail = "two declarations have this R name: the later replaces the earlier",
      stringsAsFactors = FALSE))
  }
  support <- system.file("generator", "binding-support.h", package = "Quorvel")
  if (!nzchar(support)) support <- file.path("inst", "generator", "binding-support.h")
  files[[file.path("src", "binding-support.h")]] <- readLines(support)
  cov <- out$coverage
  files[[file.path("inst", "binding-coverage.csv")]] <-
    utils::capture.output(utils::write.csv(cov, row.names = FALSE))
  changed <- 0L
  for (f in names(files)) changed <- changed + gen_write_if_changed(file.path(path, f), files[[f]])
  # Help pages of declarations no longer bound.
  man <- list.files(file.path(path, "man"), "\\.Rd$", full.names = TRUE)
  for (m in man) {
    rel <- file.path("man", basename(m))
    if (!rel %in% names(files) && any(grepl("Generated by Quorvel::generateBindings()",
                                            readLines(m, n = 1), fixed = TRUE))) {
      unlink(m)
      changed <- changed + 1L
    }
  }
  if (length(out$owned)) {
    say(sprintf("R owns what these return (%d): %s", length(out$owned),
                paste(out$owned, collapse = "; ")))
  }
  if (length(out$counted)) {
    say(sprintf("Counted types, R holds a count of each object it refers to (%d): %s",
                length(out$counted), paste(out$counted, collapse = "; ")))
  }
  if (length(out$end_candidates)) {
    say(sprintf("Possible end functions, not annotated (%d; annotate Type: / Destroy:): %s",
                length(out$end_candidates), paste(out$end_candidates, collapse = "; ")))
  }
  if (length(out$given)) {
    say(sprintf("Given to the library, no longer ended by R (%d): %s", length(out$given),
                paste(out$given, collapse = "; ")))
  }
  if (length(out$unknown)) {
    say(sprintf("Ownership unknown, never freed by R (%d; annotate Free: or Owns:): %s",
                length(out$unknown), paste(out$unknown, collapse = "; ")))
  }
  cov_counted <- cov[cov$status %in% c("bound", "skipped"), ]
  tab <- table(cov_counted$kind, cov_counted$status)
  say(sprintf("%s: %s", package, paste(sprintf("%s %d bound, %d skipped", rownames(tab),
                                                 if ("bound" %in% colnames(tab)) tab[, "bound"] else 0L,
                                                 if ("skipped" %in% colnames(tab)) tab[, "skipped"] else 0L),
                                         collapse = "; ")))
  if (nrow(out$renamed)) {
    say(sprintf("renamed in R (a trailing underscore for reserved words and names R attaches by default; no leading underscore): %s",
                paste(sprintf("%s as %s", out$renamed$name, out$renamed$r_name), collapse = ", ")))
  }
  # Lengths that go with a pointer but that nothing checks: the author should know of each.
  unchecked <- grepl("unchecked length:", cov$detail, fixed = TRUE)
  if (any(unchecked)) {
    say(sprintf("%d function%s with an unchecked length (annotate Buffer: or Values:): %s",
                sum(unchecked), if (sum(unchecked) == 1) "" else "s",
                paste(cov$name[unchecked], collapse = ", ")))
  }
  # Writable memory with no length at all: the library may write any amount into it.
  unbounded <- grepl("unbounded write:", cov$detail, fixed = TRUE)
  if (any(unbounded)) {
    say(sprintf("%d function%s writing through a pointer of no length (annotate Buffer:, Size:, Out: or Const:): %s",
                sum(unbounded), if (sum(unbounded) == 1) "" else "s",
                paste(cov$name[unbounded], collapse = ", ")))
  }
  # Read-only memory with no length: the library may read more than R passed.
  overread <- grepl("unbounded read:", cov$detail, fixed = TRUE)
  if (any(overread)) {
    say(sprintf("%d function%s reading through a pointer of no length (annotate Buffer: or Size:): %s",
                sum(overread), if (sum(overread) == 1) "" else "s",
                paste(cov$name[overread], collapse = ", ")))
  }
  say(sprintf("%d file%s written; coverage report: %s", changed, if (changed == 1) "" else "s",
              file.path(path, "inst", "binding-coverage.csv")))
  invisible(cov)
}

# Writes lines to path unless it already holds exactly them; 1 when written.
gen_write_if_changed <- function(path, lines) {
  text <- paste0(paste(lines, collapse = "\n"), "\n")
  if (file.exists(path)) {
    old <- readChar(path, file.size(path), useBytes = TRUE)
    if (identical(old, text)) return(0L)
  }
  dir.create(dirname(path), recursive = TRUE, showWarnings = FALSE)
  writeChar(text, path, eos = NULL, useBytes = TRUE)
  1L
}

# Whether the installed Quorvel.h declares name (used to take the newer fast paths).
gen_quorvel_has <- function(name) {
  h <- system.file("include", "Quorvel.h", package = "Quorvel")
  nzchar(h) && any(grepl(paste0("\\b", name, "\\("), readLines(h, warn = FALSE)))
}

# The names that the generated R files assign more than once at their top level, in order.
gen_r_names_twice <- function(files) {
  r_files <- names(files)[startsWith(names(files), "R/") & endsWith(names(files), ".R")]
  assigned <- character()
  for (f in r_files) {
    exprs <- tryCatch(parse(text = files[[f]], keep.source = FALSE), error = function(e) NULL)
    for (e in exprs) {
      if (is.call(e) && identical(e[[1]], as.name("<-")) && is.name(e[[2]])) {
        assigned <- c(assigned, as.character(e[[2]]))
      }
    }
  }
  unique(assigned[duplicated(assigned)])
}
