# The C++ generator on the operators and templates of generate-cpp/operators.hpp: values
# written through references that methods and operator[] give, comparisons declared outside
# their class, instances of variadic templates, and an index that is a member template
# overloaded const and non-const, whose result (a handle) is assigned. Generated, installed
# and called in a child process.

skip_on_cran()  # generates and installs a package

operators_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    made <<- make_cpp_test_binding("opsbind", "operators.hpp", "operators.dcf")
    made
  }
})

test_that("Types: gives one instance per item, a list of types in parentheses", {
  cases <- list(
    list("int, std::string", c("int", "std::string")),
    list("(int, double), (std::string), ()", c("int, double", "std::string", "")),
    list("std::map<int,int>, (std::pair<int, int>, char)", c("std::map<int, int>", "std::pair<int, int>, char")),
    list(" ( int ,double ) ", "int, double"))
  for (case in cases) {
    expect_identical(Quorvel:::gen_split_types(case[[1]]), case[[2]], label = case[[1]])
  }
  expect_identical(Quorvel:::gen_split_types(NA_character_), character())
  expect_error(Quorvel:::gen_split_types("(int, double"), "unbalanced parentheses in '(int, double'",
               fixed = TRUE)
})

test_that("each instance is named so that castxml describes it, overloaded const members too", {
  skip_if(!nzchar(Sys.which("castxml")), "castxml is not installed")
  src <- normalizePath(test_path("generate-cpp"))
  ann <- Quorvel:::gen_read_annotations(file.path(src, "operators.dcf"))
  uses <- Quorvel:::gen_cpp_template_uses(ann)
  expect_true(all(c("    quorvel_instance(&ops::Sheet::operator[]<std::string>, 0);",
                    "    quorvel_instance(&ops::count_args<int, double>, 0);",
                    "    quorvel_instance(&ops::joined<>, 0);",
                    "    quorvel_instance(&ops::Cell::operator=<bool>, 0);") %in% uses))
  # The same lines compile as C++ after the header: functions, members, const members and
  # a member template overloaded const and non-const (which has no single address).
  f <- tempfile(fileext = ".cpp")
  writeLines(c('#include "operators.hpp"', uses), f)
  cxx <- strsplit(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX17"), stdout = TRUE), " ")[[1]]
  out <- suppressWarnings(system2(cxx[1], c(cxx[-1], "-std=gnu++17", "-fsyntax-only", paste0("-I", src), f),
                                  stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"), label = paste(out, collapse = "\n"))
  f <- tempfile(fileext = ".dcf")
  writeLines("Template: ops::count_args", f)
  expect_error(Quorvel:::gen_cpp_template_uses(Quorvel:::gen_read_annotations(f)), "needs Types:")
})

test_that("the coverage report names what each operator and instance became", {
  b <- operators_binding()
  expect_true(dir.exists(file.path(b$lib, "opsbind")), label = paste(b$log, collapse = "\n"))
  cov <- utils::read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"))
  row <- function(name) {
    r <- cov[cov$name == name, ]
    paste(r$status, r$detail)
  }
  cases <- c(
    "void ops::Vec::operator[](size_t i, double value)" = "bound ops_Vec_operator_index_assign",
    "void ops::Vec::at(int i, int value)" = "bound ops_Vec_at_assign",
    "void ops::Vec::label(const std::string &value)" = "bound ops_Vec_label_assign",
    "void ops::Vec::colour(ops::Colour value)" = "bound ops_Vec_colour_assign",
    # Comparisons outside the class, named as declared: in the namespace.
    "bool ops::operator!=(const ops::Point &a, const ops::Point &b)" = "bound ops_Point_operator_ne",
    "bool ops::operator==(const ops::Point &a, const ops::Point &b)" = "bound ops_Point_operator_eq",
    "bool ops::operator>=(const ops::Point &a, int x)" = "bound ops_Point_operator_ge",
    # A pack's parameters are numbered; the empty list is an instance too.
    "int ops::count_args<int, double>(int arg1, double arg2)" = "bound ops_count_args_int_double",
    "std::string ops::joined<std::string >(const std::string &args)" = "bound ops_joined_string",
    "std::string ops::joined<>()" = "bound ops_joined",
    # Reading calls the const overload, assigning the non-const one.
    "const ops::Cell ops::Sheet::operator[](const std::string &key) const" = "bound ops_Sheet_operator_index",
    "ops::Cell ops::Sheet::operator[](const std::string &key)" =
      "bound ops_Sheet_operator_index_assign (x[[i]] <- value); reading calls its const overload",
    "void ops::Sheet::operator[](const std::string &key, const ops::Cell &value)" = "bound ops_Sheet_operator_index_assign",
    "void ops::Sheet::operator[](const std::string &key, const std::string &value)" = "bound ops_Sheet_operator_index_assign")
  for (n in names(cases)) expect_identical(row(n), cases[[n]], label = n)
  expect_identical(row("ops::shape_kind"), "bound ops_shape_kind_values")
  expect_true(any(grepl("renamed in R.*the constants of ops::shape_kind as ops_shape_kind_values", b$messages)))
  # So R has no overloads of the same parameters to tell apart; a method that gives no
  # writable reference gives no assignment.
  expect_false(any(cov$kind == "overload" & cov$name == "ops::Sheet::operator[]"))
  expect_false(any(grepl("_assign$", cov$detail) & grepl("Sheet::size|Cell::text", cov$name)))
})

test_that("the help page of an interface gives the R methods' signatures", {
  b <- operators_binding()
  rd <- paste(readLines(file.path(b$pkg, "man", "ops_Sink.Rd")), collapse = " ")
  expect_match(rd, "called with the arguments shown and no \\code{self} (a pointer and its length as one raw vector): \\code{write(data)}, \\code{scale(n)}",
               fixed = TRUE)
})

test_that("the glue of operators and instances compiles without a warning", {
  b <- operators_binding()
  expect_glue_compiles_clean(file.path(b$pkg, "src", "opsbind-bindings.cpp"), b$src)
})

test_that("operators, references and instances behave as an R user expects", {
  b <- operators_binding()
  cases <- list(
    # x[[i]] <- value writes through a reference to a scalar; f(x, i) <- value through a method's.
    list("v <- ops_Vec(3L); v[[0]] <- 1.5; v[[2]] <- 2; list(v[[0]], v[[1]], v[[2]], v$sum())", list(1.5, 0, 2, 3.5)),
    list("v <- ops_Vec(3L); ops_Vec_at(v, 1L) <- 7L; ops_Vec_count(v) <- 3L; c(ops_Vec_at(v, 1L), v$count(), v$counted())",
         c(7L, 3L, 10L)),
    list("v <- ops_Vec(1L); ops_Vec_colour(v) <- ops_Colour$blue; names(v$colour())", "blue"),
    list("v <- ops_Vec(1L); ops_Vec_label(v) <- 'caf\\u00e9'; ops_Vec_flag(v) <- TRUE; list(v$label(), v$flag())",
         list("caf\u00e9", TRUE)),
    # The assignment gives the object back: the replacement leaves x the same reference.
    list("v <- ops_Vec(1L); w <- v; ops_Vec_count(v) <- 5L; list(identical(v, w), w$count())", list(TRUE, 5L)),
    # Values are checked as arguments are; the library's exceptions are conditions.
    list("v <- ops_Vec(1L); ops_Vec_count(v) <- 'a'", "argument 'value' must be one number, not character of length 1"),
    list("v <- ops_Vec(1L); ops_Vec_count(v) <- 2^40", "argument 'value' is out of range for its C++ type"),
    list("v <- ops_Vec(2L); tryCatch(v[[5]] <- 1, `std::out_of_range` = function(e) 'out of range')", "out of range"),
    list("v <- ops_Vec(2L); tryCatch(v[[5]], `std::out_of_range` = function(e) 'out of range')", "out of range"),
    # Comparisons declared outside the class, friends and functions of the namespace alike.
    list("a <- ops_Point(1L, 2L); b <- ops_Point(1L, 3L); c(a == a, a == b, a != b, a < b, b < a, a <= a, b <= a, b > a, a > b)",
         c(TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE)),
    list("a <- ops_Point(2L, 0L); c(a >= 1L, a >= 2L, a >= 3L)", c(TRUE, TRUE, FALSE)),
    # Instances of variadic templates, each list of types a function of its own.
    list("list(ops_count_args_int_double(1L, 2), ops_count_args_string('x'), ops_count_args())", list(2L, 1L, 0L)),
    list("c(ops_joined_string('x'), ops_joined())", c("sx;", "")),
    # An index by key that gives a handle: read, and assigned through the handle's own
    # assignments (a string, another handle).
    list("s <- ops_Sheet(); c(s[['k']]$text(), s$size())", c("(none)", "0")),
    list("s <- ops_Sheet(); s[['k']] <- 'one'; s[['j']] <- s[['k']]; list(s[['k']]$text(), s[['j']]$text(), s$size())",
         list("sone", "sone", 2L)),
    list("s <- ops_Sheet(); s[['k']] <- list()", "no overload"),
    # Each instance of the index and of the assignment is an overload, chosen by R type.
    list("s <- ops_Sheet(); s[[3L]] <- 2.5; s[['b']] <- TRUE; s[['c']] <- 'x'; list(s[[3L]]$text(), s[['b']]$text(), s[['c']]$text(), s$size())",
         list("d25", "true", "sx", 3L)),
    list("ops_joined_int_double(1L, 2.5)", "i1;d25;"),
    # A class whose only index is at(i) is indexed through it.
    list("s <- ops_Slots(); s[[2L]] <- 5L; ops_Slots_at(s, 0L) <- 1L; list(s[[2L]], s[[0L]], s$total())", list(5L, 1L, 6L)),
    list("s <- ops_Slots(); tryCatch(s[[3L]] <- 1L, `std::out_of_range` = function(e) 'out of range')", "out of range"),
    list("p <- ops_Path(); p[[1L]] <- ops_Point(4L, 5L); list(p[[1L]]$x(), p[[0L]]$x(), p[[1L]] == ops_Point(4L, 5L))",
         list(4L, 0L, TRUE)),
    # A method named as an enumeration keeps its name; the list of constants takes a suffix.
    list("x <- ops_shape_kind(ops_shape()); list(names(x), class(x), identical(x, ops_shape_kind_values$square_shape))",
         list("square_shape", "ops_shape_kind", TRUE)),
    # The R methods of an interface are called as its help page says: no self, a pointer
    # and its length as one raw vector.
    list("got <- NULL; s <- ops_Sink_R(list(write = function(data) got <<- data, scale = function(n) n * 10L)); list(ops_feed(s), got)",
         list(20L, charToRaw("abc"))),
    # A conversion to bool is as.logical(), and the unary operators are R's.
    list("list(as.logical(ops_Level(2L)), as.logical(ops_Level(0L)), !ops_Level(0L), !ops_Level(3L), (-ops_Level(3L))$value())",
         list(TRUE, FALSE, TRUE, FALSE, -3L)))
  texts <- vapply(cases, `[[`, "", 1L)
  out_file <- file.path(b$dir, "cases.rds")
  code <- sprintf(paste("suppressMessages(library('opsbind', lib.loc = %s, character.only = TRUE))",
                        "texts <- %s",
                        "saveRDS(lapply(texts, function(text) tryCatch(eval(parse(text = text), envir = new.env()),",
                        "  error = function(e) conditionMessage(e))), %s)", sep = "\n"),
                  deparse(b$lib), paste(deparse(texts), collapse = "\n"), deparse(out_file))
  res <- run_child(code, fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  out <- readRDS(out_file)
  for (i in seq_along(cases)) {
    want <- cases[[i]][[2]]
    got <- out[[i]]
    if (is.character(want) && length(want) == 1 && want %in% c("no overload") || grepl("^argument", want[1])) {
      expect_true(is.character(got) && grepl(want, got, fixed = TRUE), label = paste(cases[[i]][[1]], "gives", format(got)))
    } else {
      expect_identical(got, want, label = cases[[i]][[1]])
    }
  }
})
