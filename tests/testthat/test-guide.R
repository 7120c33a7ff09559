# Every C and C++ snippet of the guide (the vignette "writing-glue") compiles against the
# installed header with R's compilers and -Wall -Wextra -Werror, one translation unit each.
# A snippet marked {.cpp requires="name ..."} uses names that the header may not declare yet;
# it is compiled as soon as the installed header declares all of them, and skipped, naming
# what is missing, until then.

skip_under_checker("the snippets are compiled, not run")

guide_source <- function() {
  paths <- c(test_path("..", "..", "vignettes", "writing-glue.Rmd"),
             system.file("doc", "writing-glue.Rmd", package = "Quorvel"))
  paths <- paths[nzchar(paths) & file.exists(paths)]
  if (length(paths)) paths[1] else NA_character_
}

# The fenced code blocks of language c or cpp: ```cpp, or ```{.cpp requires="a b"}. Each
# gives its language, its first line in the guide, the names it requires and its code.
guide_snippets <- function(lines) {
  open <- grep("^```(\\{\\.)?(c|cpp)([ }].*)?$", lines)
  fences <- grep("^```\\s*$", lines)
  lapply(open, function(start) {
    end <- fences[fences > start][1]
    head <- lines[start]
    requires <- regmatches(head, regexec("requires=\"([^\"]*)\"", head))[[1]]
    list(language = sub("^```(\\{\\.)?(c|cpp).*$", "\\2", head), line = start,
         requires = if (length(requires)) strsplit(requires[2], "\\s+")[[1]] else character(),
         code = lines[seq.int(start + 1L, length.out = end - start - 1L)])
  })
}

compiler_command <- function(language) {
  config <- function(name) system2(r_cmd(), c("CMD", "config", name), stdout = TRUE)
  if (language == "c") {
    c(strsplit(config("CC"), " ")[[1]], "-std=c99", "-pedantic")
  } else {
    c(strsplit(config("CXX17"), " ")[[1]], config("CXX17STD"))
  }
}

guide_file <- guide_source()
lines <- if (is.na(guide_file)) character() else readLines(guide_file, warn = FALSE)
snippets <- guide_snippets(lines)
header_text <- paste(readLines(file.path(quorvel_paths()$include, "Quorvel.h")),
                     collapse = "\n")

test_that("the guide has its snippets", {
  skip_if(is.na(guide_file), "the guide's source is neither in the source tree nor installed")
  expect_gt(length(snippets), 10)
  expect_true(any(vapply(snippets, function(s) s$language == "c", TRUE)))
})

# A precompiled Quorvel.h per language, built from the installed header with the same flags,
# so that each snippet parses R's headers once rather than once per snippet.
snippet_dir <- tempfile("quorvel-guide-")
dir.create(snippet_dir)
flags <- c("-Wall", "-Wextra", "-Werror", paste0("-I", snippet_dir),
           paste0("-I", quorvel_paths()$include), paste0("-I", R.home("include")))
precompile <- function(language) {
  cmd <- compiler_command(language)
  copy <- file.path(snippet_dir, "Quorvel.h")
  file.copy(file.path(quorvel_paths()$include, "Quorvel.h"), copy, overwrite = TRUE)
  kind <- if (language == "c") "c-header" else "c++-header"
  gch <- file.path(snippet_dir, paste0("Quorvel.h.", language, ".gch"))
  out <- suppressWarnings(system2(cmd[1], c(cmd[-1], flags, "-x", kind, shQuote(copy), "-o",
                                            shQuote(gch)), stdout = TRUE, stderr = TRUE))
  if (!is.null(attr(out, "status"))) return(FALSE)
  # gcc looks for Quorvel.h.gch beside the header; one per language, linked in turn.
  file.copy(gch, file.path(snippet_dir, "Quorvel.h.gch"), overwrite = TRUE)
}

compile_snippet <- function(s, k) {
  cmd <- compiler_command(s$language)
  src <- file.path(snippet_dir, sprintf("snippet-%02d.%s", k, s$language))
  writeLines(s$code, src)
  out <- suppressWarnings(system2(cmd[1], c(cmd[-1], flags, "-c", shQuote(src), "-o",
                                            shQuote(sub("\\.[a-z]+$", ".o", src))),
                                  stdout = TRUE, stderr = TRUE))
  list(status = attr(out, "status") %||% 0L, output = out)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

for (language in c("cpp", "c")) {
  which <- which(vapply(snippets, function(s) s$language == language, TRUE))
  if (length(which)) precompile(language)
  for (k in which) {
    local({
      s <- snippets[[k]]
      title <- sprintf("the guide's %s snippet at line %d compiles with -Werror",
                       if (s$language == "c") "C" else "C++", s$line)
      test_that(title, {
        missing <- s$requires[!vapply(s$requires, function(name) {
          grepl(paste0("\\b", name, "\\b"), header_text, perl = TRUE)
        }, TRUE)]
        skip_if(length(missing) > 0,
                paste("the installed header does not declare", paste(missing, collapse = ", ")))
        res <- compile_snippet(s, k)
        expect_identical(res$output, character())
        expect_identical(res$status, 0L)
      })
    })
  }
}

unlink(snippet_dir, recursive = TRUE)

# The guide's costs are quoted from BENCHMARKS.md as "ratio × floor": each pair must be the
# ratio and floor time of one row there, and the run's date the one BENCHMARKS.md states.
# BENCHMARKS.md lives in the source tree only (it is not part of the package).
test_that("the guide's costs are those of BENCHMARKS.md", {
  bench <- test_path("..", "..", "BENCHMARKS.md")
  skip_if(is.na(guide_file) || !file.exists(bench), "BENCHMARKS.md is not in the source tree")
  marks <- readLines(bench, warn = FALSE)
  section <- lines[seq(grep("^# What each call costs", lines),
                       grep("^# What raises", lines) - 1)]
  run <- regmatches(section, regexpr("2[0-9]{3}-[0-9]{2}-[0-9]{2} at about [0-9:]+ UTC",
                                     section))
  expect_length(run, 1)
  expect_true(any(grepl(paste("Run on", run), marks, fixed = TRUE)))
  pairs <- regmatches(section, gregexpr("[0-9.]+ × [0-9.]+ (ns|µs|ms)", section))
  pairs <- unlist(pairs)
  expect_gt(length(pairs), 20)
  rows <- grep("^\\| [a-z_0-9]+ \\|", marks, value = TRUE)
  cells <- lapply(strsplit(rows, "|", fixed = TRUE), trimws)
  # Columns: case, what, floor, floor time, ratio.
  known <- vapply(cells, function(c) paste(c[6], "x", sub("/element$", "", c[5])), "")
  quoted <- sub(" µs$", " us", sub(" × ", " x ", pairs))
  expect_identical(quoted[!quoted %in% known], character())
})
