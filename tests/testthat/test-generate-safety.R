# Generated glue on what R code may pass it: a binding of a small C library
# (generate/safety.h, built at test time) whose declarations are the pointer, length, array,
# NULL, size and error-code shapes that R values must not be able to turn into a crash.

skip_under_checker("the proof bindings' stage runs generated C glue under both checkers")

test_that("lengths pair with pointers by annotation or by name, never a named value", {
  int <- Quorvel:::gen_builtin("int", 32L)
  char <- Quorvel:::gen_builtin("char", 8L)
  p <- Quorvel:::gen_pointer
  k <- Quorvel:::gen_const
  par <- Quorvel:::gen_param
  model <- Quorvel:::gen_model("x")
  roles <- function(params) {
    vapply(Quorvel:::gen_find_spans(params, model)$params, `[[`, "", "role")
  }
  cases <- list(
    list(list(par("buf", p(char)), par("len", int)), c("buffer", "length")),
    list(list(par("name", p(k(char))), par("value", int)), c("in", "in")),
    list(list(par("version", p(k(char))), par("stream_size", int)), c("in", "in")),
    list(list(par("dest", p(char)), par("destLen", int)), c("buffer", "length")),
    list(list(par("zSql", p(k(char))), par("nByte", int)), c("buffer", "length")),
    list(list(par("out", p(int)), par("n", int)), c("buffer", "length")),
    list(list(par("id", Quorvel:::gen_array(char, 16L))), "array"),
    # A length before its pointer, unless the pointer has one of its own after it.
    list(list(par("n", int), par("x", p(k(char)))), c("length", "buffer")),
    list(list(par("n", int), par("x", p(char)), par("len", int)), c("in", "buffer", "length")),
    list(list(par("buf", p(char)), par("n", int), par("out", p(char))),
         c("buffer", "length", "array")),
    list(list(par("flags", int), par("x", p(k(char)))), c("in", "in")))
  for (case in cases) expect_identical(roles(case[[1]]), case[[2]])
  # An integer after a pointer that is neither named as its length nor as a value may be
  # either: it is listed until annotated, and so is a writable pointer with no length.
  unchecked <- list(list(list(par("arg1", p(k(char))), par("arg2", int)), "arg1/arg2"),
                    list(list(par("src", p(k(char))), par("compressedSize", int)),
                         "src/compressedSize"),
                    list(list(par("p", p(k(char))), par("foo", int)), "p/foo"),
                    list(list(par("name", p(k(char))), par("foo", int)), character()),
                    list(list(par("p", p(k(char))), par("modeFlags", int)), character()),
                    # A length word that no rule pairs: listed with the pointer left without one.
                    list(list(par("src", p(k(char))), par("dst", p(char)),
                              par("srcSizePtr", p(int)), par("targetDstSize", int)),
                         "dst/targetDstSize"))
  for (case in unchecked) {
    expect_identical(Quorvel:::gen_find_spans(case[[1]], model)$unchecked, case[[2]])
  }
  spans <- Quorvel:::gen_find_spans(list(par("out", p(char)), par("p", p(int)),
                                         par("q", p(k(int)))), model)
  expect_identical(spans$unbounded, c("out", "p"))
  # Read-only data of no length, bytes included; text ends at its zero.
  spans <- Quorvel:::gen_find_spans(list(par("q", p(k(int))), par("text", p(k(char))),
                                         par("nonce", p(k(Quorvel:::gen_builtin("unsigned char", 8L))))),
                                    model)
  expect_identical(spans$overread, c("q", "nonce"))
})

test_that("annotations that cannot apply are errors", {
  path <- tempfile(fileext = ".dcf")
  writeLines(c("Function: f", "Null: p", "Values: n"), path)
  expect_length(Quorvel:::gen_read_annotations(path), 1)
  model <- Quorvel:::gen_model("x")
  int <- Quorvel:::gen_builtin("int", 32L)
  model$functions$f <- Quorvel:::gen_function("f", Quorvel:::gen_pointer(int),
                                              list(Quorvel:::gen_param("p", int)))
  ann <- function(lines) {
    writeLines(lines, path)
    Quorvel:::gen_read_annotations(path)
  }
  expect_error(Quorvel:::gen_annotate(model, ann(c("Function: f", "Null: q"))),
               "annotation for f names no parameter 'q'", fixed = TRUE)
  expect_error(Quorvel:::gen_annotate(model, ann(c("Errors: f", "Ok: 0"))),
               "cannot apply to f: its result (int *) is no integer", fixed = TRUE)
  expect_error(Quorvel:::gen_annotate(model, ann(c("Errors: g", "Ok: 0"))),
               "annotation Errors: g names no function of the headers", fixed = TRUE)
  expect_error(Quorvel:::gen_annotate(model, ann(c("Function: f", "Null: p"))),
               "annotation for f: Null: p cannot apply: p is no pointer", fixed = TRUE)
  expect_error(Quorvel:::gen_annotate(model, ann(c("Function: f", "Buffer: p = p"))),
               "Buffer: p cannot apply: p is no pointer to bytes", fixed = TRUE)
  expect_error(Quorvel:::gen_annotate(model, ann(c("Function: f", "Const: p"))),
               "annotation for f: Const: p cannot apply: p is no pointer to data", fixed = TRUE)
  expect_identical(Quorvel:::gen_ok_test("!is_error($code)", "rc"), "(!is_error(rc))")
})

safety_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    skip_on_cran()
    skip_if(!nzchar(Sys.which("castxml")), "castxml is not installed")
    skip_if_not_installed("xml2")
    dir <- tempfile("safety")
    dir.create(dir)
    src <- test_path("generate")
    file.copy(file.path(src, c("safety.h", "safety.c")), dir)
    build_test_library(dir, "safety.c", "safety")
    pkg <- file.path(dir, "safetybind")
    flags <- test_link_flags(dir)
    msgs <- capture.output(
      Quorvel::createBindingPackage(pkg, "safety.h", "safety",
                                    annotations = file.path(src, "safety.dcf"),
                                    cflags = flags$cflags, ldflags = flags$ldflags),
      type = "message")
    # A second binding of the same header: its records have the same C names.
    two <- file.path(dir, "safetytwo")
    suppressMessages(
      Quorvel::createBindingPackage(two, "safety.h", "safety", cflags = flags$cflags,
                                    ldflags = flags$ldflags))
    lib <- file.path(dir, "lib")
    dir.create(lib)
    log <- install_test_binding(lib, c(pkg, two))
    made <<- list(dir = dir, pkg = pkg, lib = lib, messages = msgs, log = log)
    made
  }
})

test_that("the glue refuses what would corrupt memory, and returns what the library wrote", {
  b <- safety_binding()
  expect_true(dir.exists(file.path(b$lib, "safetybind")), label = paste(b$log, collapse = "\n"))
  code <- c(
    "suppressMessages(library(safetybind, lib.loc = %s))",
    ".libPaths(c(dirname(find.package(\"safetybind\")), .libPaths()))",
    "err <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)",
    "out <- list()",
    # Writable memory: a shared vector is copied and the copy returned; a string is refused.
    "buf <- raw(4); alias <- buf",
    "out$fill <- sf_fill(buf)",
    "out$fill_short <- sf_fill(raw(6), 2L)",
    "out$unchanged <- list(buf, alias)",
    "nb <- nativeBuffer(raw(3)); sf_fill(nb); out$native <- bufferValues(nb)",
    "out$fill_string <- err(sf_fill(\"abcd\"))",
    "out$fill_long <- err(sf_fill(raw(8), 100000L))",
    "out$fill_negative <- err(sf_fill(raw(8), -1L))",
    "out$fill_number <- err(sf_fill(8))",
    "out$sum <- c(sf_sum(as.raw(1:4)), sf_sum(\"AB\"), sf_sum(as.raw(1:4), 2))",
    "out$sum_long <- err(sf_sum(as.raw(1:4), 5))",
    "out$consume <- c(is.null(sf_consume(as.raw(1:3))), sf_last_sum(), sf_consume(as.raw(1:3), 2))",
    "out$set <- sf_set(\"abc\", 7L)",
    "out$copy <- list(sf_copy(raw(3), NULL, \"hello\"), sf_copy(raw(8), 6, \"hi\"))",
    "out$copy_long <- err(sf_copy(raw(3), 4, \"hello\"))",
    "out$fill_after <- sf_fill_after(NULL, raw(3))",
    "out$fill_after_long <- err(sf_fill_after(4L, raw(3)))",
    # Arrays: n elements allocated and returned; fixed sizes checked; char arrays as strings.
    "out$squares <- sf_squares(5L)",
    "out$id <- sf_make_id()",
    "out$id_sum <- sf_id_sum(as.raw(1:16))",
    "out$id_short <- err(sf_id_sum(as.raw(1:4)))",
    "out$uuid <- sf_uuid()",
    "out$name <- c(sf_name_length(\"seven77\"), sf_name_length(\"ab\"))",
    "out$name_long <- err(sf_name_length(\"eight888\"))",
    # NULL and forged types.
    "h <- sf_open(5L)",
    "out$value <- c(sf_value(h), sf_value_or(h, 1L), sf_value_or(NULL, -1L))",
    "out$value_null <- err(sf_value(NULL))",
    "p <- new_sf_pair()",
    "out$wrong <- err(sf_value(p))",
    "attr(p, \"classes\") <- c(\"sf_handle\", \"safetybind:sf_handle\")",
    "out$forged <- err(sf_value(p))",
    "forged <- h; attr(forged, \"ref\") <- attr(p, \"ref\")",
    "out$moved <- err(sf_value(forged))",
    "other <- safetytwo::sf_open(9L)",
    "out$other_package <- err(sf_value(other))",
    "safetytwo::sf_close(other)",
    "sf_close(h)",
    "out$closed <- err(sf_value(h))",
    # Strings: NA is a null pointer only where allowed, and never the text \"NA\".
    "out$strlen <- sf_strlen(\"four\")",
    "out$strlen_na <- err(sf_strlen(NA_character_))",
    "out$is_null <- c(sf_is_null(NA_character_), sf_is_null(NULL), sf_is_null(\"NA\"))",
    # Sizes as doubles; error codes near 2^64 and 64-bit values exact, both ways.
    "out$size <- sf_size(2^53)",
    "out$size_int <- sf_size(3L)",
    "code <- sf_fail(2L)",
    "out$code <- list(class(code), unclass(code), sf_is_error(code), sf_is_error(sf_size(7)))",
    "out$u64 <- list(unclass(sf_u64_max()), unclass(sf_u64_echo(sf_u64_max())))",
    "out$constant <- list(unclass(SF_ERROR_GENERIC), sf_is_error(SF_ERROR_GENERIC))",
    "out$raw_size <- length(raw(sf_size(10)))",
    # Error codes: visible beside an out-parameter when more than one means success.
    "out$next_codes <- list(sf_next(1L), sf_next(3L))",
    "out$next_error <- tryCatch(sf_next(-1L), sfError = function(e) e$code)",
    "out$decode <- sf_decode(4L)",
    "out$decode_error <- tryCatch(sf_decode(-1L), sfError = function(e) class(e)[1])",
    "e <- tryCatch(sf_decode(-1L), sfError = function(e) e)",
    "out$decode_code <- list(class(e$code), unclass(e$code), sf_is_error(e$code))",
    "saveRDS(out, %s)")
  code <- sprintf(paste(code, collapse = "\n"), deparse(b$lib), deparse(file.path(b$dir, "out.rds")))
  res <- run_child(code, fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  out <- readRDS(file.path(b$dir, "out.rds"))
  x <- charToRaw("x")
  expect_identical(out$fill, list(result = 4L, buf = rep(x, 4)))
  expect_identical(out$fill_short, list(result = 2L, buf = c(x, x, raw(4))))
  expect_identical(out$unchanged, list(raw(4), raw(4)))
  expect_identical(out$native, rep(x, 3))
  expect_match(out$fill_string, "argument 'buf' is written by the library", fixed = TRUE)
  expect_identical(out$fill_long, "argument 'len' (100000) is more than the 8 bytes of argument 'buf'")
  expect_match(out$fill_negative, "argument 'len' must not be negative", fixed = TRUE)
  expect_match(out$fill_number, "argument 'buf' must be a raw vector", fixed = TRUE)
  expect_identical(out$sum, c(10L, 131L, 3L))
  expect_identical(out$consume, c(1L, 6L))
  expect_identical(out$sum_long, "argument 'size' (5) is more than the 4 bytes of argument 'data'")
  expect_identical(out$set, 7L)
  expect_identical(out$copy, list(list(result = 1L, dest = charToRaw("hel"), destLen = 3),
                                  list(result = 0L, dest = c(charToRaw("hi"), raw(6)), destLen = 2)))
  expect_identical(out$copy_long, "argument 'destLen' (4) is more than the 3 bytes of argument 'dest'")
  expect_identical(out$fill_after, as.raw(c(7, 7, 7)))
  expect_identical(out$fill_after_long, "argument 'count' (4) is more than the 3 bytes of argument 'bytes'")
  expect_identical(out$squares, c(0L, 1L, 4L, 9L, 16L))
  expect_identical(out$id, as.raw(1:16))
  expect_identical(out$id_sum, sum(1:16))
  expect_identical(out$id_short, "argument 'id' must hold at least 16 bytes, not 4")
  expect_identical(out$uuid, "123e4567-e89b-12d3-a456-426614174000")
  expect_identical(out$name, c(7L, 2L))
  expect_identical(out$name_long, "argument 'name' holds at most 7 bytes and a zero, not 8")
  expect_identical(out$value, c(5L, 5L, -1L))
  expect_identical(out$value_null,
                   "argument 'h' must be a reference to a safetybind:sf_handle, not NULL")
  expect_identical(out$wrong, "argument 'h': Looking for safetybind:sf_handle, got safetybind:sf_pair")
  expect_identical(out$forged, out$wrong)
  expect_identical(out$moved, out$wrong)
  # The same C type bound by another package is another type.
  expect_identical(out$other_package,
                   "argument 'h': Looking for safetybind:sf_handle, got safetytwo:sf_handle")
  expect_identical(out$closed, "argument 'h' refers to a safetybind:sf_handle that was ended by sf_close(): it can no longer be used")
  expect_identical(out$strlen, 4)
  expect_identical(out$strlen_na, "argument 's' must not be NA: the function needs a string")
  expect_identical(out$is_null, c(1L, 1L, 0L))
  expect_identical(out$size, 2^53)
  expect_identical(out$size_int, 3)
  bits <- function(text) {
    readBin(as.raw(strtoi(Quorvel:::gen_int64_bytes(text), 16L)), "double", size = 8L,
            endian = "little")
  }
  expect_identical(out$code, list("integer64", bits("-2"), 1, 0))
  expect_identical(out$u64, list(bits("-1"), bits("-1")))
  expect_identical(out$constant, list(bits("-2"), 1))
  expect_identical(out$raw_size, 10L)
  expect_identical(out$next_codes, list(list(result = 1L, out = 10L), list(result = 0L, out = 30L)))
  expect_identical(out$next_error, -1L)
  expect_identical(out$decode, list(result = 8, out = 4L))
  expect_identical(out$decode_error, "sfError")
  # The condition's code is the result as R reads it: (size_t)-3, back into the library exactly.
  expect_identical(out$decode_code, list("integer64", bits("-3"), 1))
})

test_that("the glue compiles without a warning under -Wall -Wextra", {
  b <- safety_binding()
  expect_glue_compiles_clean(file.path(b$pkg, "src", "safetybind-bindings.cpp"), b$dir)
})

test_that("help pages say what NULL does and what is written, and the summary lists unchecked lengths", {
  b <- safety_binding()
  rd <- function(name) paste(readLines(file.path(b$pkg, "man", paste0(name, ".Rd"))), collapse = " ")
  expect_match(rd("sf_value"), "NULL is refused", fixed = TRUE)
  expect_match(rd("sf_value_or"), "NULL passes a null pointer", fixed = TRUE)
  expect_match(rd("sf_fill"), "a copy is: either way the written value is returned", fixed = TRUE)
  expect_match(rd("sf_is_null"), "NA (or NULL) passes a null pointer", fixed = TRUE)
  expect_match(rd("sf_strlen"), "NA is refused", fixed = TRUE)
  # Every function's formals, defaults included (a void function's too), are its page's usage.
  expect_length(tools::codoc("safetybind", lib.loc = b$lib), 0)
  cov <- read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"), stringsAsFactors = FALSE)
  expect_identical(cov$status[cov$name == "SF_ERROR_GENERIC"], "bound")
  expect_identical(cov$name[grepl("unchecked length", cov$detail)], "sf_unnamed")
  expect_match(b$messages, "1 function with an unchecked length (annotate Buffer: or Values:): sf_unnamed",
               fixed = TRUE, all = FALSE)
})

test_that("a length is told from a value by its name and the pointer's", {
  cases <- list(c("n", ""), c("len", "buf"), c("destLen", "dest"), c("buf_size", "p"),
                c("dstCapacity", "dst"), c("srcSize", "src"), c("out_capacity", "o"))
  for (k in cases) expect_true(Quorvel:::gen_is_length_name(k[1], k[2]), info = k[1])
  values <- list(c("value", "name"), c("stream_size", "version"), c("flags", "buf"),
                 c("compressionLevel", "src"))
  for (k in values) expect_false(Quorvel:::gen_is_length_name(k[1], k[2]), info = k[1])
})

# A binding of generate/lengths.h: lengths the names do not settle, lengths before their
# pointer, writable pointers of no length, and text copied into a record.
lengths_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    skip_on_cran()
    made <<- make_c_fixture_binding("lengths", "lengthsbind", "lengths.dcf")
    made
  }
})

test_that("lengths the names do not settle and writable pointers of no length are listed", {
  b <- lengths_binding()
  cov <- read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"), stringsAsFactors = FALSE)
  detail <- function(name) cov$detail[cov$kind == "function" & cov$name == name]
  listed <- list(ln_compressed = "unchecked length: src/compressedSize",
                 ln_foo = "unchecked length: p/foo",
                 ln_unpack = "unchecked length: src/compressedSize",
                 ln_names_unnamed = "unchecked length: arg2/arg1",
                 ln_fill = "unbounded write: out", ln_read = "unbounded write: buf",
                 ln_read_one = "unbounded read: v")
  for (f in names(listed)) expect_identical(detail(f), listed[[f]], info = f)
  for (f in c("ln_set", "ln_level", "ln_tagged", "ln_total", "ln_mean", "ln_squares",
              "ln_between", "ln_fill_sized", "ln_keep", "ln_names", "ln_names_total",
              "ln_path_length", "ln_first", "ln_pack", "ln_take", "ln_hex")) {
    expect_false(grepl("unchecked|unbounded", detail(f)), info = f)
  }
  expect_match(b$messages, "4 functions with an unchecked length (annotate Buffer: or Values:): ln_compressed, ln_foo, ln_names_unnamed, ln_unpack",
               fixed = TRUE, all = FALSE)
  expect_match(b$messages, "1 function reading through a pointer of no length (annotate Buffer: or Size:): ln_read_one",
               fixed = TRUE, all = FALSE)
  expect_match(b$messages, "2 functions writing through a pointer of no length (annotate Buffer:, Size:, Out: or Const:): ln_fill, ln_read",
               fixed = TRUE, all = FALSE)
  rd <- function(name) paste(readLines(file.path(b$pkg, "man", paste0(name, ".Rd"))), collapse = " ")
  expect_match(rd("ln_fill"), "Pass at least as much as the library writes", fixed = TRUE)
  expect_match(rd("ln_read"), "an integer vector, or a buffer from nativeBuffer(), of at least one element",
               fixed = TRUE)
  expect_match(rd("ln_mean"), "The length of x, checked against what R passed", fixed = TRUE)
})

test_that("a length before its pointer and a count of strings are checked, and text set into a record goes as UTF-8", {
  b <- lengths_binding()
  expect_true(dir.exists(file.path(b$lib, "lengthsbind")), label = paste(b$log, collapse = "\n"))
  code <- c(
    "suppressMessages(library(lengthsbind, lib.loc = %s))",
    "err <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)",
    "out <- list()",
    "out$mean <- c(ln_mean(NULL, c(1, 2, 6)), ln_mean(2, c(1, 2, 6)))",
    "out$mean_long <- err(ln_mean(4, c(1, 2, 6)))",
    "out$squares <- ln_squares(NULL, integer(4))",
    "out$squares_long <- err(ln_squares(5L, integer(4)))",
    "out$between <- ln_between(7L, \"abcdef\", 3L)",
    "out$between_long <- err(ln_between(7L, \"abc\", 4L))",
    "out$total <- c(ln_total(as.raw(1:4), NULL), ln_total(as.raw(1:4), 2L))",
    "out$total_long <- err(ln_total(as.raw(1:4), 5L))",
    "out$names <- c(ln_names(NULL, c(\"ab\", \"cde\")), ln_names(1L, c(\"ab\", \"cde\")), ln_names_total(c(\"ab\", \"cde\")))",
    "out$names_long <- err(ln_names(3L, c(\"ab\", \"cde\")))",
    "out$names_total_long <- err(ln_names_total(c(\"ab\", \"cde\"), 3L))",
    "out$pack <- ln_pack(charToRaw(\"hello\"), raw(8), NULL, NULL)",
    "out$pack_src_long <- err(ln_pack(charToRaw(\"hello\"), raw(8), 6L, NULL))",
    "out$pack_dst_long <- err(ln_pack(\"hello\", raw(8), NULL, 9L))",
    "out$take <- ln_take(raw(6), 3)",
    "out$take_long <- err(ln_take(raw(2), 3))",
    "out$hex <- ln_hex(raw(6), NULL, as.raw(c(1, 171)), NULL)",
    "out$hex_long <- err(ln_hex(raw(6), 7, as.raw(1:2), NULL))",
    "out$values <- c(ln_set(\"a\", 100000L), ln_level(\"a\", 100000L), ln_tagged(\"a\", 100000L))",
    "out$read_only <- c(ln_path_length(\"abcd\"), ln_first(c(7L, 8L), NULL))",
    "out$read_only_long <- err(ln_first(7L, 2L))",
    "out$sized <- ln_fill_sized(raw(8))",
    "out$sized_short <- err(ln_fill_sized(raw(4)))",
    "nb <- nativeBuffer(raw(4)); ln_read(nb); out$read <- bufferValues(nb)",
    "v <- integer(2); alias <- v",
    "out$read_vector <- list(ln_read(v), alias)",
    "out$read_short <- err(ln_read(raw(3)))",
    "out$read_record <- err(ln_read(new_ln_blob()))",
    "out$fill <- ln_fill(raw(4))",
    "out$fill_string <- err(ln_fill(\"abcd\"))",
    "out$fill_empty <- err(ln_fill(raw(0)))",
    "out$read_one <- c(ln_read_one(5), ln_read_one(c(6, 7)))",
    "out$read_one_short <- err(ln_read_one(raw(2)))",
    "b <- new_ln_blob()",
    "b$data <- iconv(\"caf\\u00e9\", \"UTF-8\", \"latin1\")",
    "out$latin1 <- c(Encoding(iconv(\"caf\\u00e9\", \"UTF-8\", \"latin1\")), vapply(3:5, function(i) ln_blob_byte(b, i), 0L))",
    "s <- \"caf\\xe9\"; Encoding(s) <- \"bytes\"",
    "b$data <- s",
    "out$bytes <- vapply(3:4, function(i) ln_blob_byte(b, i), 0L)",
    "saveRDS(out, %s)")
  code <- sprintf(paste(code, collapse = "\n"), deparse(b$lib), deparse(file.path(b$dir, "out.rds")))
  res <- run_child(code, fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  out <- readRDS(file.path(b$dir, "out.rds"))
  expect_identical(out$mean, c(3, 1.5))
  expect_identical(out$mean_long, "argument 'n' (4) is more than the 3 elements of argument 'x'")
  expect_identical(out$squares, c(1L, 4L, 9L, 16L))
  expect_identical(out$squares_long, "argument 'count' (5) is more than the 4 elements of argument 'out'")
  expect_identical(out$between, 703L)
  expect_identical(out$between_long, "argument 'len' (4) is more than the 3 bytes of argument 'text'")
  expect_identical(out$total, c(10L, 3L))
  expect_identical(out$total_long, "argument 'total' (5) is more than the 4 bytes of argument 'data'")
  expect_identical(out$names, c(5L, 2L, 5L))
  expect_identical(out$names_long, "argument 'count' (3) is more than the 2 strings of argument 'names'")
  expect_identical(out$names_total_long, "argument 'total' (3) is more than the 2 strings of argument 'names'")
  # Lengths named after their pointers pair with them wherever they stand; a const char *
  # paired with a length takes a raw vector too.
  expect_identical(out$pack, list(result = 5L, dst = c(charToRaw("hello"), raw(3))))
  expect_identical(out$pack_src_long, "argument 'srcSize' (6) is more than the 5 bytes of argument 'src'")
  expect_identical(out$pack_dst_long, "argument 'dstCapacity' (9) is more than the 8 bytes of argument 'dst'")
  expect_identical(out$take, list(result = 0L, buf = c(charToRaw("zzz"), raw(3)), bufSizePtr = 3))
  expect_identical(out$take_long, "argument 'bufSizePtr' (3) is more than the 2 bytes of argument 'buf'")
  expect_identical(out$hex, list(result = 0L, hex = c(charToRaw("01ab"), raw(2))))
  expect_identical(out$hex_long, "argument 'hex_maxlen' (7) is more than the 6 bytes of argument 'hex'")
  expect_identical(out$values, c(100000L, 100000L, 100000L))
  # Const: read-only pointers take R's values directly and return nothing written.
  expect_identical(out$read_only, c(4L, 7L))
  expect_identical(out$read_only_long, "argument 'n' (2) is more than the 1 elements of argument 'values'")
  expect_identical(out$sized, charToRaw("12345678"))
  expect_identical(out$sized_short, "argument 'out' must hold at least 8 bytes, not 4")
  expect_identical(out$read, as.raw(c(42, 0, 0, 0)))
  # A typed pointer with no length holds at least one element, and what is written comes back.
  expect_identical(out$read_vector, list(list(result = 1L, buf = c(42L, 0L)), integer(2)))
  expect_identical(out$read_short, "argument 'buf' must hold at least 4 bytes, not 3")
  expect_identical(out$read_record,
                   "argument 'buf' must be memory (a vector or a buffer), not a reference to a lengthsbind.ln_blob")
  expect_identical(out$fill, c(charToRaw("abc"), as.raw(0)))
  expect_match(out$fill_string, "argument 'out' is written by the library", fixed = TRUE)
  expect_identical(out$fill_empty, "argument 'out' must hold at least 1 bytes, not 0")
  expect_identical(out$read_one, c(5, 6))
  expect_identical(out$read_one_short, "argument 'v' must hold at least 8 bytes, not 2")
  # A latin1 string goes in as its UTF-8 bytes (c3 a9, then the zero); "bytes" as they are.
  expect_identical(out$latin1, c("latin1", 0xc3L, 0xa9L, 0L))
  expect_identical(out$bytes, c(0xe9L, 0L))
})

test_that("the lengths glue compiles without a warning under -Wall -Wextra", {
  b <- lengths_binding()
  expect_glue_compiles_clean(file.path(b$pkg, "src", "lengthsbind-bindings.cpp"), b$dir)
})
