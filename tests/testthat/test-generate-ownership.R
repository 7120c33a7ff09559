# Ownership in generated glue: a binding of a small C library (generate/owner.h, built at test
# time) whose objects are aliased, ended by hand through any of their end functions, lent as
# children, kept alive by the objects that point to them, and made by calls that fail. Under
# a memory checker the generation runs in a plain R child; the calls run in a child that the
# checkers watch (this file does not skip itself under them).

skip_on_cran()

owner_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    made <<- make_c_fixture_binding("owner", "ownerbind", "owner-annotations.dcf")
    made
  }
})

test_that("the summary and the report list what R owns and what nobody knows", {
  b <- owner_binding()
  owned <- grep("^R owns what these return", b$messages, value = TRUE)
  expect_length(owned, 1)
  for (what in c("owner_doc_new(): its result (owner_doc_free)",
                 "owner_doc_open(): out-parameter out (owner_doc_free)",
                 "owner_parser_new(): its result (owner_parser_free)",
                 "owner_string_new(): its result (owner_string_free)")) {
    expect_match(owned, what, fixed = TRUE)
  }
  expect_no_match(owned, "owner_doc_self", fixed = TRUE)
  unknown <- grep("^Ownership unknown", b$messages, value = TRUE)
  expect_length(unknown, 1)
  expect_match(unknown, "owner_string_mystery(): its result", fixed = TRUE)
  expect_no_match(unknown, "owner_string_kept", fixed = TRUE)
  cov <- read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"), stringsAsFactors = FALSE)
  row <- function(name) unname(unlist(cov[cov$name == name, c("kind", "status")]))
  expect_identical(row("owner_doc_self(return)"), c("ownership", "lent"))
  expect_identical(row("owner_doc_new(return)"), c("ownership", "owned"))
  expect_identical(row("owner_string_mystery(return)"), c("ownership", "unknown"))
  # A pointer beside a handle that no annotation says is kept is shown to the author.
  expect_identical(row("owner_parser_scratch(scratch)"), c("keep", "candidate"))
  expect_identical(row("owner_parser_input(text)"), character())
  # A callback with neither user data nor a handle can only be valid during its call.
  expect_identical(row("owner_each(f)"), c("callback", "call-only"))
  expect_identical(row("owner_parser_on_byte(handler)"), character())
})

test_that("aliases, ends by hand, children, kept arguments and failures hold in the glue", {
  b <- owner_binding()
  expect_true(dir.exists(file.path(b$lib, "ownerbind")), label = paste(b$log, collapse = "\n"))
  code <- c(
    "suppressMessages(library(ownerbind, lib.loc = %s))",
    "out <- list()",
    "msg <- function(expr) tryCatch({ expr; 'no error' }, error = conditionMessage)",
    # Two buffers set into two fields stay alive with the record.
    "p <- new_owner_pair()",
    "p$first <- nativeBuffer(as.raw(c(1, 2, 3))); p$second <- nativeBuffer(as.raw(c(10, 20)))",
    "p$first_len <- 3L; p$second_len <- 2L",
    "invisible(gc())",
    "out$pair <- c(owner_byte(p$first), owner_pair_sum(p))",
    # An alias ended by hand: every reference says so, the end runs once.
    "d <- owner_doc_new(3L); a <- owner_doc_self(d)",
    "out$alias_size <- owner_doc_size(a)",
    "owner_doc_free(a)",
    "out$alias_error <- msg(owner_doc_size(d))",
    "rm(d, a); invisible(gc())",
    "out$ends_alias <- c(owner_ends(), owner_live())",
    # The second end function of the type, by hand, then collected.
    "d <- owner_doc_new(1L); owner_doc_release(d); rm(d); invisible(gc())",
    "out$ends_release <- c(owner_ends(), owner_live())",
    # A lent child ends with its parent; a child keeps its parent alive.
    "d <- owner_doc_new(2L); n <- owner_doc_node(d, 1L)",
    "out$node <- owner_node_value(n)",
    "owner_doc_free(d)",
    "out$child_error <- msg(owner_node_value(n))",
    "rm(d, n); invisible(gc())",
    "d <- owner_doc_new(2L); n <- owner_doc_node(d, 0L); rm(d); invisible(gc())",
    "out$kept_parent <- c(owner_node_value(n), owner_live())",
    "rm(n); invisible(gc())",
    "out$ends_children <- c(owner_ends(), owner_live())",
    # An argument the library keeps lives with its handle; a pointer into an argument keeps it.
    "pr <- owner_parser_new(); text <- nativeBuffer(as.raw(rep(1:4, 250)))",
    "owner_parser_input(pr, text); rm(text); invisible(gc())",
    "out$parsed <- owner_parser_sum(pr, 1000L)",
    # A handler the parser keeps, without user data, runs during later calls on the parser.
    "seen <- integer()",
    "owner_parser_on_byte(pr, function(value) { seen <<- c(seen, value); 0L }); invisible(gc())",
    "out$run <- list(owner_parser_run(pr, 3L), seen)",
    "owner_parser_on_byte(pr, function(value) stop('handler failed at ', value))",
    "out$run_error <- c(msg(owner_parser_run(pr, 2L)), msg(owner_parser_run(pr, 2L)))",
    "owner_parser_on_byte(pr, NULL)",
    "out$run_none <- owner_parser_run(pr, 2L)",
    # A handler that calls the library again on its parser, far deeper than 64 calls: each
    # level finds the context kept with the parser; a failure deep down surfaces as itself.
    "handle_depth <- function() .Call('R_handleCallDepth', PACKAGE = 'Quorvel')",
    "depth <- 0L",
    "owner_parser_on_byte(pr, function(value) { depth <<- depth + 1L; if (depth < 150L) owner_parser_run(pr, 1L); 0L })",
    "out$deep <- c(owner_parser_run(pr, 1L), depth, handle_depth())",
    "depth <- 0L",
    "owner_parser_on_byte(pr, function(value) { depth <<- depth + 1L; if (depth == 120L) stop('failed at depth ', depth); owner_parser_run(pr, 1L); 0L })",
    "out$deep_error <- list(msg(owner_parser_run(pr, 1L)), depth, handle_depth())",
    "owner_parser_on_byte(pr, NULL)",
    "out$each <- owner_each(3L, function(value) value * 2L)",
    "buf <- as.raw(c(rep(0, 500), 7, rep(0, 499))); at <- owner_skip(buf, 500L)$result",
    "rm(buf); invisible(gc())",
    "out$skip <- owner_byte(at)",
    # A failed call leaves nothing behind: its out-parameter is ended, not returned.
    "out$open_error <- tryCatch(owner_doc_open(-1L), ownerError = function(e) e$code)",
    "out$ends_failure <- c(owner_ends(), owner_live())",
    "d <- owner_doc_open(2L); out$open_size <- owner_doc_size(d); rm(d); invisible(gc())",
    "out$ends_open <- c(owner_ends(), owner_live())",
    # An address R holds comes back as the reference R has: no new one, whichever function
    # gives it (an alias of a document, a node asked for twice).
    "info <- function(x) .Call('R_nativeObjectInfo', x, PACKAGE = 'Quorvel')",
    "d <- owner_doc_new(2L); again <- lapply(1:3, function(i) owner_doc_self(d))",
    "n1 <- owner_doc_node(d, 1L); n2 <- owner_doc_node(d, 1L)",
    "out$reuse <- c(info(d)[['references']], info(n1)[['references']], info(d)[['children']])",
    "out$reuse_same <- c(identical(tracemem(again[[3]]), tracemem(d)), identical(tracemem(n1), tracemem(n2)))",
    "untracemem(d); untracemem(n1)",
    "owner_doc_free(again[[2]])",
    "out$reuse_ended <- c(msg(owner_doc_size(d)), msg(owner_node_value(n2)))",
    "rm(d, again, n1, n2); invisible(gc()); invisible(gc())",
    "out$ends_reuse <- c(owner_ends(), owner_live())",
    "out$strings <- c(owner_string_new('abc'), owner_string_kept(), owner_string_mystery())",
    "saveRDS(out, %s)")
  code <- sprintf(paste(code, collapse = "\n"), deparse(b$lib), deparse(file.path(b$dir, "out.rds")))
  res <- run_child(code, fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  out <- readRDS(file.path(b$dir, "out.rds"))
  expect_identical(out$pair, c(1L, 36L))
  expect_identical(out$alias_size, 3L)
  expect_identical(out$alias_error,
                   "argument 'd' refers to a ownerbind:owner_doc that was ended by owner_doc_free(): it can no longer be used")
  expect_identical(out$ends_alias, c(1L, 0L))
  expect_identical(out$ends_release, c(2L, 0L))
  expect_identical(out$node, 20L)
  expect_match(out$child_error, "refers to a ownerbind:owner_node that was ended by the end of its parent ownerbind:owner_doc (owner_doc_free())",
               fixed = TRUE)
  expect_identical(out$kept_parent, c(10L, 1L))
  expect_identical(out$ends_children, c(4L, 0L))
  expect_identical(out$parsed, 2500L)
  expect_identical(out$skip, 7L)
  expect_identical(out$run, list(3L, 1:3))
  # The failed handler stays failed: the library is stopped at once on later calls.
  expect_identical(out$run_error, c("handler failed at 1",
                                    "an R callback failed in a call that has ended, and the library was stopped"))
  expect_identical(out$run_none, 0L)
  expect_identical(out$deep, c(1L, 150L, 0L))
  expect_identical(out$deep_error, list("failed at depth 120", 120L, 0L))
  expect_identical(out$reuse, c(1L, 1L, 1L))
  expect_identical(out$reuse_same, c(TRUE, TRUE))
  expect_identical(out$reuse_ended,
                   c("argument 'd' refers to a ownerbind:owner_doc that was ended by owner_doc_free(): it can no longer be used",
                     "argument 'n' refers to a ownerbind:owner_node that was ended by the end of its parent ownerbind:owner_doc (owner_doc_free()): it can no longer be used"))
  expect_identical(out$ends_reuse, c(7L, 0L))
  expect_identical(out$each, 12L)
  expect_identical(out$open_error, -1L)
  expect_identical(out$ends_failure, c(5L, 0L))
  expect_identical(out$open_size, 2L)
  expect_identical(out$ends_open, c(6L, 0L))
  expect_identical(out$strings, c("abc", "kept", "mystery"))
})

test_that("annotations that name nothing, or free what the library keeps, are refused", {
  char <- Quorvel:::gen_builtin("char", 8L)
  fn <- function(name, returns) list(name = name, params = list(), returns = returns)
  model <- list(functions = list(f = fn("f", Quorvel:::gen_pointer(Quorvel:::gen_const(char))),
                                 g = fn("g", Quorvel:::gen_pointer(char))),
                skipped = data.frame(name = "h", kind = "function", reason = "x"),
                records = list(list(name = "rec")), enums = list(), classes = list())
  ann <- function(...) {
    path <- tempfile(fileext = ".dcf")
    writeLines(c(...), path)
    Quorvel:::gen_read_annotations(path)
  }
  cases <- list(
    list(c("Function: f_typo", "Skip: gone"), "annotation Function: f_typo names no function"),
    list(c("Function: zz*", "Skip: gone"), "annotation Function: zz* names no function"),
    list(c("Type: recc", "Destroy: f"), "annotation Type: recc names no record type"),
    list(c("Errors: nothere", "Ok: 0"), "annotation Errors: nothere names no function"),
    list(c("Function: f", "Free: return = free"), "Free: return refused: a const char *"),
    list(c("Function: g", "Keep: p = return"), "names no parameter 'p'"))
  for (case in cases) {
    expect_error(Quorvel:::gen_annotate(model, ann(case[[1]])), case[[2]], fixed = TRUE)
  }
  # A skipped function and a glob that matches may be annotated; Free: on char * is taken.
  m <- Quorvel:::gen_annotate(model, ann("Function: h, g*", "Free: return = free"))
  expect_identical(m$functions$g$result_free, "free")
})
