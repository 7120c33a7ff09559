# The binding generator: its pieces on hand-made inputs, then a whole binding of a small C
# library (generate/mini.h, built at test time) generated, installed and called.

skip_on_cran()  # generates, installs and checks a package

skip_under_checker("the proof bindings' stage runs generated C glue under both checkers")

test_that("annotation files are read into stanzas, and wrong fields are named", {
  path <- tempfile(fileext = ".dcf")
  writeLines(c("# a comment", "Function: f, g*", "Out: p", "Free: p = my_free", "",
               "Errors: f", "Ok: >= 0, -5", "Class: myError"), path)
  s <- Quorvel:::gen_read_annotations(path)
  expect_length(s, 2)
  expect_identical(attr(s[[1]], "kind"), "Function")
  expect_identical(Quorvel:::gen_split_pairs(s[[1]][["Free"]]), c(p = "my_free"))
  expect_identical(Quorvel:::gen_split_list(s[[2]][["Ok"]]), c(">= 0", "-5"))
  expect_length(Quorvel:::gen_read_annotations(NA), 0)
  cases <- list(
    list(c("Function: f", "Own: p = g"), "unknown field Own"),
    list(c("Out: p"), "must have exactly one of the fields"),
    list(c("Function: f", "Type: t"), "must have exactly one of the fields"))
  for (case in cases) {
    writeLines(case[[1]], path)
    expect_error(Quorvel:::gen_read_annotations(path), case[[2]], fixed = TRUE)
  }
})

test_that("declarations are spelled as C spells them", {
  int <- Quorvel:::gen_builtin("int", 32L)
  char <- Quorvel:::gen_builtin("char", 8L)
  void <- Quorvel:::gen_builtin("void")
  p <- Quorvel:::gen_pointer
  k <- Quorvel:::gen_const
  cases <- list(
    list(int, "x", "int x"),
    list(p(k(char)), "s", "const char *s"),
    list(k(p(char)), "s", "char *const s"),
    list(p(p(char)), "", "char **"),
    list(Quorvel:::gen_array(int, 4L), "a", "int a[4]"),
    list(p(Quorvel:::gen_function_type(int, list(p(void), int))), "cb", "int (*cb)(void *, int)"),
    list(Quorvel:::gen_function_type(void, list(), variadic = TRUE), "f", "void f(...)"),
    list(Quorvel:::gen_function_type(void, list()), "f", "void f(void)"),
    list(p(Quorvel:::gen_volatile(void)), "v", "volatile void *v"))
  for (case in cases) {
    expect_identical(Quorvel:::gen_spell(case[[1]], case[[2]]), case[[3]])
  }
})

test_that("C names become syntactic R names that are no reserved word", {
  expect_identical(Quorvel:::gen_r_name(c("repeat", "function", "in", "TRUE", "_start", "ok")),
                   c("repeat_", "function_", "in_", "TRUE_", "start", "ok"))
})

test_that("64-bit constants are written as their exact bytes", {
  cases <- list(c("9007199254740993", "0100000000002000"),
                c("-1", "ffffffffffffffff"),
                c("-9223372036854775808", "0000000000000080"),
                c("9223372036854775807", "ffffffffffffff7f"))
  for (case in cases) {
    expect_identical(paste(Quorvel:::gen_int64_bytes(case[1]), collapse = ""), case[2])
  }
})

test_that("error rules become C tests of the result", {
  expect_identical(Quorvel:::gen_ok_test(c(">= 0", "-5"), "rc"), "(rc >= 0) || (rc == -5)")
  expect_identical(Quorvel:::gen_ok_test(character(), "rc"), "rc == 0")
})

# The whole binding of the mini library: needs castxml and xml2, and a C compiler.
mini_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    skip_without_generator()
    dir <- tempfile("mini")
    dir.create(dir)
    src <- test_path("generate")
    file.copy(file.path(src, c("mini.h", "mini.c")), dir)
    build_test_library(dir, "mini.c", "mini", "-lm")
    made <<- make_test_binding(dir, file.path(dir, "minibind"), "mini.h", "mini",
                               file.path(src, "annotations.dcf"))
    made
  }
})

test_that("generation reports a summary and writes a coverage row per declaration", {
  b <- mini_binding()
  expect_match(b$messages, "minibind: .*function [0-9]+ bound, [0-9]+ skipped", all = FALSE)
  expect_match(b$messages, "coverage report: .*binding-coverage.csv", all = FALSE)
  cov <- read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"), stringsAsFactors = FALSE)
  row <- function(name) cov[cov$name == name, c("status", "detail")]
  expected <- list(
    mini_add = c("bound", ""),
    mini_open = c("bound", "returns out"),
    mini_sum = c("bound", ""),
    mini_vsum = c("skipped", "parameter ap: a va_list"),
    mini_hidden = c("skipped", "declared in the header but not exported by the library"),
    MINI_MAX = c("skipped", "a function-like macro"),
    MINI_EMPTY = c("skipped", "defined empty"),
    MINI_TYPE = c("skipped", "not a number or a string constant"),
    MINI_ANSWER = c("bound", "int 42"),
    mini_handle = c("bound", "opaque handle"))
  for (name in names(expected)) {
    expect_identical(unname(unlist(row(name))), expected[[name]], info = name)
  }
})

test_that("generation is deterministic: a second run writes nothing", {
  b <- mini_binding()
  msgs <- capture.output(Quorvel::generateBindings(b$pkg), type = "message")
  expect_match(msgs, "^0 files written", all = FALSE)
})

test_that("the generated glue compiles without a warning under -Wall -Wextra", {
  b <- mini_binding()
  expect_glue_compiles_clean(file.path(b$pkg, "src", "minibind-bindings.cpp"), b$dir)
})

test_that("the generated text is what it was (snapshots)", {
  b <- mini_binding()
  expect_snapshot_file(file.path(b$pkg, "R", "bindings.R"), "mini-bindings.R", cran = TRUE)
  expect_snapshot_file(file.path(b$pkg, "src", "minibind-bindings.cpp"), "mini-bindings.cpp",
                       cran = TRUE)
})

test_that("the generated package's functions convert, check and own as documented", {
  b <- mini_binding()
  expect_true(dir.exists(file.path(b$lib, "minibind")), label = paste(b$log, collapse = "\n"))
  # The child's code as lines: one long string literal would be one long parser token.
  code <- c(
    "suppressMessages(library(minibind, lib.loc = %s))",
    "out <- list()",
    "out$add <- mini_add(2L, 3)",
    "out$add_error <- tryCatch(mini_add(1.5, 1L), error = conditionMessage)",
    "out$big <- unclass(mini_twice64(MINI_BIG))",
    "out$name <- c(mini_name_or_null(1L), mini_name_or_null(0L))",
    "out$colour <- mini_next_colour(MINI_GREEN)",
    "out$unknown_colour <- mini_next_colour(MINI_BLUE)",
    "out$modes <- mini_modes(11L)",
    "h <- mini_open(\"four\")",
    "out$value <- mini_handle_value(h)",
    "out$live <- mini_live_handles()",
    "rm(h); invisible(gc())",
    "out$live_after_gc <- mini_live_handles()",
    "h <- mini_open(\"x\"); mini_close(h); rm(h); invisible(gc())",
    "out$live_after_close <- mini_live_handles()",
    "out$open_error <- tryCatch(mini_open(\"\"), miniError = function(e) list(e$code, conditionMessage(e)))",
    "seen <- integer()",
    "out$count <- mini_count(5L, function(value) { seen <<- c(seen, value); value == 2L })",
    "out$seen <- seen",
    "out$callback_error <- tryCatch(mini_count(3L, function(value) stop(\"inside\")),",
    "error = conditionMessage)",
    "p <- new_mini_point()",
    "p$x <- 3L; p$y <- 4; p$label <- \"seven\"; p$note <- \"kept\"",
    "invisible(gc())",
    "out$norm <- mini_norm(p)",
    "out$fields <- list(p$x, p$label, p$note, names(p))",
    "out$label_error <- tryCatch(p$label <- \"eight ch\", error = conditionMessage)",
    "inner <- p$inner; inner$depth <- 9L",
    "out$depth <- mini_depth(p$inner)",
    "out$wrong_type <- tryCatch(mini_norm(inner), error = conditionMessage)",
    "out$sum <- mini_sum(2L, 40L, 2L)",
    "out$reserved <- repeat_(6L, 7L)",
    "out$constants <- list(MINI_ANSWER, MINI_NAME, MINI_RATIO, unclass(MINI_NEGATIVE))",
    "saveRDS(out, %s)")
  out <- run_binding_code(b, code)
  bits <- function(text) {
    readBin(as.raw(strtoi(Quorvel:::gen_int64_bytes(text), 16L)), "double", size = 8L,
            endian = "little")
  }
  expect_identical(out$add, 5L)
  expect_identical(out$add_error, "argument 'a' must be a whole number (up to 2^53; pass an integer64 beyond)")
  expect_identical(out$big, bits("18014398509481986"))
  expect_identical(out$name, c("named", NA))
  expect_identical(out$colour, structure(4L, names = "MINI_BLUE", class = "mini_colour"))
  expect_identical(out$unknown_colour, structure(8L, names = NA_character_, class = "mini_colour"))
  # An enum annotated as flags: the constants it combines, and the bits no constant names.
  expect_identical(unclass(out$modes)[[1]], 11L)
  expect_s3_class(out$modes, "mini_mode")
  expect_identical(attr(out$modes, "flags"), c("MINI_READ", "MINI_WRITE", "MINI_SHARED"))
  expect_identical(attr(out$modes, "rest"), 0L)
  expect_identical(out$value, 4L)
  expect_identical(out$live, 1L)
  expect_identical(out$live_after_gc, 0L)
  expect_identical(out$live_after_close, 0L)
  expect_identical(out$open_error, list(-1L, "mini_open failed: cannot open a mini handle"))
  expect_identical(out$count, 2L)
  expect_identical(out$seen, 0:2)
  expect_identical(out$callback_error, "inside")
  expect_identical(out$norm, 5)
  expect_identical(out$fields, list(3L, "seven", "kept",
                                    c("x", "y", "label", "id", "inner", "note")))
  expect_identical(out$label_error, "field 'label' holds at most 7 bytes and a zero, not 8")
  expect_identical(out$depth, 9L)
  expect_identical(out$wrong_type,
                   "argument 'p': Looking for minibind:mini_point, got minibind:mini_inner")
  expect_identical(out$sum, 42L)
  expect_identical(out$reserved, 42L)
  expect_identical(out$constants, list(42L, "mini", 0.5, bits("-9223372036854775808")))
})

test_that("callbacks run through the library's contexts: failures stop R, wait, and surface intact", {
  b <- mini_binding()
  expect_true(dir.exists(file.path(b$lib, "minibind")), label = paste(b$log, collapse = "\n"))
  # Each failure, met in a callback with user data, in one found on the current-context stack,
  # and in one nested in another's R function; each is raised once the library has returned.
  code <- c(
    "suppressMessages(library(minibind, lib.loc = %s))",
    "live <- function() fx(\"fx_cb_live\")",
    "failing <- list(",
    "  error = function(...) stop(structure(class = c(\"miniCbError\", \"error\", \"condition\"),",
    "    list(message = \"stop here\", call = quote(visit(v))))),",
    "  interrupt = function(...) { tools::pskill(Sys.getpid(), tools::SIGINT); Sys.sleep(10) },",
    "  abort = function(...) invokeRestart(\"abort\"))",
    "entries <- list(count = function(f) mini_count(4L, f), best = function(f) mini_best(4L, f),",
    "  nested = function(f) mini_count(2L, function(v) mini_best(4L, f)))",
    "out <- list()",
    "for (kind in names(failing)) for (entry in names(entries)) {",
    "  calls <- 0L",
    "  before <- c(mini_finished(), live())",
    "  f <- function(...) { calls <<- calls + 1L; failing[[kind]](...) }",
    "  got <- withRestarts(tryCatch(entries[[entry]](f),",
    "      error = function(e) list(\"error\", class(e), conditionMessage(e), deparse(conditionCall(e))),",
    "      interrupt = function(e) list(\"interrupt\", class(e))),",
    "    abort = function() list(\"abort\"))",
    "  out[[paste(kind, entry)]] <- list(got = got, calls = calls,",
    "    finished = mini_finished() - before[1], live = live() - before[2])",
    "}",
    "base <- live()",
    "out$nested_ok <- mini_count(3L, function(v) mini_best(3L, function(a, b) a == v) != v)",
    "h <- mini_open(\"abc\")",
    "seen <- integer()",
    "mini_handle_on(h, function(v) { seen <<- c(seen, v); v * 2L })",
    "invisible(gc())",
    "out$hook <- list(c(mini_handle_fire(h, 5L), mini_handle_fire(h, 6L)), seen, live() - base)",
    "mini_handle_on(h, function(v) -v)",
    "invisible(gc())",
    "out$replaced <- list(mini_handle_fire(h, 7L), live() - base)",
    "# A kept hook that fails during a later call: the caller of that call gets the condition.",
    "hook_cond <- structure(class = c(\"hookError\", \"error\", \"condition\"), list(message = \"hook failed\", call = NULL))",
    "mini_handle_on(h, function(v) stop(hook_cond))",
    "out$hook_failed <- identical(tryCatch(mini_handle_fire(h, 8L), hookError = function(e) e), hook_cond)",
    "rm(h); invisible(gc())",
    "out$hook_gone <- live() - base",
    "ticks <- integer()",
    "mini_on_tick(function(v) { ticks <<- c(ticks, v); v * 10L })",
    "fired <- mini_fire_tick(1L)",
    "out$best_with_ticks <- mini_best(3L, function(a, b) { fired <<- c(fired, mini_fire_tick(a)); a > b })",
    "out$ticks <- list(fired, ticks, live() - base)",
    "saveRDS(out, %s)")
  out <- run_binding_code(b, code, name = "cb.rds", fixture = TRUE)
  raised <- list(
    error = list("error", c("miniCbError", "error", "condition"), "stop here", "visit(v)"),
    interrupt = list("interrupt", c("interrupt", "condition")),
    abort = list("abort"))
  # Both library calls of the nested case run to their end.
  finished <- c(count = 1L, best = 1L, nested = 2L)
  for (kind in names(raised)) for (entry in names(finished)) {
    case <- paste(kind, entry)
    expect_identical(out[[case]]$got, raised[[kind]], info = case)
    # The R function is not called again once it has failed, though the library goes on.
    expect_identical(out[[case]]$calls, 1L, info = case)
    expect_identical(out[[case]]$finished, finished[[entry]], info = case)
    expect_identical(out[[case]]$live, 0L, info = case)
  }
  expect_identical(out$nested_ok, 3L)
  # A hook the handle keeps is called by later calls, survives the collector while the handle
  # lives, and is released when it is replaced and when the handle goes.
  expect_identical(out$hook, list(c(10L, 12L), 5:6, 1L))
  expect_identical(out$replaced, list(-7L, 1L))
  expect_true(out$hook_failed)
  expect_identical(out$hook_gone, 0L)
  # A callback without user data that the library calls after the call that passed it gets
  # the stop value (0), and never the context of another call on the stack at the time.
  expect_identical(out$best_with_ticks, 2L)
  expect_identical(out$ticks, list(c(0L, 0L, 0L), integer(), 0L))
})

test_that("the generated package passes R CMD check --as-cran", {
  # tools/bindings.R checks the proof bindings as well.
  expect_binding_passes_check(mini_binding)
})
