# The binding generator on constructs of real headers, each shown by a small fixture header of
# its own (generate/records.h, names.h, enums.h, docs.h, strings.h, chunks.h): one library is built from their
# sources, one package generated from them, installed and called.

skip_under_checker("the proof bindings' stage runs generated C glue under both checkers")

test_that("documentation comments are read from the lines right above a declaration", {
  l <- c("int a;", "/**", " * Adds two numbers.", " *", " * More text.",
         " * @param a the first", " *   continued", " * \\param[in] b the second",
         " * @return their sum", " */", "int", "add(int a, int b);", "",
         "/// Line one", "//! line two", "int f(void);", "/* plain */", "int g(void);",
         "// a block", "// of two", "#define X 1", "int h(void);", "int k(void); /**< after */",
         "int m(void);", "/**", " * Parted by a blank line, @c code kept.", " */", "",
         "int n(void);", "/// not this one", "", "int q(void);")
  doc <- Quorvel:::gen_doc_comment(l, 12L)
  expect_identical(doc, list(description = "Adds two numbers. More text.",
                             params = c(a = "the first continued", b = "the second"),
                             value = "their sum"))
  expect_identical(Quorvel:::gen_doc_comment(l, 16L)$description, "Line one line two")
  expect_identical(Quorvel:::gen_doc_comment(l, 29L)$description,
                   "Parted by a blank line, code kept.")
  expect_null(Quorvel:::gen_doc_comment(l, 32L))
  # A plain /* */ comment, a preprocessor line in between, a comment after the declaration
  # before: no documentation.
  for (line in c(18L, 22L, 24L, 1L)) expect_null(Quorvel:::gen_doc_comment(l, line), info = line)
})

test_that("names follow one rule: syntactic, no reserved word, nothing R attaches by default", {
  expect_identical(Quorvel:::gen_r_name(c("repeat", "_start", "__x", "ok", "length")),
                   c("repeat_", "start", "x", "ok", "length"))
  expect_identical(Quorvel:::gen_r_export_name(c("length", "c", "print", "pi", "ok", "repeat")),
                   c("length_", "c_", "print_", "pi_", "ok", "repeat_"))
  renamed <- list()
  got <- Quorvel:::gen_function_names(c("_f", "f", "sum", "g"), function(n, r, why) {
    renamed[[n]] <<- c(r, why)
  })
  expect_identical(got, c(`_f` = "f_", f = "f", g = "g", sum = "sum_"))
  expect_identical(renamed[c("sum", "_f")], list(sum = c("sum_", "a name R attaches by default"),
                                                 `_f` = c("f_", "another function has its R name")))
  rd <- Quorvel:::gen_rd_files_apart(list(open_file.Rd = 1, open_FILE.Rd = 2, other.Rd = 3))
  expect_identical(names(rd), c("open_file-2.Rd", "open_FILE.Rd", "other.Rd"))
  usage <- Quorvel:::gen_rd_usage("a_function_with_a_long_name",
                                  paste0("argument_number_", 1:9))
  expect_true(all(nchar(usage) <= 90))
  expect_identical(gsub(" +", " ", paste(usage, collapse = " ")), sprintf("a_function_with_a_long_name(%s)",
                   paste(paste0("argument_number_", 1:9), collapse = ", ")))
})

test_that("a package's Authors@R is a person() call and its default Title is in title case", {
  p <- c(person("A", "B", email = "a@b.org", role = c("aut", "cre")),
         person("C", role = "ctb", comment = c(ORCID = "0000")))
  code <- Quorvel:::gen_person_code(p)
  expect_identical(code, paste0("c(person(\"A\", \"B\", email = \"a@b.org\", role = c(\"aut\", \"cre\")), ",
                                "person(\"C\", role = \"ctb\", comment = c(ORCID = \"0000\")))"))
  expect_identical(eval(parse(text = code)), p)
  for (h in list("zlib.h", c("snappy.h", "snappy-sinksource.h"), "jsoncpp/json/value.h")) {
    title <- Quorvel:::gen_default_title(h)
    expect_identical(tools::toTitleCase(title), title)
  }
})

constructs_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    skip_on_cran()
    skip_without_generator()
    dir <- tempfile("constructs")
    dir.create(dir)
    src <- test_path("generate")
    parts <- c("records", "names", "enums", "docs", "strings", "chunks")
    file.copy(file.path(src, c(paste0(parts, ".h"), paste0(parts, ".c"))), dir)
    build_test_library(dir, paste0(parts, ".c"), "constructs")
    made <<- make_test_binding(dir, file.path(dir, "qvconstructs"), paste0(parts, ".h"),
                               "constructs", file.path(src, "constructs.dcf"))
    made
  }
})

test_that("the coverage report and the summary say what each construct became", {
  b <- constructs_binding()
  expect_true(dir.exists(file.path(b$lib, "qvconstructs")), label = paste(b$log, collapse = "\n"))
  cov <- read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"), stringsAsFactors = FALSE)
  row <- function(kind, name) unname(unlist(cov[cov$kind == kind & cov$name == name,
                                                c("status", "detail")]))
  expected <- list(
    c("record", "rec_event::data", "bound", "2 of 2 fields"),
    c("record", "rec_event::data::scalar", "bound", "2 of 2 fields"),
    c("record", "rec_value", "bound", "3 of 3 fields"),
    c("record", "stat", "bound", "handle only: declared in struct_stat.h, a header not bound"),
    c("record", "_IO_FILE", "bound", "handle only: declared in struct_FILE.h, a header not bound"),
    c("record", "rec_hidden", "skipped", "kept private by the library"),
    c("function", "rec_hidden_secret", "skipped",
      "parameter h: the record rec_hidden is skipped (kept private by the library)"),
    c("function", "length", "bound", "as length_"),
    c("function", "_nm_start", "bound", "as nm_start"),
    c("enum", "en_wide", "bound", "3 constants, as long int numbers"),
    c("enum constant", "EN_HIGH", "bound", "2147483648, enumeration en_high"),
    c("function", "doc_old", "skipped",
      "deprecated in the header (use doc_scale): annotate Deprecated: bind to bind it"),
    c("function", "doc_older", "bound", ""))
  for (e in expected) expect_identical(row(e[1], e[2]), e[3:4], info = e[2])
  # No field of a system record is bound.
  expect_false(any(startsWith(cov$name[cov$kind == "field"], "stat$")))
  expect_match(b$messages, "renamed in R .*c as c_, length as length_, print as print_", all = FALSE)
  expect_match(b$messages, "_nm_start as nm_start", all = FALSE)
  expect_match(b$messages, "the new of nm_foo as new_nm_foo_record", all = FALSE)
})

test_that("help pages take the header's comments, escape once, and keep usage lines short", {
  b <- constructs_binding()
  man <- file.path(b$pkg, "man")
  scale <- readLines(file.path(man, "doc_scale.Rd"))
  expect_true("Scales a number by 50\\% \\{exactly\\}." %in% scale)
  expect_true(any(grepl("^\\\\item\\{times\\}\\{How many times, at least once\\. One whole number \\(C type \\\\code\\{int\\}\\)", scale)))
  expect_true(any(grepl("^The scaled number\\. The C function's result, converted to R\\.$", scale)))
  expect_true("Counts down from n." %in% readLines(file.path(man, "doc_countdown.Rd")))
  expect_false(any(grepl("plain comment", readLines(file.path(man, "doc_plain.Rd")))))
  expect_true("A documented record." %in% readLines(file.path(man, "qvconstructs.doc_rec-class.Rd")))
  every <- unlist(lapply(list.files(man, full.names = TRUE), readLines))
  expect_false(any(grepl("\\code\\{", every, fixed = TRUE)))
  expect_false(any(grepl("result result", every, fixed = TRUE)))
  expect_setequal(grep("^open_", list.files(man), value = TRUE), c("open_FILE.Rd", "open_file-2.Rd"))
  desc <- read.dcf(file.path(b$pkg, "DESCRIPTION"))
  expect_identical(eval(parse(text = desc[, "Authors@R"]))$given, "Binding")
  expect_identical(tools::toTitleCase(unname(desc[, "Title"])), unname(desc[, "Title"]))
})

test_that("the generated package's records, names and enumerations work from R", {
  b <- constructs_binding()
  expect_true(dir.exists(file.path(b$lib, "qvconstructs")), label = paste(b$log, collapse = "\n"))
  code <- c(
    "suppressMessages(library(qvconstructs, lib.loc = %s))",
    "out <- list()",
    # Anonymous structs and unions as members, reached and set through their parents.
    "ev <- new_rec_event()",
    "rec_event_scalar(ev, 7L)",
    "out$scalar <- list(ev$data$scalar$value, ev$data$scalar$tag, ev$kind)",
    "ev$data$scalar$value <- 9L",
    "out$set <- rec_event_value(ev)",
    "ev$data$pair$first <- 1.5; ev$data$pair$second <- 2",
    "out$sum <- rec_event_sum(ev)",
    "ev$mark$line <- 3L",
    "out$mark <- ev$mark$line",
    "out$names <- list(names(ev), names(ev$data), names(ev$data$scalar))",
    "out$no_new <- exists(\"new_rec_event_data\")",
    "v <- new_rec_value(); v$which <- 1L; v$d <- 2.5",
    "out$anonymous_union <- list(rec_value_get(v), names(v))",
    "v$which <- 0L; v$i <- 4L",
    "out$union_int <- rec_value_get(v)",
    # A record whose tag is a function's name, and system records as handles.
    "s <- new_rec_stat()",
    "out$stat <- list(rec_stat(\"abcd\", s), s$mode)",
    "f <- rec_open_null()",
    "out$file <- list(class(f)[1], rec_close(f), exists(\"new__IO_FILE\"), exists(\"new_stat\"))",
    "out$field_error <- tryCatch(f$x, error = function(e) \"no accessor\")",
    # Names: what R attaches by default is never masked.
    "out$masked <- list(length(1:3), c(1, 2), pi)",
    "out$renamed <- list(length_(\"abc\"), c_(1L, 2L), print_(3L), pi_, nm_start(2L),",
    "  nm_pair(5L, 3L), names(formals(nm_pair)), open_file(1L), open_FILE(1L))",
    "out$foo <- list(nm_foo_n(new_nm_foo(3L)), nm_foo_n(new_nm_foo_record()))",
    # Enumerations beyond int: exact numbers both ways.
    "out$high <- list(EN_HIGH, EN_TOP, en_high_next(EN_LOW), en_high_next(EN_HIGH))",
    "out$wide <- list(EN_FAR, EN_NEGATIVE, en_wide_value(EN_FAR), en_wide_pick(0L),",
    "  unclass(EN_EXACT), unclass(en_wide_pick(2L)), unclass(EN_ALL))",
    # Deprecated, bound by annotation; void results invisible.
    "out$deprecated <- list(doc_older(1L), exists(\"doc_old\"))",
    "out$void <- withVisible(doc_nothing())$visible",
    # NULL-terminated arrays of strings, both ways; Fixed: from the other arguments, and by
    # position across functions whose parameters have other names.
    "out$strings <- list(str_count(c(\"a\", \"bb\", \"ccc\")), str_count(character()),",
    "  as.numeric(unclass(str_total(c(\"ab\", \"cde\"))) > 0),",
    "  tryCatch(str_count(c(\"a\", NA)), error = conditionMessage),",
    "  tryCatch(str_count(1), error = conditionMessage))",
    "seen <- list()",
    "out$each <- str_each(function(a) { seen[[length(seen) + 1L]] <<- a; length(a) })",
    "out$seen <- seen",
    "out$fixed <- list(names(formals(str_length)), str_scale_a(2L), str_scale_b(5L),",
    "  names(formals(str_scale_b)))",
    "saveRDS(out, %s)")
  out <- run_binding_code(b, code)
  bits <- function(text) {
    structure(readBin(as.raw(strtoi(Quorvel:::gen_int64_bytes(text), 16L)), "double", size = 8L,
                      endian = "little"), class = "integer64")
  }
  expect_identical(out$scalar[1:2], list(7L, "scalar"))
  expect_identical(unclass(out$scalar[[3]])[[1]], 1L)
  expect_identical(out$set, 9L)
  expect_identical(out$sum, 3.5)
  expect_identical(out$mark, 3L)
  expect_identical(out$names, list(c("kind", "data", "mark"), c("scalar", "pair"), c("value", "tag")))
  expect_false(out$no_new)
  expect_identical(out$anonymous_union, list(2.5, c("which", "i", "d")))
  expect_identical(out$union_int, 4)
  expect_identical(out$stat, list(0L, 420L))
  expect_identical(out$file, list("qvconstructs._IO_FILE", 0L, FALSE, FALSE))
  expect_identical(out$field_error, "no accessor")
  expect_identical(out$masked, list(3L, c(1, 2), base::pi))
  expect_identical(out$renamed, list(300L, 12L, -3L, 3L, 6L, 2L, c("a", "a_"), 2L, 3L))
  expect_identical(out$foo, list(3L, 0L))
  expect_identical(out$high, list(2147483648, 4294967295, 2147483648, 4294967295))
  expect_identical(out$wide[1:4], list(4294967296, -5, bits("4294967296"), bits("-5")))
  expect_identical(out$wide[5:7], list(unclass(bits("9007199254740993")),
                                       unclass(bits("9007199254740993")), unclass(bits("-1"))))
  expect_identical(out$deprecated, list(201L, FALSE))
  expect_false(out$void)
  expect_identical(out$strings, list(3L, 0L, 1, "argument 'items' must hold no NA (element 2)",
                                     "argument 'items' must be a character vector, not double"))
  expect_identical(out$each, 4L)
  expect_identical(out$seen, list(c("id", "7", "name", "x"), character()))
  expect_identical(out$fixed, list("s", 6L, 15L, "value"))
})

test_that("enumeration values print without their class attribute", {
  b <- constructs_binding()
  code <- c("suppressMessages(library(qvconstructs, lib.loc = %s))",
            "ev <- new_rec_event(); rec_event_scalar(ev, 1L)", "print(ev$kind)")
  res <- run_child(sprintf(paste(code, collapse = "\n"), deparse(b$lib)), fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  expect_false(any(grepl("attr(,\"class\")", res$stdout, fixed = TRUE)))
  expect_true(any(grepl("REC_SCALAR", res$stdout)))
})

test_that("the constructs package passes R CMD check --as-cran", {
  # The one deprecated function bound by annotation brings the one NOTE of its pragma.
  expect_binding_passes_check(constructs_binding,
                              notes = "* checking pragmas in C/C++ headers and code")
})

test_that("a callback's text and bytes with their length arrive as that many bytes", {
  b <- constructs_binding()
  code <- c("suppressMessages(library(qvconstructs, lib.loc = %s))",
            "text <- list(); bytes <- list()",
            "n <- chunk_text_each(function(s, len) text[[length(text) + 1L]] <<- list(s, len))",
            "m <- chunk_bytes_each(function(p, n) bytes[[length(bytes) + 1L]] <<- list(p, n))",
            "saveRDS(list(n, text, m, bytes), %s)")
  out <- run_binding_code(b, code, name = "chunks.rds")
  expect_identical(out[[1]], 3L)
  expect_identical(out[[2]], list(list("abc", 3L), list("def", 3L), list("", 0L)))
  expect_identical(out[[3]], 2L)
  expect_identical(lapply(out[[4]], `[[`, 1), list(as.raw(c(0, 1, 255, 7)), raw(0)))
  # An argument that is neither strings nor bytes cannot take a length.
  int <- Quorvel:::gen_builtin("int", 4L)
  ft <- list(kind = "function", returns = Quorvel:::gen_builtin("void"),
             params = list(Quorvel:::gen_pointer(int), int))
  fn <- list(name = "f", callback_lengths = c("1" = 2L))
  p <- Quorvel:::gen_param("visit", Quorvel:::gen_pointer(ft))
  expect_error(Quorvel:::gen_emit_trampoline(fn, p, list(records = list()), list(st = new.env())),
               "CallbackLengths of f: argument 1 of its callback visit is no array of strings, string or bytes")
})

test_that("a callback's user data is the one void * that can be it, or the annotated one", {
  b <- constructs_binding()
  cov <- read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"), stringsAsFactors = FALSE)
  guess <- cov[cov$kind == "function" & cov$name == "chunk_pair_guess", c("status", "detail")]
  expect_identical(unname(unlist(guess)), c("skipped",
    "its callback visit has several void * arguments: say which receives the user data (CallbackData:)"))
  # The context reaches the trampoline through the last argument (after the buffer and its
  # length) and through the second (named by the annotation), never through the library's
  # own memory.
  code <- c("suppressMessages(library(qvconstructs, lib.loc = %s))",
            "seen <- NULL",
            "n <- chunk_fill_once(function(buffer, len) { seen <<- list(buffer, len); 5 })",
            "m <- chunk_pair_named(function(first) { kind <<- class(first); 3L })",
            "e <- tryCatch(chunk_pair_named(function(first) stop('in the callback')), error = conditionMessage)",
            "saveRDS(list(n, seen, m, e, kind), %s)")
  out_file <- file.path(b$dir, "userdata.rds")
  res <- run_child(sprintf(paste(code, collapse = "\n"), deparse(b$lib), deparse(out_file)),
                   fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  out <- readRDS(out_file)
  expect_equal(out[[1]], 5)
  expect_identical(out[[2]][[1]], as.raw(c(1, 2, 3, rep(0, 13))))
  expect_equal(out[[2]][[2]], 16)
  expect_identical(out[[3]], 3L)
  expect_identical(out[[4]], "in the callback")
  expect_identical(as.character(out[[5]]), "qvconstructs.pointer")
  # A position must be a whole number.
  f <- list(name = "f", returns = Quorvel:::gen_builtin("void"), params = list())
  model <- list(functions = list(f = f), skipped = data.frame(name = character(),
                kind = character(), reason = character()), records = list(), enums = list(),
                classes = list())
  path <- tempfile(fileext = ".dcf")
  writeLines(c("Function: f", "CallbackData: second"), path)
  expect_error(Quorvel:::gen_annotate(model, Quorvel:::gen_read_annotations(path)),
               "annotation for f: CallbackData: second is no argument position of its callback")
})

test_that("Size: makes a pointer parameter an array of that many elements", {
  char <- Quorvel:::gen_builtin("char", 8L)
  int <- Quorvel:::gen_builtin("int", 32L)
  f <- list(name = "f", returns = Quorvel:::gen_builtin("void"),
            params = list(Quorvel:::gen_param("out", Quorvel:::gen_pointer(char)),
                          Quorvel:::gen_param("n", int)))
  model <- list(functions = list(f = f), skipped = data.frame(name = character(),
                kind = character(), reason = character()), records = list(), enums = list(),
                classes = list())
  ann <- function(...) {
    path <- tempfile(fileext = ".dcf")
    writeLines(c("Function: f", ...), path)
    Quorvel:::gen_read_annotations(path)
  }
  m <- Quorvel:::gen_annotate(model, ann("Size: out = 37"))
  expect_identical(m$functions$f$params[[1]]$type, Quorvel:::gen_array(char, 37L))
  for (bad in c("Size: n = 4", "Size: out = 0", "Size: out = UUID_STR_LEN")) {
    expect_error(Quorvel:::gen_annotate(model, ann(bad)),
                 "needs a pointer parameter and a whole number of elements", info = bad)
  }
  expect_error(Quorvel:::gen_annotate(model, ann("Size: nope = 4")), "names no parameter 'nope'")
})
