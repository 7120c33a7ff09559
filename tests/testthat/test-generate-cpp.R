# The binding generator on C++ headers: the reader's model of a small header-only library
# (generate-cpp/geometry.hpp), then its whole binding generated, installed and called.

skip_on_cran()  # generates, installs and checks a package

geometry_model <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    skip_without_generator()
    skip_under_checker("the reader is R code and castxml, no native code of Quorvel's")
    dir <- normalizePath(test_path("generate-cpp"))
    xml <- Quorvel:::gen_run_castxml("geometry.hpp", paste0("-I", dir))
    ann <- Quorvel:::gen_read_annotations(file.path(dir, "geometry.dcf"))
    made <<- Quorvel:::gen_read_castxml(xml, "geometry.hpp", "geo", ann)
    made
  }
})

test_that("the reader finds classes, their members and the namespace's declarations", {
  m <- geometry_model()
  classes <- Filter(function(e) e$kind == "class", m$classes)
  expect_setequal(names(classes), c("geo::GeometryError", "geo::Point", "geo::Polygon",
                                    "geo::Visitor", "geo::Counted"))
  point <- m$classes[["geo::Point"]]
  expect_length(point$constructors, 3)
  expect_identical(vapply(point$fields, `[[`, "", "name"), c("x", "y"))
  scale <- Filter(function(f) f$name == "scale", point$methods)
  expect_identical(vapply(scale, function(f) length(f$params), 0L), c(1L, 2L))
  origin <- Filter(function(f) f$name == "origin", point$methods)[[1]]
  expect_true(origin$static)
  label <- Filter(function(f) f$name == "label", point$methods)[[1]]
  expect_true(label$const)
  expect_true(label$params[[1]]$default)
  expect_identical(point$enums[[1]]$name, "geo::Point::Quadrant")
  expect_identical(point$constants[[1]][c("name", "value")], list(name = "geo::Point::kDimensions", value = 2L))
  visitor <- m$classes[["geo::Visitor"]]
  expect_true(visitor$polymorphic && visitor$abstract)
  pure <- vapply(visitor$methods, function(f) f$pure, TRUE)
  expect_identical(vapply(visitor$methods, `[[`, "", "name")[pure], "visit")
  expect_true(m$classes[["geo::GeometryError"]]$exception)
  expect_false(point$exception)
  scope <- m$classes[["namespace geo"]]
  expect_setequal(vapply(scope$functions, `[[`, "", "name"),
                  c("walk", "feed", "drain", "join", "fail", "make_counted", "make_released",
                    "make_plain", "release", "walk_holding"))
  # The annotation file's owned results, by qualified name.
  owns <- lapply(scope$functions, `[[`, "result_owns")
  names(owns) <- vapply(scope$functions, `[[`, "", "name")
  expect_identical(Filter(Negate(is.null), owns),
                   list(make_counted = "delete", make_released = "geo::release"))
  expect_identical(scope$enums[[1]]$values, c(1L, 1000L))
  expect_identical(scope$constants[[1]]$value, 3L)
  # The namespace's enumeration is the C++ side's, not a C enum of the same short name.
  expect_false(any(vapply(m$enums, `[[`, "", "name") %in% c("Unit", "geo::Unit")))
})

test_that("byte pointers pair with the length or the end that follows them", {
  model <- geometry_model()
  b <- Quorvel:::gen_builtin
  p <- function(t) Quorvel:::gen_pointer(Quorvel:::gen_const(t))
  par <- function(name, type) Quorvel:::gen_param(name, type)
  size <- Quorvel:::gen_typedef("size_t", b("long unsigned int", 64L))
  cases <- list(
    list(list(par("data", p(b("char"))), par("n", size)), c("buffer", "length")),
    list(list(par("begin", p(b("char"))), par("end", p(b("char")))), c("buffer", "end")),
    list(list(par("a", p(b("char"))), par("b", p(b("char")))), c("in", "in")),
    list(list(par("n", size), par("data", p(b("char")))), c("in", "in")),
    list(list(par("v", p(b("void"))), par("len", b("int", 32L)), par("k", b("int", 32L))),
         c("buffer", "length", "in")))
  for (case in cases) {
    expect_identical(Quorvel:::gen_cpp_param_roles(case[[1]], model)$roles, case[[2]])
  }
})

geometry_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    made <<- make_cpp_test_binding("geobind", "geometry.hpp", "geometry.dcf")
    made
  }
})

# Runs f(lib, out, ...) in a child R process, where lib is the binding's library and out the
# file that f saves its results to, and gives those results. f goes as its source text, the
# other arguments deparsed.
in_child <- function(b, f, name, ...) {
  out <- file.path(b$dir, paste0(name, ".rds"))
  extra <- vapply(list(...), function(x) paste(deparse(x), collapse = "\n"), "")
  code <- c(paste("f <-", paste(deparse(f), collapse = "\n")),
            sprintf("f(%s)", paste(c(deparse(b$lib), deparse(out), extra), collapse = ", ")))
  res <- run_child(paste(code, collapse = "\n"), fixture = FALSE)
  expect_identical(res$status, 0L, label = paste(res$stderr, collapse = "\n"))
  readRDS(out)
}

test_that("every declaration of the C++ header is bound or skipped with a reason", {
  b <- geometry_binding()
  cov <- utils::read.csv(file.path(b$pkg, "inst", "binding-coverage.csv"))
  cpp <- cov[cov$kind != "macro", ]
  skipped <- cpp[cpp$status == "skipped", ]
  expect_identical(paste(skipped$name, skipped$detail), "geo::GeometryError in R it is an exception class")
  expect_true(all(c("geo::Point::Point(double x_, double y_)", "geo::Visitor in R",
                    "std::string geo::Point::label(const std::string &prefix) const",
                    "geo::Polygon::name", "geo::Point::Quadrant", "geo::kVersion") %in% cpp$name))
})

test_that("the C++ side's generated text is what it was (snapshots)", {
  b <- geometry_binding()
  # Only what the C++ emitter writes: the R code from its first line, the glue after the
  # support code it copies.
  r <- readLines(file.path(b$pkg, "R", "bindings.R"))
  r <- r[seq(grep("^# C\\+\\+ classes:", r), length(r))]
  glue <- readLines(file.path(b$pkg, "src", "geobind-bindings.cpp"))
  glue <- glue[seq(grep("^#endif /\\* QUORVEL_CPP_SUPPORT_H \\*/", glue) + 1L, length(glue))]
  dir <- tempfile("snaps")
  dir.create(dir)
  writeLines(r, file.path(dir, "geometry-bindings.R"))
  writeLines(glue, file.path(dir, "geometry-bindings.cpp"))
  expect_snapshot_file(file.path(dir, "geometry-bindings.R"), cran = TRUE)
  expect_snapshot_file(file.path(dir, "geometry-bindings.cpp"), cran = TRUE)
})

test_that("the C++ glue compiles without a warning under -Wall -Wextra", {
  b <- geometry_binding()
  expect_glue_compiles_clean(file.path(b$pkg, "src", "geobind-bindings.cpp"), b$src)
})

test_that("classes, overloads, fields, strings, vectors and enums work from R", {
  skip_if_not_installed("bit64")
  b <- geometry_binding()
  expect_true(dir.exists(file.path(b$lib, "geobind")), label = paste(b$log, collapse = "\n"))
  # Each case: an R expression run in the binding's session, and the value it must give.
  cases <- list(
    list("geo_Point(3, 4)$norm2()", 25),
    list("p <- geo_Point(2L); c(p$x, p$y)", c(2, 2)),
    list("p <- geo_Point(1, 2); geo_Point_scale(p, 3); c(p$x, p$y)", c(3, 6)),
    list("p <- geo_Point(1, 2); p$scale(2, 10); c(p$x, p$y)", c(2, 20)),
    list("p <- geo_Point(); p$y <- 7; p$y", 7),
    list("geo_Point(1, 1)$plus(geo_Point(2, 3))$label()", "P(3.000000, 4.000000)"),
    list("geo_Point(1, 1)$label('Q')", "Q(1.000000, 1.000000)"),
    list("geo_Point_origin()$norm2()", 0),
    list("unclass(geo_Point(-1, 2)$quadrant())", c(Second = 2L)),
    list("class(geo_Point(-1, 2)$quadrant())", "geo_Point_Quadrant"),
    list("geo_Point_Quadrant$Third", structure(3L, names = "Third", class = "geo_Point_Quadrant")),
    list("c(geo_kVersion, geo_Point_kDimensions)", c(3L, 2L)),
    # A size (size_t) is a double; an explicit 64-bit value (long long) an integer64.
    list("pg <- geo_Polygon('tri'); pg$addAll(c(0, 4, 0), c(0, 0, 3)); list(pg$size(), pg$xs(), pg$area2x())",
         list(3, c(0, 4, 0), bit64::as.integer64(12))),
    list("pg <- geo_Polygon('tri'); pg$addAll(c(0, 4), c(0, 0)); pg$at(bit64::as.integer64(1))$x", 4),
    list("pg <- geo_Polygon('tri'); pg$add(geo_Point(1, 2)); pg$labels()", "P(1.000000, 2.000000)"),
    list("pg <- geo_Polygon('sq'); pg$describe()", list(value = FALSE, out = "sq with 0 points")),
    list("pg <- geo_Polygon('a'); pg$name <- 'b'; pg$name", "b"),
    # A reference into an object changes the object, and keeps it alive.
    list("pg <- geo_Polygon('a'); pg$add(geo_Point(1, 1)); q <- pg$at(0); rm(pg); invisible(gc()); q$x <- 5; q$x", 5),
    list("geo_join(c('a', 'b', 'c'), '+')", "a+b+c"),
    list("geo_join(character(), '+')", ""),
    # Pointers that the annotation file gives to R are ended when R collects them, by delete or
    # by the named function; others stay the library's (a second delete would count -1).
    list("x <- geo_make_counted(7L); v <- x$value; n <- geo_Counted_live(); rm(x); invisible(gc()); c(v, n, geo_Counted_live())",
         c(7L, 1L, 0L)),
    list("x <- geo_make_released(2L); n <- geo_Counted_live(); rm(x); invisible(gc()); c(n, geo_Counted_live())",
         c(1L, 0L)),
    list("x <- geo_make_plain(3L); geo_release(x); rm(x); invisible(gc()); geo_Counted_live()", 0L))
  texts <- vapply(cases, `[[`, "", 1L)
  out <- in_child(b, function(lib, out, texts) {
    binding <- "geobind"  # by name, so that R CMD check takes it for no dependency
    suppressMessages(library(binding, lib.loc = lib, character.only = TRUE))
    saveRDS(lapply(texts, function(text) {
      tryCatch(eval(parse(text = text), envir = new.env()), error = function(e) e)
    }), out)
  }, "cases", texts)
  for (i in seq_along(cases)) {
    expect_identical(out[[i]], cases[[i]][[2]], label = cases[[i]][[1]])
  }
})

test_that("C++ exceptions, R errors in overrides and bad arguments are classed R errors", {
  b <- geometry_binding()
  out <- in_child(b, function(lib, out_file) {
    binding <- "geobind"  # by name, so that R CMD check takes it for no dependency
    suppressMessages(library(binding, lib.loc = lib, character.only = TRUE))
    cls <- function(expr) tryCatch({ expr; "no error" }, error = function(e) list(class(e), conditionMessage(e)))
    out <- list()
    out$own <- cls(geo_Point()$quadrant())
    out$std <- cls(geo_Polygon("a")$at(3))
    out$alloc <- cls(geo_fail(2L))
    out$int <- cls(geo_fail(3L))
    out$overload <- cls(geo_Point("a"))
    out$arg <- cls(geo_Point_norm2(geo_Polygon("a")))
    out$range <- cls(geo_fail(2^40))
    pg <- geo_Polygon("p"); pg$addAll(c(1, 2, 3, 4), c(0, 0, 0, 0))
    seen <- numeric()
    v <- geo_Visitor_R(list(visit = function(x, y) { seen <<- c(seen, x); x < 2 }))
    out$walk <- list(geo_walk(pg, v), seen)
    failing <- geo_Visitor_R(list(visit = function(x, y) stop("from R")))
    out$failing <- cls(geo_walk(pg, failing))
    # The library's frames run their destructors on the way out: what they held is freed.
    live <- geo_Counted_live()
    out$holding <- list(cls(geo_walk_holding(pg, failing))[[2]], geo_Counted_live() - live)
    # An R method that enters the library again: its own R methods run on contexts of their
    # own, and a failure inside comes out of the outer call.
    outer_ok <- geo_Visitor_R(list(visit = function(x, y) geo_walk(pg, v) == 2L))
    out$nested_ok <- geo_walk(pg, outer_ok)
    outer_fail <- geo_Visitor_R(list(visit = function(x, y) geo_walk(pg, failing) > 0L))
    out$nested_fail <- cls(geo_walk(pg, outer_fail))
    # An interrupt in an R method comes out as an interrupt, once the library has returned.
    stopped <- geo_Visitor_R(list(visit = function(x, y) {
      signalCondition(structure(list(message = "", call = NULL), class = c("interrupt", "condition")))
      TRUE
    }))
    out$interrupt <- tryCatch(geo_walk(pg, stopped), interrupt = function(e) "interrupt")
    out$after <- geo_walk(pg, v)
    # The very condition reaches the caller's tryCatch; no R method runs after the failure;
    # the caller's restarts and calling handlers are reached from inside the library.
    cond <- structure(class = c("visitError", "error", "condition"), list(message = "at 2", call = NULL))
    calls <- 0
    at_two <- geo_Visitor_R(list(visit = function(x, y) { calls <<- calls + 1; if (x == 2) stop(cond); TRUE }))
    out$very <- list(identical(tryCatch(geo_walk(pg, at_two), visitError = function(e) e), cond), calls)
    out$restart <- withRestarts(geo_walk(pg, geo_Visitor_R(list(visit = function(x, y) invokeRestart("out", x)))),
                                out = function(x) x)
    warned <- geo_Visitor_R(list(visit = function(x, y) { warning("w"); TRUE }))
    out$muffled <- withCallingHandlers(geo_walk(pg, warned), warning = function(w) invokeRestart("muffleWarning"))
    named <- geo_Visitor_R(list(visit = function(x, y) TRUE, name = function() "mine",
                                bytes = function(data) got <<- data))
    got <- NULL
    out$feed <- list(geo_feed(named, as.raw(c(1, 0, 2))), got)
    out$default_name <- geo_feed(v, "abc")
    chunks <- list(charToRaw("ab"), charToRaw("cd"), raw())
    k <- 0
    drained <- geo_Visitor_R(list(visit = function(x, y) TRUE, chunk = function() { k <<- k + 1; chunks[[k]] }))
    out$drain <- geo_drain(drained)
    out$bad_result <- cls(geo_walk(pg, geo_Visitor_R(list(visit = function(x, y) "yes"))))
    out$missing <- cls(geo_Visitor_R(list(name = function() "x")))
    out$methods <- names(Quorvel::derivedClassMethods(named))
    rm(v, failing, named, drained, outer_ok, outer_fail, stopped, at_two, warned); invisible(gc())
    saveRDS(out, out_file)
  }, "errors")
  tail3 <- c("cppException", "error", "condition")
  expect_identical(out$own, list(c("geo::GeometryError", "std::runtime_error", "std::exception", tail3),
                                 "the origin is in no quadrant"))
  expect_identical(out$std, list(c("std::out_of_range", "std::logic_error", "std::exception", tail3),
                                 "no such point"))
  expect_identical(out$alloc[[1]], c("std::bad_alloc", "std::exception", tail3))
  expect_identical(out$int, list(c("int", tail3), "a C++ exception of type int"))
  expect_identical(out$overload[[2]], paste0(
    "no overload of geo::Point::Point takes (character); the overloads are:\n",
    "  geo::Point::Point()\n  geo::Point::Point(double x_, double y_)\n  geo::Point::Point(int both)"))
  expect_identical(out$arg[[2]], "argument 'self' must be a geo::Point object, not geo::Polygon")
  expect_identical(out$range[[2]], "argument 'code' is out of range for its C++ type")
  expect_identical(out$walk, list(2L, c(1, 2)))
  expect_identical(out$failing[[2]], "from R")
  expect_identical(out$holding, list("from R", 0L))
  expect_identical(out$nested_ok, 4L)
  expect_identical(out$nested_fail[[2]], "from R")
  expect_identical(out$interrupt, "interrupt")
  expect_identical(out$after, 2L)
  expect_identical(out$very, list(TRUE, 2))
  expect_identical(out$restart, 1)
  expect_identical(out$muffled, 4L)
  expect_identical(out$feed, list("mine:3", as.raw(c(1, 0, 2))))
  expect_identical(out$default_name, "visitor:3")
  expect_identical(out$drain, "abcd")
  expect_match(out$bad_result[[2]], "result of R method 'visit'", fixed = TRUE)
  expect_identical(out$missing[[2]], "an R geo::Visitor must implement the method 'visit'")
  expect_identical(out$methods, c("visit", "name", "bytes"))
})

test_that("nested R overrides leave the count of live callback contexts where it started", {
  b <- geometry_binding()
  out <- in_child(b, function(lib, out_file, fixture) {
    binding <- "geobind"
    suppressMessages(library(binding, lib.loc = lib, character.only = TRUE))
    dll <- dyn.load(fixture, local = TRUE)
    live <- function() .Call(getNativeSymbolInfo("fx_cb_live", dll))
    pg <- geo_Polygon("p"); pg$addAll(c(1, 2, 3), c(0, 0, 0))
    leaf <- geo_Visitor_R(list(visit = function(x, y) TRUE))
    geo_walk(pg, leaf)  # the first call makes the context kept idle between calls
    base <- live()
    # Each override enters the library again, three levels deep.
    mid <- geo_Visitor_R(list(visit = function(x, y) geo_walk(pg, leaf) == 3L))
    top <- geo_Visitor_R(list(visit = function(x, y) geo_walk(pg, mid) == 3L))
    out <- list(ok = geo_walk(pg, top), ok_live = live() - base)
    failing <- geo_Visitor_R(list(visit = function(x, y) stop("deep")))
    mid_fail <- geo_Visitor_R(list(visit = function(x, y) geo_walk(pg, failing) == 3L))
    top_fail <- geo_Visitor_R(list(visit = function(x, y) geo_walk(pg, mid_fail) == 3L))
    out$failed <- tryCatch(geo_walk(pg, top_fail), error = conditionMessage)
    out$failed_live <- live() - base
    out$after <- geo_walk(pg, top)
    out$after_live <- live() - base
    saveRDS(out, out_file)
  }, "nested", fixture_path())
  # The failure released every context of the chain, the idle one included; the next call
  # makes that one again, and nothing else is left.
  expect_identical(out, list(ok = 3L, ok_live = 0L, failed = "deep", failed_live = -1L,
                             after = 3L, after_live = 0L))
})

test_that("the generated C++ binding passes R CMD check --as-cran", {
  expect_binding_passes_check(geometry_binding)
})
