# The generator on declarations met in libraries it had not seen: a tag hidden by a function of
# the same name, #define constants that the probe program cannot print, an umbrella header
# whose library sits in a folder beside it, headers that are C but not C++, and two
# declarations that come out under one R name.

skip_under_checker("the generator is R code; the bindings' stage runs generated glue under checkers")

probe_rows <- function(got) {
  values <- vapply(got$constants, function(cst) paste(cst$value), "")
  names(values) <- vapply(got$constants, `[[`, "", "name")
  list(values = values,
       skipped = stats::setNames(got$skipped$reason, got$skipped$name))
}

test_that("the constants probe skips a null string and a constant that traps, keeping the rest", {
  skip_on_cran()
  dir <- tempfile("probe")
  got <- probe_rows(Quorvel:::gen_probe_constants("probe.h", paste0("-I", test_path("generate-quirks")),
                                                  dir = dir))
  expect_identical(got$values, c(PR_ONE = "1", PR_TEXT = "text", PR_LAST = "42"))
  expect_identical(got$skipped[c("PR_NOSTR", "PR_TRAP")],
                   c(PR_NOSTR = "a null pointer", PR_TRAP = "the constants probe crashed on it"))
  expect_false(any(c("PR_ONE", "PR_TEXT", "PR_LAST") %in% names(got$skipped)))
})

test_that("a C++ null pointer constant is skipped, not printed as a string", {
  skip_on_cran()
  got <- probe_rows(Quorvel:::gen_probe_constants("probe.hpp",
                                                  paste0("-I", test_path("generate-quirks"))))
  expect_identical(got$values, c(PR_VERSION = "113", PR_NAME = "box"))
  expect_identical(got$skipped[["PR_NULL"]], "a null pointer")
})

tagclash_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    skip_on_cran()
    made <<- make_c_fixture_binding("tagclash", "qvtagclash", folder = "generate-quirks")
    made
  }
})

test_that("an enumeration whose tag a function hides is spelled with its keyword", {
  b <- tagclash_binding()
  expect_true(dir.exists(file.path(b$lib, "qvtagclash")), label = paste(b$log, collapse = "\n"))
  glue <- file.path(b$pkg, "src", "qvtagclash-bindings.cpp")
  expect_glue_compiles_clean(glue, b$dir)
  expect_match(readLines(glue), "enum tc_mode result = tc_mode(", fixed = TRUE, all = FALSE)
})

test_that("the functions of a hidden tag work through the binding", {
  b <- tagclash_binding()
  code <- c(
    "suppressMessages(library(qvtagclash, lib.loc = %s))",
    "p <- new_tc_pair(); p$mode <- TC_AUTO; p$count <- 5L",
    "x <- list(tc_mode(0L), tc_mode(1L), tc_mode(7L), tc_position(TC_AUTO), tc_pair(p), p$mode)",
    "dput(list(class(x[[1]]), lapply(x, unclass)))")
  res <- run_child(sprintf(paste(code, collapse = "\n"), deparse(b$lib)), fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  got <- eval(parse(text = res$stdout))
  expect_identical(got, list("tc_mode", list(c(TC_OFF = 0L), c(TC_ON = 1L), c(TC_AUTO = 2L),
                                             2L, 205L, c(TC_AUTO = 2L))))
})

test_that("an umbrella header binds the headers of the folder of its name beside it", {
  skip_on_cran()
  skip_if(!nzchar(Sys.which("castxml")), "castxml is not installed")
  skip_if_not_installed("xml2")
  include <- normalizePath(test_path("generate-quirks", "include"))
  flags <- paste0("-I", include)
  xml <- Quorvel:::gen_run_castxml("umb.h", flags, tempfile("castxml"))
  model <- Quorvel:::gen_read_castxml(xml, "umb.h", "umb")
  expect_setequal(names(model$functions), c("umb_core_size", "umb_extra"))
  expect_setequal(basename(model$scope_files), c("core.h", "extra.h"))
  # Their #define constants too, and still none of the other library's.
  got <- probe_rows(Quorvel:::gen_probe_constants("umb.h", flags, files = model$scope_files))
  expect_identical(got$values[order(names(got$values))],
                   c(UMB_CORE_BYTES = "32", UMB_EXTRA_NAME = "extra"))
  expect_false("OTHER_LIMIT" %in% c(names(got$values), names(got$skipped)))
})

test_that("headers that are valid C but not C++ are refused with the reason", {
  skip_on_cran()
  skip_if(!nzchar(Sys.which("castxml")), "castxml is not installed")
  flags <- paste0("-I", normalizePath(test_path("generate-quirks")))
  expect_error(Quorvel:::gen_run_castxml("keywords.h", flags, tempfile("castxml")),
               "though they are valid C.*a C\\+\\+ keyword used as a name")
  # A header that no language reads gets castxml's errors alone.
  err <- tryCatch(Quorvel:::gen_run_castxml("no-such-header.h", flags, tempfile("castxml")),
                  error = conditionMessage)
  expect_match(err, "^castxml could not parse the headers:\n")
  expect_match(err, "no-such-header.h", fixed = TRUE)
})

test_that("R names that two declarations share are reported, not silently replaced", {
  skip_on_cran()
  skip_if(!nzchar(Sys.which("castxml")), "castxml is not installed")
  skip_if_not_installed("xml2")
  path <- file.path(tempfile("kinds"), "qvkinds")
  msgs <- capture.output(
    Quorvel::createBindingPackage(path, "kinds.hpp",
                                  cflags = paste0("-I", normalizePath(test_path("generate-quirks")))),
    type = "message")
  # The enumeration's constants give way to the method, and say so; nothing is left defined
  # twice.
  expect_match(msgs, "the constants of t::node_kind as t_node_kind_values", fixed = TRUE,
               all = FALSE)
  expect_false(any(grepl("R names defined twice", msgs, fixed = TRUE)))
  cov <- read.csv(file.path(path, "inst", "binding-coverage.csv"), stringsAsFactors = FALSE)
  expect_identical(cov$name[cov$kind == "R name"], character())
  # What would still be defined twice is found in the written files: only top-level
  # assignments count.
  files <- list("R/a.R" = c("f <- function() 1", "g <- 2", "h <- function() { f <- 3 }"),
                "R/b.R" = "g <- 3", "src/x.cpp" = "f <- 1;")
  expect_identical(Quorvel:::gen_r_names_twice(files), "g")
})
