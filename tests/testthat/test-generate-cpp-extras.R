# The C++ generator on constructs of generate-cpp/extras.hpp: members named as R's macros,
# names and values, arrays, in-out strings, omittable pointers, string views, overloads whose
# declaration order shows a wrong rank, 64-bit results, builders, friend-only and incomplete
# classes, declarations that no symbol backs, annotations on methods. Generated, installed and
# called in a child process.

skip_on_cran()  # generates and installs a package

extras_model <- function(annotations = file.path(test_path("generate-cpp"), "extras.dcf")) {
  skip_without_generator()
  skip_under_checker("the reader is R code and castxml, no native code of Quorvel's")
  dir <- normalizePath(test_path("generate-cpp"))
  xml <- Quorvel:::gen_run_castxml("extras.hpp", paste0("-I", dir))
  Quorvel:::gen_read_castxml(xml, "extras.hpp", "ex", Quorvel:::gen_read_annotations(annotations))
}

extras_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    made <<- make_cpp_test_binding("exbind", "extras.hpp", "extras.dcf")
    made
  }
})

test_that("a name and a value stay two arguments; a pointer and a count make one", {
  model <- list(classes = list())
  b <- Quorvel:::gen_builtin
  par <- function(name, type) Quorvel:::gen_param(name, type)
  cp <- function(t) Quorvel:::gen_pointer(Quorvel:::gen_const(t))
  wp <- function(t) Quorvel:::gen_pointer(t)
  int <- b("int", 32L)
  cases <- list(
    list(list(par("name", cp(b("char"))), par("value", int)), c("in", "in")),
    list(list(par("key", cp(b("char"))), par("nbytes", int)), c("buffer", "length")),
    list(list(par("key", cp(b("char"))), par("keyLength", int)), c("buffer", "length")),
    list(list(par("out", wp(b("double"))), par("n", int)), c("array", "length")),
    list(list(par("xs", cp(b("int"))), par("count", int)), c("array", "length")),
    list(list(par("out", wp(b("double"))), par("scale", int)), c("in", "in")))
  for (case in cases) {
    expect_identical(Quorvel:::gen_cpp_param_roles(case[[1]], model, arrays = TRUE)$roles,
                     case[[2]], label = paste(vapply(case[[1]], `[[`, "", "name"), collapse = ", "))
  }
})

test_that("an umbrella header binds the library's own headers that it includes", {
  skip_without_generator()
  skip_under_checker("the reader is R code and castxml, no native code of Quorvel's")
  dir <- normalizePath(test_path("generate-cpp"))
  xml <- Quorvel:::gen_run_castxml("umbrella.hpp", paste0("-I", dir))
  m <- Quorvel:::gen_read_castxml(xml, "umbrella.hpp", "ex")
  expect_true(all(c("ex::Store", "ex::Piece", "namespace ex") %in% names(m$classes)))
  expect_identical(basename(m$scope_files), "extras.hpp")
  # Which files are the library's own: its folder, or in a shared include folder the
  # siblings named after the listed header.
  files <- c(a = "/usr/include/snappy.h", b = "/usr/include/snappy-sinksource.h",
             c = "/usr/include/stdio.h", d = "/usr/include/json/value.h",
             e = "/usr/include/json/detail/config.h", f = "/usr/include/jsonx.h")
  expect_identical(unname(Quorvel:::gen_library_own_files(files, "snappy.h")),
                   c(FALSE, TRUE, FALSE, FALSE, FALSE, FALSE))
  expect_identical(unname(Quorvel:::gen_library_own_files(files, "json/value.h")),
                   c(FALSE, FALSE, FALSE, TRUE, TRUE, FALSE))
})

test_that("annotations that match nothing, or cannot apply to C++, are errors", {
  cases <- list(
    c("Function: ex::Store::nothing_here\nSkip: gone", "matches no function, method or constructor"),
    c("Function: ex::Store::fill\nOut: nosuch", "names no parameter 'nosuch'"),
    c("Function: ex::Store::Set\nCallback: name", "Callback cannot apply to a C++ declaration"),
    c("Function: ex::Store::Set\nGives: name", "Gives cannot apply to a C++ declaration"),
    c("Function: ex::report\nOwns: out = fclose", "Owns applies to the result"),
    c("Template: ex::Store::Set\nTypes: int", "made no instance"))
  for (case in cases) {
    f <- tempfile(fileext = ".dcf")
    writeLines(case[1], f)
    expect_error(extras_model(f), case[2], fixed = TRUE)
  }
})

test_that("what cannot be called is skipped with its reason; overloads R cannot tell apart are listed", {
  b <- extras_binding()
  expect_true(dir.exists(file.path(b$lib, "exbind")), label = paste(b$log, collapse = "\n"))
  cov <- utils::read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"))
  row <- function(name) {
    r <- cov[cov$name == name, ]
    paste(r$status, r$detail)
  }
  expect_identical(row("ex::Auditor"), "skipped known only from a friend declaration")
  expect_identical(row("ex::Opaque"), "skipped an incomplete type (declared, never defined here)")
  expect_identical(row("int ex::Store::missing() const"),
                   "skipped neither a library exports it nor a header defines it inline")
  expect_identical(row("int ex::Store::hidden() const"), "skipped left out by the annotation file")
  expect_identical(row("int ex::Store::twice() const"), "bound ex_Store_twice")
  # A class template's instance is no record of the C side either: the package installs.
  expect_false(any(grepl("is_wide<", cov$name, fixed = TRUE)))
  expect_match(row("int ex::report(int v, FILE *out)"), "^bound ex_report without its defaulted arguments")
  amb <- cov[cov$kind == "overload", ]
  # An operator's const and non-const overloads (ex::Row::operator[]) read and assign: no
  # ambiguity.
  expect_setequal(amb$name, c("ex::push", "ex::same", "ex::Piece::Piece"))
  expect_match(amb$detail[amb$name == "ex::same"], "int ex::same(short int v) and int ex::same(int v)",
               fixed = TRUE)
})

test_that("the glue compiles without a warning, with members named as R's macros", {
  b <- extras_binding()
  expect_glue_compiles_clean(file.path(b$pkg, "src", "exbind-bindings.cpp"), b$src)
})

test_that("arguments, overloads, results and builders behave as an R user expects", {
  skip_if_not_installed("bit64")
  b <- extras_binding()
  cases <- list(
    # R's macros do not rename the library's members.
    list("s <- ex_Store(); s$Set('abc', 5L); s$Free(); list(s$length(), s$error())", list(0L, FALSE)),
    list("s <- ex_Store(); s$Set('abc', 5L); list(s$length(), s$last())", list(5L, "abc")),
    list("s <- ex_Store(); s$Set('k', 2L); x <- c(1, 2); s$shift(x); list(s$shift(x), x)",
         list(list(values = c(3, 4)), c(1, 2))),
    list("s <- ex_Store(); s$Set('k', 2L); s$fill(3L)", list(out = c(2L, 4L, 6L))),
    list("ex_Store()$shift(c(1L, NA))", "argument 'values' must hold no NA"),
    list("ex_Store()$fill(-1L)", "argument 'n' is out of range for its C++ type"),
    # A builder gives the object itself back, invisibly.
    list("s <- ex_Store(); v <- withVisible(s$add(2L)); list(v$visible, identical(v$value, s), s$add(1L)$length())",
         list(FALSE, TRUE, 3L)),
    list("s <- ex_Store(); identical(s$self(), s)", TRUE),
    list("s <- ex_Store(); s$Set('k', 4L); s$twice()", 8L),
    # Overloads by R type, whatever their order in the header.
    list("vapply(list(1/3, 1L, bit64::as.integer64('5000000000'), TRUE, 'a'), ex_kind, '')",
         c("double", "int", "int64", "bool", "string")),
    list("ex_push(1/3) == 1/3", TRUE),
    list("c(ex_put(42L), ex_put('*'))", c("int", "char *")),
    list("ex_letter(42L)", "argument 'c' must be one string of one byte (a C++ char), not integer"),
    list("ex_letter('A')", "A"),
    # Writable strings are read and written; an out-parameter named value keeps its name.
    list("ex_replace('hello world', 'world', 'R')", list(value = TRUE, text = "hello R")),
    list("ex_upper('abc')", list(text = "ABC")),
    list("ex_parse('abcd')", list(value = TRUE, value_ = 4L)),
    list("ex_report(3L)", 3L),
    # 64-bit values as integer64, exactly; an unsigned one above 2^63 - 1 as its 64 bits.
    list("ex_large() == bit64::as.integer64('9007199254740993')", TRUE),
    list("ex_negative()", bit64::as.integer64(-5)),
    list("ex_biggest()", bit64::as.integer64(-1)),
    # Vectors of sizes are doubles; strings that are no UTF-8 keep their bytes, marked so.
    list("ex_sizes(3)", c(3, 3)),
    list("x <- ex_names_of(); list(x[1], Encoding(x), charToRaw(x[2]))",
         list("ok", c("unknown", "bytes"), as.raw(c(0x63, 0x61, 0x66, 0xe9)))),
    # NA passes a null pointer only where a Null: annotation says so, never the text "NA".
    list("c(ex_cross_maybe(NA_character_), ex_cross_maybe(NULL), ex_cross_maybe('NA'))", c(-1L, -1L, 2L)),
    # Vectors of numbers: each element checked, 64-bit ones as integer64.
    list("ex_widen(c(1L, 2L)) == bit64::as.integer64(c('3000000000', '6000000000'))", c(TRUE, TRUE)),
    list("length(ex_widen(NULL))", 0L),
    list("ex_widen(c(1, 2.5))", "element 2 of argument 'xs' is not a whole number in the range of its C++ type"),
    list("ex_widen(c(1L, NA))", "argument 'xs' must hold no NA"),
    list("ex_total(bit64::as.integer64(c('5000000000', '1'))) == bit64::as.integer64('5000000001')", TRUE),
    list("c(ex_count_true(c(TRUE, FALSE, TRUE)), ex_count_true(logical()))", c(2L, 0L)),
    list("ex_count_true(c(TRUE, NA))", "argument 'xs' must hold no NA"),
    # A view made of an R string keeps the bytes as long as it lives; a raw vector is copied.
    list("p <- ex_Piece(paste0('abc', 'def')); invisible(gc()); p$str()", "abcdef"),
    list("r <- charToRaw('xyz'); p <- ex_Piece(r); r[1] <- as.raw(65); p$str()", "xyz"),
    list("c(ex_echo('hello'), ex_measure('abcd'), ex_measure(ex_Piece('ab')))", c("hello", "4", "2")),
    # A raw vector is a view of its bytes, as the view's constructor takes it.
    list("c(ex_measure(as.raw(c(0x61, 0, 0x62))), ex_Piece(as.raw(c(0x61, 0, 0x62)))$size())", c(3L, 3L)),
    # An exception's condition carries what its class exposes.
    # A member of a class with fields gives those fields (a position's line and column).
    list("e <- tryCatch(ex_parse_or_throw(3L), error = function(e) e); list(class(e)[1:2], conditionMessage(e), e$line, e$token, e$fatal, e$at_line, e$at_column)",
         list(c("ex::ParseError", "std::runtime_error"), "unexpected token", 3L, "}", TRUE, 30L, 7L)),
    # Operators are R's.
    list("t <- ex_Table('a'); list(t[[2L]], t == ex_Table('a'), t == ex_Table('b'), t < ex_Table('b'), format(t), capture.output(t))",
         list("a#2", TRUE, FALSE, TRUE, "Table a", "Table a")),
    list("r <- ex_Row(); t <- ex_Table(paste0('z', 'z')); r[[1L]] <- t; rm(t); invisible(gc()); c(r[[1L]]$name(), r[[2L]]$name())",
         c("zz", "a")),
    # A method named as another class's constructor takes a suffix; x$ref() keeps its name.
    list("list(ex_node_ref()$id(), ex_node()$ref(), ex_node_ref_method(ex_node()))", list(8L, 7L, 7L)),
    # Template instances that the annotation file asks for.
    list("b <- ex_Bag(); list(b$get_int(), ex_Bag_get_double(b), ex_twice_int(3L), ex_twice_double(1.25), ex_twice_string('ab'))",
         list(2L, 2.5, 6L, 2.5, "abab")),
    # The R implementation's constructor keeps the library's default argument.
    list("c(ex_visit_all(ex_Visitor_R(list()), 3L), ex_visit_all(ex_Visitor_R(list(), 1L), 3L),
           ex_visit_all(ex_Visitor_R(list(visit = function(x) x * 100L)), 3L))", c(33L, 6L, 300L)),
    # A fixed argument reaches both constructors as its parameter's type (a null FILE *).
    list("list(ex_visit_all(ex_Tally(5L), 3L), ex_visit_all(ex_Tally_R(list(), 1L), 3L), ex_Tally(5L)$logs())",
         list(18L, 6L, FALSE)))
  texts <- vapply(cases, `[[`, "", 1L)
  out <- run_binding_code(b, c(
    "binding <- 'exbind'",
    "suppressMessages(library(binding, lib.loc = %s, character.only = TRUE))",
    "texts <- %s",
    "saveRDS(lapply(texts, function(text) tryCatch(eval(parse(text = text), envir = new.env()),",
    "  error = function(e) conditionMessage(e))), %s)"), texts, name = "cases.rds")
  for (i in seq_along(cases)) {
    expect_identical(out[[i]], cases[[i]][[2]], label = cases[[i]][[1]])
  }
})

test_that("each kind of value crosses the same way through the C glue and the C++ glue", {
  skip_if_not_installed("bit64")
  b <- extras_binding()
  i64 <- bit64::as.integer64
  # Each case: a call on cross_* functions, run as the C glue binds them (file scope) and as
  # the C++ glue binds them (namespace ex), and the value both must give.
  cases <- list(
    list("F(cross_size)(3)", 6),
    list("F(cross_size)(i64(3))", 6),
    list("F(cross_size)(2^53 + 2)", "argument 'n' must be a whole number"),
    list("F(cross_size_error)()", i64(-2)),
    list("F(cross_is_error)(F(cross_size_error)())", 1L),
    list("F(cross_is_error)(5)", 0L),
    list("F(cross_size)(-1)", "argument 'n' is out of range"),
    list("F(cross_ssize)(4L)", -4),
    list("F(cross_u64)(i64(-3))", i64(-2)),
    list("F(cross_u64)(5)", i64(6)),
    list("F(cross_i64)(i64('9007199254740993'))", i64('9007199254740992')),
    list("F(cross_ll)(3L)", i64(6)),
    list("F(cross_ull_high)()", i64(-2)),
    list("F(cross_length)(NA_character_)", "argument 's' must not be NA: the function needs a string"),
    list("F(cross_length)(NA)", "argument 's' must be one string"),
    list("F(cross_length)('caf\\u00e9')", 5),
    list("F(cross_length)(iconv('caf\\u00e9', 'UTF-8', 'latin1'))", 5),
    list("x <- F(cross_utf8)(); list(x, Encoding(x))", list("caf\u00e9", "UTF-8")),
    list("x <- F(cross_bytes)(); list(Encoding(x), charToRaw(x), F(cross_length)(x))",
         list("bytes", as.raw(c(0x63, 0x61, 0x66, 0xe9)), 4)))
  texts <- vapply(cases, `[[`, "", 1L)
  out <- run_binding_code(b, c(
    "binding <- 'exbind'",
    "suppressMessages(library(binding, lib.loc = %s, character.only = TRUE))",
    "i64 <- bit64::as.integer64",
    "texts <- %s",
    "run <- function(prefix) lapply(texts, function(text) {",
    "  F <- function(f) get(paste0(prefix, deparse(substitute(f))))",
    "  tryCatch(eval(parse(text = text)), error = function(e) conditionMessage(e))",
    "})",
    "saveRDS(list(c = run(''), cpp = run('ex_')), %s)"), texts, name = "cross.rds")
  for (i in seq_along(cases)) {
    want <- cases[[i]][[2]]
    for (side in c("c", "cpp")) {
      got <- out[[side]][[i]]
      label <- paste(side, cases[[i]][[1]])
      if (is.character(want) && is.character(got) && startsWith(want, "argument")) {
        expect_true(startsWith(got, want), label = paste(label, "gives", got))
      } else {
        expect_identical(got, want, label = label)
      }
    }
  }
})
