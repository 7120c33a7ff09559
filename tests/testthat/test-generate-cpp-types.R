# The C++ generator on the argument and result types of generate-cpp/types.hpp: const
# references to scalars and enumerations, vectors of objects, stream parameters, exceptions
# with 64-bit fields, character vectors. Generated, installed and called in a child process.

skip_on_cran()  # generates and installs a package

types_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    made <<- make_cpp_test_binding("tybind", "types.hpp", "types.dcf")
    made
  }
})

# Runs each case's code in a child process with the binding attached; the values or error
# messages, in order.
run_types_cases <- function(b, texts, name) {
  out_file <- file.path(b$dir, paste0(name, ".rds"))
  code <- sprintf(paste("suppressMessages(library('tybind', lib.loc = %s, character.only = TRUE))",
                        "texts <- %s",
                        "saveRDS(lapply(texts, function(text) tryCatch(eval(parse(text = text), envir = new.env()),",
                        "  error = function(e) conditionMessage(e))), %s)", sep = "\n"),
                  deparse(b$lib), paste(deparse(texts), collapse = "\n"), deparse(out_file))
  res <- run_child(code, fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  readRDS(out_file)
}

test_that("types R cannot make or hold are skipped with their reason; the others are bound", {
  b <- types_binding()
  expect_true(dir.exists(file.path(b$lib, "tybind")), label = paste(b$log, collapse = "\n"))
  cov <- utils::read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"))
  row <- function(name) {
    r <- cov[cov$name == name, ]
    paste(r$status, r$detail)
  }
  cases <- list(
    c("int ty::add_ref(const int &a, const int &b)", "bound ty_add_ref"),
    c("std::size_t ty::twice_ref(const std::size_t &n)", "bound ty_twice_ref"),
    c("const int & ty::Item::id_ref() const", "bound ty_Item_id_ref"),
    c("void ty::Shelf::print(std::ostream &out) const", "bound ty_Shelf_print"),
    c("int ty::Shelf::load(std::istream &in)", "bound ty_Shelf_load"),
    c("std::vector<ty::Item> ty::Shelf::copies() const", "bound ty_Shelf_copies"),
    c("void ty::Shelf::save(std::ofstream &out) const",
      "skipped parameter 'out': a stream parameter (std::basic_ofstream<char> &): only std::ostream and std::istream are bound"),
    c("void ty::Shelf::wide(std::wostream &out) const",
      "skipped parameter 'out': a stream parameter (std::basic_ostream<wchar_t> &): only std::ostream and std::istream are bound"),
    c("std::vector<ty::Locked> ty::Shelf::lockeds() const",
      "skipped the result: a std::vector of ty::Locked: the class ty::Locked passed by value cannot be copied"),
    c("std::vector<std::vector<int>> ty::Shelf::grid() const",
      "skipped the result: a std::vector of std::vector<int>: elements of the kind vector"),
    c("std::string ty::join_chars(const char **items, int n)", "bound ty_join_chars"),
    c("ty::Weigher in R", "bound ty_Weigher_R"),
    c("int ty::Db::open(const char *name, ty::Db **out)", "bound ty_Db_open"),
    c("void ty::greet(std::ostream *out, const std::string &name)", "bound ty_greet"),
    c("ty::Reader::Reader(std::istream &in)",
      "skipped parameter 'in': an object may keep its stream, which lives only while the call runs"),
    c("std::istream & ty::Reader::stream()", "skipped the result: a stream, which R cannot hold"))
  for (case in cases) expect_identical(row(case[1]), case[2], label = case[1])
})

test_that("a vector that only declarations name gets its element type from the name", {
  skip_if(!nzchar(Sys.which("castxml")), "castxml is not installed")
  skip_if_not_installed("xml2")
  dir <- normalizePath(test_path("generate-cpp"))
  m <- Quorvel:::gen_read_castxml(Quorvel:::gen_run_castxml("types.hpp", paste0("-I", dir)), "types.hpp", "ty")
  fns <- m$classes[["namespace ty"]]$functions
  result_of <- function(name) Filter(function(f) f$name == name, fns)[[1]]$returns
  tags <- result_of("stored_tags")
  expect_identical(tags$kind, "vector")
  expect_identical(tags$type[c("kind", "name")], list(kind = "class", name = "ty::Tag"))
  ptrs <- result_of("stored_tag_pointers")
  expect_identical(ptrs$type$kind, "pointer")
  expect_identical(Quorvel:::gen_strip(ptrs$type$type)$name, "ty::Tag")
  expect_identical(Quorvel:::gen_cpp_classify(tags, m)$class, "vector_object")
  expect_identical(Quorvel:::gen_cpp_classify(ptrs, m)$class, "vector_pointer")
})

test_that("the glue compiles without a warning", {
  b <- types_binding()
  expect_glue_compiles_clean(file.path(b$pkg, "src", "tybind-bindings.cpp"), b$src)
})

test_that("const references to scalars and enumerations take and give values", {
  skip_if_not_installed("bit64")
  b <- types_binding()
  cases <- list(
    list("ty_add_ref(2L, 3L)", 5L),
    list("ty_add_ref(2, 3)", 5L),
    list("ty_add_ref(2.5, 3L)", "argument 'a' must be a whole number"),
    list("ty_add_ref(NA_integer_, 3L)", "argument 'a' must not be NA"),
    list("ty_scale_ref(2, 1.5)", 3),
    list("c(ty_flip_ref(TRUE), ty_flip_ref(FALSE))", c(FALSE, TRUE)),
    list("ty_next_ref(bit64::as.integer64('9007199254740993')) == bit64::as.integer64('9007199254740994')", TRUE),
    list("ty_twice_ref(4)", 8),
    list("ty_twice_ref(-1)", "argument 'n' is out of range"),
    list("ty_colour_ref(ty_Colour$blue)", 40L),
    list("ty_pad_ref('ab', '*')", "*ab*"),
    list("ty_pad_ref('ab', 42L)", "argument 'c' must be one string of one byte"),
    # Overloads by const reference rank as by value, whatever their order in the header.
    list("vapply(list(1/3, 1L, bit64::as.integer64(5), TRUE, 'a'), ty_which_ref, '')",
         c("double", "int", "int64", "bool", "string")),
    # Results by const reference are values: a copy, not a view of the object.
    list("it <- ty_Item(5L); v <- it$id_ref(); it$set(7L); list(v, it$id_ref())", list(5L, 7L)),
    list("unclass(ty_Item()$colour())", c(green = 2L)),
    # An R method of a virtual one gets the values.
    list("w <- ty_Weigher_R(list(weigh = function(x, factor) x * factor * 10)); ty_weigh_all(w, 3L)", 30),
    list("ty_weigh_all(ty_Weigher(), 3L)", 3))
  out <- run_types_cases(b, vapply(cases, `[[`, "", 1L), "scalars")
  for (i in seq_along(cases)) {
    want <- cases[[i]][[2]]
    got <- out[[i]]
    if (is.character(want) && startsWith(want, "argument")) {
      expect_true(is.character(got) && startsWith(got, want), label = paste(cases[[i]][[1]], "gives", format(got)))
    } else {
      expect_identical(got, want, label = cases[[i]][[1]])
    }
  }
})

test_that("vectors of objects are lists: owned copies by value, references by reference", {
  b <- types_binding()
  cases <- list(
    list("s <- ty_Shelf(3L); vapply(s$copies(), function(x) x$id(), 0L)", 1:3),
    # A copy is the caller's own: it outlives the shelf, and changing it leaves the shelf.
    list("s <- ty_Shelf(2L); c1 <- s$copies(); c1[[1]]$set(9L); ids <- s$items()[[1]]$id(); rm(s); invisible(gc()); c(ids, c1[[1]]$id(), c1[[2]]$id())",
         c(1L, 9L, 2L)),
    # A reference reaches the shelf's own element, and keeps the shelf alive.
    list("s <- ty_Shelf(2L); r <- s$items(); r[[2]]$set(50L); s$copies()[[2]]$id()", 50L),
    list("r <- ty_Shelf(2L)$items(); invisible(gc()); r[[2]]$id()", 2L),
    list("p <- ty_Shelf(2L)$pointers(); list(length(p), p[[1]]$id(), p[[3]])", list(3L, 1L, NULL)),
    list("length(ty_Shelf(0L)$copies())", 0L),
    list("vapply(ty_make_items(c(4L, 5L)), function(x) x$id(), 0L)", 4:5),
    # Arguments: a list of objects, copied into the vector; pointers may be NULL.
    list("s <- ty_Shelf(1L); s$put(list(ty_Item(7L), ty_Item(8L))); s$put(NULL); s$labels()", c("item1", "item7", "item8")),
    list("ty_Shelf()$sum(list(ty_Item(1L), NULL, ty_Item(2L)))", 1003L),
    list("ty_Shelf()$put(list(ty_Item(1L), 2L))", "argument 'more' must be a ty::Item object, not integer"),
    list("ty_Shelf()$put(list(NULL))", "argument 'more' must be a ty::Item object"),
    list("ty_Shelf()$put(ty_Item(1L))", "argument 'more' must be a list of objects"))
  out <- run_types_cases(b, vapply(cases, `[[`, "", 1L), "vectors")
  for (i in seq_along(cases)) {
    want <- cases[[i]][[2]]
    got <- out[[i]]
    if (is.character(want) && startsWith(want, "argument")) {
      expect_true(is.character(got) && startsWith(got, want), label = paste(cases[[i]][[1]], "gives", format(got)))
    } else {
      expect_identical(got, want, label = cases[[i]][[1]])
    }
  }
})

test_that("an object given through an out-parameter is a result, owned where annotated", {
  b <- types_binding()
  cases <- list(
    list("r <- ty_Db_open('a'); list(r$value, r$out$name())", list(0L, "a")),
    list("ty_Db_open('')", list(value = 1L, out = NULL)),
    # Owned (Owns: out = delete): deleted once R collects its reference.
    list("invisible(gc()); n0 <- ty_live_dbs(); r <- ty_Db_open('a'); n1 <- ty_live_dbs(); rm(r); invisible(gc()); c(n1 - n0, ty_live_dbs() - n0)",
         c(1L, 0L)),
    # Owned through a function of the library (Owns: out = ty::close_db), by a T *& parameter.
    list("invisible(gc()); n0 <- ty_live_dbs(); d <- ty_Db_make('m')$out; n1 <- ty_live_dbs(); nm <- d$name(); rm(d); invisible(gc()); list(nm, n1 - n0, ty_live_dbs() - n0)",
         list("m", 1L, 0L)),
    # Lent (no annotation): the library's object, never deleted by R.
    list("d <- ty_Db_lend()$out; n0 <- ty_live_dbs(); nm <- d$name(); rm(d); invisible(gc()); list(nm, ty_live_dbs() - n0, ty_Db_lend()$out$name())",
         list("shared", 0L, "shared")))
  out <- run_types_cases(b, vapply(cases, `[[`, "", 1L), "made")
  for (i in seq_along(cases)) expect_identical(out[[i]], cases[[i]][[2]], label = cases[[i]][[1]])
})

test_that("an output stream gives its text back; an input stream reads an R string", {
  b <- types_binding()
  cases <- list(
    list("ty_Shelf(3L)$print()", list(out = "Shelf of 3 1 2 3")),
    list("ty_Shelf(0L)$print()", list(out = "Shelf of 0")),
    # A stream with a default (std::cout) is still the call's own.
    list("ty_Shelf(2L)$show()", list(out = "Shelf(2)")),
    # A stream returned for chaining is the one written: its text is the result.
    list("ty_Shelf(2L)$dump(', ')", list(os = "1, 2, ")),
    list("ty_describe(ty_Item(3L))", list(value = "done", out = "Item 3")),
    list("ty_greet('R')", list(out = "hi R")),
    list("s <- ty_Shelf(); n <- s$load('10 20\n30'); list(n, s$labels())", list(3L, c("item10", "item20", "item30"))),
    list("ty_Shelf()$load('')", 0L),
    list("tryCatch(ty_Shelf()$load('1 x'), error = function(e) class(e)[1])", "std::invalid_argument"),
    list("ty_Shelf()$load(NA_character_)", "argument 'in_' must be one string or a raw vector"),
    list("ty_Shelf()$load(charToRaw('4 5'))", 2L))
  out <- run_types_cases(b, vapply(cases, `[[`, "", 1L), "streams")
  for (i in seq_along(cases)) {
    want <- cases[[i]][[2]]
    got <- out[[i]]
    if (is.character(want) && startsWith(want, "argument")) {
      expect_true(is.character(got) && startsWith(got, want), label = paste(cases[[i]][[1]], "gives", format(got)))
    } else {
      expect_identical(got, want, label = cases[[i]][[1]])
    }
  }
})

test_that("an exception's 64-bit fields keep every bit", {
  skip_if_not_installed("bit64")
  b <- types_binding()
  i64 <- bit64::as.integer64
  out <- run_types_cases(b, "e <- tryCatch(ty_overflow(), error = function(e) e); unclass(e)[c('offset', 'mask', 'count', 'delta', 'small', 'limit')]",
                         "exception")[[1]]
  expect_identical(out, list(offset = i64("9007199254740993"), mask = i64(-2), count = 12,
                             delta = i64("-9007199254740993"), small = -3, limit = i64(-1)))
})

test_that("character vectors go in as UTF-8, a \"bytes\" string as it is, NA refused", {
  b <- types_binding()
  latin1 <- "iconv('caf\\u00e9', 'UTF-8', 'latin1')"
  bytes <- "{ x <- 'caf\\xe9'; Encoding(x) <- 'bytes'; x }"
  cases <- list(
    list(sprintf("ty_join_hex(c('caf\\u00e9', %s, %s))", latin1, bytes), "636166c3a9 636166c3a9 636166e9"),
    list(sprintf("ty_join_chars(c('caf\\u00e9', %s, %s))", latin1, bytes), "636166c3a9 636166c3a9 636166e9"),
    list(sprintf("ty_join_listed(c('caf\\u00e9', %s, %s))", latin1, bytes), "636166c3a9 636166c3a9 636166e9"),
    list("c(ty_join_chars(character()), ty_join_hex(character()), ty_join_listed(character()))", c("", "", "")),
    list("ty_join_listed(c(NA, 'a'))", "argument 'items' must hold no NA"),
    list("ty_total_length(c('ab', 'cde'))", 5),
    list("ty_join_hex(c('a', NA))", "argument 'xs' must hold no NA"),
    list("ty_join_chars(c('a', NA))", "argument 'items' must hold no NA"),
    list("ty_join_chars(1L)", "argument 'items' must be a character vector, not integer"))
  out <- run_types_cases(b, vapply(cases, `[[`, "", 1L), "strings")
  for (i in seq_along(cases)) expect_identical(out[[i]], cases[[i]][[2]], label = cases[[i]][[1]])
})
