# Ownership given to the library and reference-counted types in generated glue: a binding of
# a small C library (generate/counted.h, built at test time) whose bags and pool take the
# boxes put into them, and whose counted objects are retained, released by hand, stolen and
# lent by their containers. Under a memory checker the generation runs in a plain R child;
# the calls run in a child that the checkers watch (this file does not skip itself under them).

skip_on_cran()

counted_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    made <<- make_c_fixture_binding("counted", "countedbind", "counted.dcf")
    made
  }
})

# Runs code (lines of R, with `out` a list to fill and `msg()` an expression's error message)
# in a child with the binding attached; returns `out`.
run_counted_code <- function(b, code) {
  file <- file.path(b$dir, "out.rds")
  unlink(file)
  code <- c(sprintf("suppressMessages(library(countedbind, lib.loc = %s))", deparse(b$lib)),
            "out <- list()",
            "msg <- function(expr) tryCatch({ expr; 'no error' }, error = conditionMessage)",
            # A reference that the glue gave out again is finalized one collection later,
            # once a reference has been made between the two.
            "collect <- function() { invisible(gc()); invisible(bag_new()); invisible(gc()) }",
            code, sprintf("saveRDS(out, %s)", deparse(file)))
  res <- run_child(code, fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(c(res$stdout, res$stderr), collapse = "\n"))
  readRDS(file)
}

test_that("the glue compiles clean, and the summary and report say what is given and counted", {
  b <- counted_binding()
  expect_true(dir.exists(file.path(b$lib, "countedbind")), label = paste(b$log, collapse = "\n"))
  expect_glue_compiles_clean(file.path(b$pkg, "src", "countedbind-bindings.cpp"), b$dir)
  given <- grep("^Given to the library", b$messages, value = TRUE)
  expect_length(given, 1)
  for (what in c("bag_take(): argument b", "pool_take(): argument b",
                 "plain_take(): argument p", "rc_set_new(): argument child")) {
    expect_match(given, what, fixed = TRUE)
  }
  counted <- grep("^Counted types", b$messages, value = TRUE)
  expect_match(counted, "rc (rc_ref, rc_unref); vc (vc_retain, vc_release)", fixed = TRUE)
  owned <- grep("^R owns what these return", b$messages, value = TRUE)
  expect_match(owned, "rc_new(): its result (a count, rc_unref)", fixed = TRUE)
  expect_match(owned, "rc_open(): out-parameter out (a count, rc_unref)", fixed = TRUE)
  expect_no_match(owned, "rc_open(): out-parameter out (rc_unref)", fixed = TRUE)
  cov <- read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"), stringsAsFactors = FALSE)
  all_cov <- cov
  cov <- cov[cov$kind == "ownership", ]
  row <- function(name) unname(unlist(cov[cov$name == name, c("kind", "status")]))
  cases <- list(c("bag_take(b)", "given"), c("pool_take(b)", "given"),
                c("rc_set_new(child)", "given"), c("rc", "counted"),
                c("rc_new(return)", "counted"), c("rc_child(return)", "counted"),
                c("rc_ref(return)", "counted"), c("rc_open(out)", "counted"),
                c("box_new(return)", "owned"))
  for (case in cases) expect_identical(row(case[1]), c("ownership", case[2]), info = case[1])
  # A const options record is no handle to keep an argument in; a writable one is.
  keeps <- all_cov[all_cov$kind == "keep", ]
  expect_identical(keeps$name, "bag_scan(data)")
  expect_match(keeps$detail, "annotate Keep: data = g if it does", fixed = TRUE)
  # A handle made by a function of no handle, of a type with no end: ownership unknown, and
  # the function that looks like its end is proposed.
  expect_identical(row("counted_createState(return)"), c("ownership", "unknown"))
  expect_match(cov$detail[cov$name == "counted_createState(return)"],
               "annotate Owns: return = counted_freeState and Type: counted_state / Destroy: counted_freeState",
               fixed = TRUE)
  expect_identical(row("counted_default_state(return)"), character())
  ends <- all_cov[all_cov$kind == "destroy", c("name", "status")]
  expect_identical(unname(unlist(ends)), c("counted_freeState", "candidate"))
  expect_match(grep("^Ownership unknown", b$messages, value = TRUE),
               "counted_createState(): its result", fixed = TRUE)
  expect_identical(grep("^Possible end functions", b$messages, value = TRUE),
                   "Possible end functions, not annotated (1; annotate Type: / Destroy:): counted_freeState (counted_state)")
  # Results of other handles' functions and of types with an end stay as they were.
  expect_identical(row("rc_child(return)"), c("ownership", "counted"))
  expect_identical(row("bag_pop(return)"), c("ownership", "owned"))
  detail <- function(name) cov$detail[cov$name == name]
  expect_match(detail("bag_take(b)"), "a lent child of it", fixed = TRUE)
  expect_match(detail("pool_take(b)"), "ends its references", fixed = TRUE)
  expect_match(detail("rc_child(return)"), "R takes a count of the rc with rc_ref", fixed = TRUE)
})

test_that("an object given to a handle is its lent child; given to nobody known, it is ended", {
  b <- counted_binding()
  out <- run_counted_code(b, c(
    # Given to a bag and dropped: the bag frees it, R does not (no double free).
    "g <- bag_new(); bag_take(g, box_new(1L)); out$sum <- bag_sum(g); rm(g); collect()",
    "out$live_dropped <- box_live()",
    # Given and kept: usable while its bag lives, which it keeps alive.
    "g <- bag_new(); x <- box_new(2L); bag_take(g, x); rm(g); collect()",
    "out$kept <- box_value(x); rm(x); collect()",
    "out$live_kept <- box_live()",
    # The bag ended by hand ends what it was given.
    "g <- bag_new(); x <- box_new(3L); y <- x; bag_take(g, x); bag_free(g)",
    "out$after_free <- c(msg(box_value(x)), msg(box_value(y)))",
    "out$live_freed <- box_live(); rm(g, x, y); collect()",
    # Taken out of one bag (R owns it, as that bag's child) and given to another: it moves.
    "g1 <- bag_new(); g2 <- bag_new(); bag_take(g1, box_new(6L)); x <- bag_pop(g1)",
    "bag_take(g2, x); bag_free(g1); out$moved <- c(box_value(x), bag_sum(g2))",
    "bag_free(g2); out$moved_end <- c(msg(box_value(x)), box_live()); rm(g1, g2, x); collect()",
    # The pool is no owner R knows: R's references end, the pool frees the box.
    "x <- box_new(4L); pool_take(x); out$pooled <- msg(box_value(x)); pool_clear()",
    "out$live_pooled <- box_live(); rm(x); collect()",
    # Memory R allocated cannot be given: refused before the call, still usable.
    "p <- new_counted_plain(); p$value <- 5L",
    "out$plain <- c(msg(plain_take(p)), p$value)",
    "out$live_end <- box_live()"))
  expect_identical(out$sum, 1L)
  expect_identical(out$live_dropped, 0L)
  expect_identical(out$kept, 2L)
  expect_identical(out$live_kept, 0L)
  expect_match(out$after_free, "refers to a countedbind:counted_box that was ended by the end of its parent countedbind:counted_bag (bag_free())",
               fixed = TRUE)
  expect_identical(out$live_freed, 0L)
  expect_identical(out$moved, c(6L, 6L))
  expect_match(out$moved_end[1], "ended by the end of its parent countedbind:counted_bag (bag_free())",
               fixed = TRUE)
  expect_identical(out$moved_end[2], "0")
  expect_identical(out$pooled,
                   "argument 'b' refers to a countedbind:counted_box that was ended by being given to pool_take(): it can no longer be used")
  expect_identical(out$live_pooled, 0L)
  expect_identical(out$plain, c("the countedbind:counted_plain is memory that R allocated: it cannot be given to the library",
                                "5"))
  expect_identical(out$live_end, 0L)
})

test_that("each counted object R holds holds R's counts; hand releases and steals take them", {
  b <- counted_binding()
  out <- run_counted_code(b, c(
    # A retain gives R one more count, the hand release takes it back: nothing ends.
    "a <- rc_new(1L); r <- rc_ref(a)",
    "out$retained <- c(rc_count(a), identical(rc_value(r), 1L))",
    "rc_unref(r); out$released <- c(rc_count(a), rc_count(r))",
    # R's last count released by hand: every reference ends, the object is freed at once.
    "rc_unref(a); out$ended <- c(msg(rc_value(a)), msg(rc_count(r)))",
    "out$live_released <- rc_live(); rm(a, r); collect()",
    # A borrowed child takes R's count: it outlives its parent's end by hand.
    "p <- rc_new(2L); rc_set_new(p, rc_new(3L)); k <- rc_child(p)",
    "out$borrowed <- rc_count(k)",
    "rc_unref(p); out$orphan <- c(rc_value(k), rc_count(k), rc_live())",
    "rm(p, k); collect(); out$live_orphan <- rc_live()",
    # A steal takes one of R's counts, R keeps one: the stolen object stays usable.
    "p <- rc_new(4L); x <- rc_new(5L); rc_set_new(p, x)",
    "out$stolen <- c(rc_count(x), rc_value(rc_child(p)))",
    "rm(x); collect(); out$stolen_after <- rc_count(rc_child(p))",
    "rm(p); collect(); out$live_stolen <- rc_live()",
    # A count through an out-parameter; a failed call gives back what it handed over.
    "o <- rc_open(6L); out$opened <- rc_count(o)",
    "out$failed <- tryCatch(rc_open(-1L), rcError = function(e) e$code)",
    "out$live_failed <- rc_live(); rm(o); collect()",
    # A retain that returns nothing adds a count of R's all the same.
    "v <- vc_new(); vc_retain(v); out$vc <- c(vc_count(v), v$count, exists('new_vc'))",
    "vc_release(v); out$vc_released <- c(vc_count(v), msg(vc_release(v)), msg(vc_count(v)))",
    "out$live_vc <- vc_live()",
    # Counts handed over to references of one object are R's until its last reference goes.
    "a <- rc_new(7L); many <- lapply(1:50, function(i) rc_ref(a)); out$many <- rc_count(a)",
    "rm(many); collect(); out$many_after <- rc_count(a)",
    "rm(a); collect(); out$live_end <- c(rc_live(), vc_live())"))
  expect_identical(out$retained, c(2L, 1L))
  expect_identical(out$released, c(1L, 1L))
  expect_identical(out$ended,
                   c("argument 'r' refers to a countedbind:rc that was ended by rc_unref(): it can no longer be used",
                     "argument 'r' refers to a countedbind:rc that was ended by rc_unref(): it can no longer be used"))
  expect_identical(out$live_released, 0L)
  expect_identical(out$borrowed, 2L)
  expect_identical(out$orphan, c(3L, 1L, 1L))
  expect_identical(out$live_orphan, 0L)
  expect_identical(out$stolen, c(2L, 5L))
  expect_identical(out$stolen_after, 2L)
  expect_identical(out$live_stolen, 0L)
  expect_identical(out$opened, 1L)
  expect_identical(out$failed, -1L)
  expect_identical(out$live_failed, 1L)
  # A counted record is read, but R makes none of its own (the library would free it).
  expect_identical(out$vc, c(2L, 2L, 0L))
  expect_identical(out$vc_released,
                   c("1", "no error",
                     "argument 'v' refers to a countedbind:vc that was ended by vc_release(): it can no longer be used"))
  expect_identical(out$live_vc, 0L)
  expect_identical(c(out$many, out$many_after), c(51L, 51L))
  expect_identical(out$live_end, c(0L, 0L))
})

test_that("Gives:, Retain: and Release: are refused where they cannot apply", {
  int <- Quorvel:::gen_builtin("int", 32L)
  rec <- Quorvel:::gen_pointer(Quorvel:::gen_record_type("rec"))
  model <- Quorvel:::gen_model("x")
  model$records$rec <- Quorvel:::gen_record("rec", complete = FALSE)
  model$functions$take <- Quorvel:::gen_function(
    "take", Quorvel:::gen_builtin("void"),
    list(Quorvel:::gen_param("g", rec), Quorvel:::gen_param("b", rec),
         Quorvel:::gen_param("n", int)))
  model$functions$count <- Quorvel:::gen_function("count", int, list(Quorvel:::gen_param("n", int)))
  ann <- function(...) {
    path <- tempfile(fileext = ".dcf")
    writeLines(c(...), path)
    Quorvel:::gen_read_annotations(path)
  }
  cases <- list(
    list(c("Function: take", "Gives: nope"), "annotation for take names no parameter 'nope'"),
    list(c("Function: take", "Gives: n"), "Gives: n cannot apply: n is no pointer to a record"),
    list(c("Function: take", "Gives: b = n"), "its owner n is no other pointer to a record"),
    list(c("Function: take", "Gives: b = b"), "its owner b is no other pointer to a record"),
    list(c("Function: take", "Gives: b = $4"), "names parameter $4, but it has 3"),
    list(c("Function: take", "Gives: b = g = n"), "must be written 'param' or 'param = owner'"),
    list(c("Type: rec", "Retain: take"), "Retain needs Release as well"),
    list(c("Type: rec", "Release: take"), "Release needs Retain as well"),
    list(c("Type: rec", "Retain: take", "Release: gone"), "Release: gone names no function"))
  for (case in cases) {
    expect_error(Quorvel:::gen_annotate(model, ann(case[[1]])), case[[2]], fixed = TRUE,
                 info = paste(case[[1]], collapse = " / "))
  }
  m <- Quorvel:::gen_annotate(model, ann("Function: take", "Gives: $2 = g"))
  expect_identical(m$functions$take$params[[2]]$gives, "g")
  m <- Quorvel:::gen_annotate(model, ann("Function: take", "Gives: b"))
  expect_identical(m$functions$take$params[[2]]$gives, NA_character_)
  expect_null(m$functions$take$params[[1]]$gives)
  # A retain or release function must take the counted type first.
  m <- Quorvel:::gen_annotate(model, ann("Type: rec", "Retain: take", "Release: count"))
  expect_identical(c(m$records$rec$retain, m$records$rec$release), c("take", "count"))
  opts <- list(st = new.env(), cover = function(...) NULL)
  expect_error(Quorvel:::gen_emit_counted_types(m, opts), "count does not take a rec * first",
               fixed = TRUE)
})
