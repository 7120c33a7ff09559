# The C++ generator on what R may pass and keep (generate-cpp/safety.hpp): object pointers
# refuse NULL unless an annotation or a null default allows it, in-out strings may take NULL
# where the pointer may be null, a call that its result says failed returns none of its
# out-parameters, and references returned into a container end when a later call changes it.
# The generation and the install run in a plain R child; the calls run in a child that the
# memory checkers watch (this file does not skip itself under them).

skip_on_cran()

safety_model <- function(annotations) {
  skip_if(!nzchar(Sys.which("castxml")), "castxml is not installed")
  skip_if_not_installed("xml2")
  dir <- normalizePath(test_path("generate-cpp"))
  xml <- Quorvel:::gen_run_castxml("safety.hpp", paste0("-I", dir))
  Quorvel:::gen_read_castxml(xml, "safety.hpp", "sf", Quorvel:::gen_read_annotations(annotations))
}

safety_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    made <<- make_cpp_test_binding("sfbind", "safety.hpp", "safety.dcf")
    made
  }
})

# Runs each case's text in one checked child with the binding attached: its value, or the
# class and message of its error.
run_safety_cases <- function(b, texts, name) {
  out_file <- file.path(b$dir, paste0(name, ".rds"))
  code <- sprintf(paste("suppressMessages(library(sfbind, lib.loc = %s))",
                        "texts <- %s",
                        "saveRDS(lapply(texts, function(text) tryCatch(eval(parse(text = text), envir = new.env()),",
                        "  error = function(e) list(class = class(e)[1L], message = conditionMessage(e),",
                        "                           code = e$code, detail = e$detail))), %s)", sep = "\n"),
                  deparse(b$lib), paste(deparse(texts), collapse = "\n"), deparse(out_file))
  res <- run_child(code, fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  readRDS(out_file)
}

err <- function(class, message, code = NULL, detail = NULL) {
  list(class = class, message = message, code = code, detail = detail)
}

test_that("the glue compiles without a warning", {
  b <- safety_binding()
  expect_true(dir.exists(file.path(b$lib, "sfbind")), label = paste(b$log, collapse = "\n"))
  expect_glue_compiles_clean(file.path(b$pkg, "src", "sfbind-bindings.cpp"), b$src)
})

test_that("object pointers and in-out strings take NULL only where it may be null", {
  b <- safety_binding()
  refused <- function(arg, what) {
    err("simpleError", sprintf("argument '%s' must be a %s, not NULL", arg, what))
  }
  tree <- "sf::Tree object"
  cases <- list(
    list("sf_value_of(sf_Tree(4L))", 4L),
    list("sf_value_of(NULL)", refused("t", tree)),
    list("c(sf_value_or(NULL, 7L), sf_value_or(sf_Tree(2L), 7L))", c(7L, 2L)),
    # A null default: the argument may be left out or be NULL.
    list("c(sf_value_or_zero(), sf_value_or_zero(NULL), sf_value_or_zero(sf_Tree(5L)))", c(0L, 0L, 5L)),
    # A reference never takes NULL.
    list("sf_by_reference(NULL)", refused("t", tree)),
    # Constructors and methods follow the same rule.
    list("c(sf_Counter(NULL)$n(), sf_Counter(sf_Tree())$n())", c(-1L, 0L)),
    list("sf_Counter(NULL)$add(NULL)", refused("t", tree)),
    list("t <- sf_Tree(); t$add(1L); sf_Counter(NULL)$add(t)", -1L + 1L),
    # In-out strings: NULL is a null pointer only where it may be one.
    list("sf_append_to('ab', 'cd')", list(value = TRUE, s = "abcd")),
    list("sf_append_to(NULL, 'cd')", list(value = FALSE, s = NULL)),
    list("list(sf_shout(2L, 'abc'), sf_shout(2L, NULL), sf_shout(2L))",
         list(list(value = 2L, s = "ABC"), list(value = -1L, s = NULL), -1L)),
    list("sf_reverse('abc')", list(s = "cba")),
    list("sf_reverse(NULL)", err("simpleError", "argument 's' must be one string or a raw vector, not NULL")))
  out <- run_safety_cases(b, vapply(cases, `[[`, "", 1L), "nulls")
  for (i in seq_along(cases)) expect_identical(out[[i]], cases[[i]][[2]], label = cases[[i]][[1]])
  # The help pages say which arguments take NULL.
  rd <- paste(readLines(file.path(b$pkg, "man", "sf.Rd")), collapse = "\n")
  expect_match(rd, "\\code{NULL} passes a null pointer for \\code{t}.", fixed = TRUE)
  expect_match(rd, "\\code{NULL} passes a null pointer for \\code{s}.", fixed = TRUE)
  expect_match(rd, "\\code{t} refuses \\code{NULL} (an R error).", fixed = TRUE)
  # Every function keeps its item, whether or not it has pointer arguments.
  for (f in c("sf_by_reference", "sf_fill", "sf_parse_message", "sf_value_of")) {
    expect_match(rd, sprintf("\\item{\\code{%s}}", f), fixed = TRUE)
  }
})

test_that("a failed call raises its condition and returns none of its out-parameters", {
  b <- safety_binding()
  cases <- list(
    # One value alone means success: the result says nothing beside what the call wrote.
    list("sf_fill(3, 10)", "xxx"),
    list("sf_fill(1e6, 10)", err("fillError", "sf::fill failed: error", FALSE, NA_character_)),
    list("sf_parse_digit('7')", 7L),
    list("sf_parse_digit('x')", err("parseError", "sf::parse_digit failed: not a digit", -2L, "not a digit")),
    list("sf_parse_digit('')", err("parseError", "sf::parse_digit failed: empty text", -1L, "empty text")),
    list("p <- sf_Parser(); p$doubled(4L)", 8L),
    list("p <- sf_Parser(); p$doubled(-4L)", err("parserError", "sf::Parser::doubled failed: error", FALSE, NA_character_)),
    list("p <- sf_Parser(); list(p$remember('a'), p$remember('b'), p$last())", list("", "a", "b")),
    list("p <- sf_Parser(); p$remember('a'); p$remember('')",
         err("parserError", "sf::Parser::remember failed: error", FALSE, NA_character_)))
  out <- run_safety_cases(b, vapply(cases, `[[`, "", 1L), "failures")
  for (i in seq_along(cases)) expect_identical(out[[i]], cases[[i]][[2]], label = cases[[i]][[1]])
  rd <- paste(readLines(file.path(b$pkg, "man", "sf.Rd")), collapse = "\n")
  expect_match(rd, "raises a condition of class \\code{fillError}", fixed = TRUE)
})

test_that("references into a container end when a call changes its storage", {
  b <- safety_binding()
  ended <- function(by) {
    err("endedReferenceError",
        sprintf("argument 'self' refers to a sf::Tree inside an object that %s changed: it can no longer be used", by))
  }
  cases <- list(
    # A child keeps its container alive.
    list("t <- sf_Tree(); k <- t$add(5L); rm(t); invisible(gc()); k$value()", 5L),
    list("t <- sf_Tree(); k <- t$add(5L); t$clear(); k$value()", ended("sf::Tree::clear()")),
    # Growing the vector may move every child: the default ends them.
    list("t <- sf_Tree(); k <- t$add(1L); t$add(2L); k$value()", ended("sf::Tree::add()")),
    # Annotated as changing nothing: references stay.
    list("t <- sf_Tree(); t$add(1L); t$add(2L); a <- t$child(0L); b <- t$child(1L); a$set(9L); c(a$value(), b$value(), t$child(0L)$value())",
         c(9L, 2L, 9L)),
    # A const method changes nothing; its references end like the others.
    list("t <- sf_Tree(); t$add(3L); f <- t$first(); t$count(); f$value()", 3L),
    list("t <- sf_Tree(); t$add(3L); f <- t$first(); t$clear(); f$value()", ended("sf::Tree::clear()")),
    # The children of a child end with it.
    list("t <- sf_Tree(); g <- t$add(1L)$add(2L); t$clear(); g$value()", ended("sf::Tree::clear()")),
    list("t <- sf_Tree(); k <- t$add(1L); g <- k$add(2L); t$child(0L); g$value()", 2L),
    # Through another reference to the same object, and through an argument.
    list("t <- sf_Tree(); k <- t$add(1L); g <- k$add(2L); t$child(0L)$clear(); g$value()", ended("sf::Tree::clear()")),
    list("a <- sf_Tree(); k <- a$add(1L); o <- sf_Tree(); o$swap(a); k$value()", ended("sf::Tree::swap()")),
    list("a <- sf_Tree(); k <- a$add(1L); o <- sf_Tree(); o$take(a); list(k = tryCatch(k$value(), error = function(e) class(e)[1]), n = o$count())",
         list(k = "endedReferenceError", n = 1L)),
    # A field is a child of its object; assigning it ends the references into its old value.
    list("p <- sf_Pair(); k <- p$left$add(1L); r <- p$right; p$left <- sf_Tree(4L); list(tryCatch(k$value(), error = function(e) conditionMessage(e)), r$count(), p$left$value())",
         list("argument 'self' refers to a sf::Tree inside an object that the assignment to sf::Pair::left changed: it can no longer be used", 0L, 4L)),
    list("t <- sf_Tree(); t$add(1L); p <- sf_Pair(); p$left <- t; l <- p$left; p$right <- t; c(l$count(), l$child(0L)$value())", c(1L, 1L)),
    list("s <- sf_Shelf(); l <- s$add()$left; l$set(3L); v <- l$value(); s$clear(); list(v, tryCatch(l$value(), error = function(e) class(e)[1]))",
         list(3L, "endedReferenceError")),
    # An ended reference is refused as an argument too, and the container goes on working.
    list("t <- sf_Tree(); k <- t$add(1L); t$clear(); sf_value_of(k)",
         err("endedReferenceError", "argument 't' refers to a sf::Tree inside an object that sf::Tree::clear() changed: it can no longer be used")),
    list("t <- sf_Tree(); for (i in 1:50) k <- t$add(i); t$clear(); k <- t$add(7L); invisible(gc()); c(k$value(), t$count())", c(7L, 1L)))
  lent <- "argument 'self' refers to a sf::Item that the library lent to the R method visit() for the length of its call: it can no longer be used"
  cases <- c(cases, list(
    # An object lent to an R method is usable during its call, ended after it, even when the
    # method fails.
    list("kept <- NULL; n <- sf_run(sf_Visitor_R(list(visit = function(it) { kept <<- it; nchar(it$text()) }))); list(n, tryCatch(kept$text(), error = function(e) conditionMessage(e)))",
         list(9L, lent)),
    list("kept <- NULL; try(sf_run(sf_Visitor_R(list(visit = function(it) { kept <<- it; stop('no') }))), silent = TRUE); kept$text()",
         err("endedReferenceError", lent))))
  out <- run_safety_cases(b, vapply(cases, `[[`, "", 1L), "references")
  for (i in seq_along(cases)) expect_identical(out[[i]], cases[[i]][[2]], label = cases[[i]][[1]])
  # What the generator could not know is in the coverage report: the non-const methods taken
  # to change storage.
  cov <- utils::read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"))
  assumed <- cov$name[cov$kind == "references"]
  expect_true(any(grepl("sf::Tree::add", assumed, fixed = TRUE)))
  expect_true(any(grepl("sf::Tree::clear", assumed, fixed = TRUE)))
  expect_false(any(grepl("sf::Tree::child|sf::Tree::set|sf::Tree::take|sf::Tree::count", assumed)))
})

test_that("annotations that cannot apply are errors", {
  cases <- list(
    c("Function: sf::by_reference\nNull: t", "Null: t names a reference parameter, which never takes NULL"),
    c("Function: sf::value_of\nNull: nosuch", "names no parameter 'nosuch'"),
    c("Function: sf::Tree::clear\nInvalidates: none, self", "Invalidates: none cannot go with other names"),
    c("Function: sf::Tree::swap\nInvalidates: another", "names no parameter 'another'"),
    c("Errors: sf::nothing_here\nOk: true", "annotation 'Errors: sf::nothing_here' matches no function"))
  for (case in cases) {
    f <- tempfile(fileext = ".dcf")
    writeLines(case[1], f)
    expect_error(safety_model(f), case[2], fixed = TRUE)
  }
  # Invalidates says what a C++ call changes: a C function takes none.
  f <- list(name = "f", returns = Quorvel:::gen_builtin("void"), params = list())
  model <- list(functions = list(f = f), skipped = data.frame(name = character(), kind = character(),
                reason = character()), records = list(), enums = list(), classes = list())
  path <- tempfile(fileext = ".dcf")
  writeLines(c("Function: f", "Invalidates: none"), path)
  expect_error(Quorvel:::gen_annotate(model, Quorvel:::gen_read_annotations(path)),
               "annotation for f: Invalidates applies to C++ declarations only", fixed = TRUE)
  # An Errors rule needs a bool or an integer result: refused when the glue is made.
  b <- safety_binding()
  f <- tempfile(fileext = ".dcf")
  writeLines("Errors: sf::Parser::last\nOk: true", f)
  expect_error(Quorvel::createBindingPackage(tempfile("bad"), "safety.hpp", annotations = f,
                                             cflags = paste0("-I", b$src)),
               "the Errors annotation cannot apply to sf::Parser::last", fixed = TRUE)
})
