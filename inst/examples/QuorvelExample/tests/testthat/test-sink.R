# Chunk sinks: a C++ class derived from RDerivedClass whose virtual methods are R functions.

set.seed(2)
input <- as.raw(sample(0:255, 50000, replace = TRUE))

collector <- function() {
  env <- new.env()
  env$chunks <- list()
  env$closed <- 0L
  env$sink <- chunkSink(write = function(chunk) env$chunks[[length(env$chunks) + 1]] <- chunk,
                        close = function() env$closed <- env$closed + 1L)
  env
}

test_that("deflateTo() hands every chunk to the sink's R method, then closes it once", {
  col <- collector()
  code <- deflateTo(col$sink, input, chunkSize = 8192)
  expect_identical(names(code), "Z_STREAM_END")
  sizes <- lengths(col$chunks)
  expect_gt(length(sizes), 5)
  expect_true(all(sizes[-length(sizes)] == 8192L))
  expect_identical(bytes(decompress(unlist(col$chunks))), input)
  expect_identical(col$closed, 1L)
})

test_that("a sink without its own close method uses the class's fallback list", {
  n <- 0L
  sink <- chunkSink(write = function(chunk) n <<- n + length(chunk))
  expect_identical(names(sinkMethods(sink)), "write")
  deflateTo(sink, input)
  expect_gt(n, 0L)
})

test_that("Quorvel reads the method list back through the C++ object", {
  w <- function(chunk) NULL
  cl <- function() NULL
  sink <- chunkSink(w, cl)
  expect_identical(sinkMethods(sink), list(write = w, close = cl))
  expect_output(show(sink), "<chunkSink> C\\+\\+ object at 0x[0-9a-f]+, methods: write, close")
})

test_that("an error in a sink's method ends deflateTo() with that error", {
  sink <- chunkSink(write = function(chunk) stop("disk full"))
  expect_error(deflateTo(sink, input), "disk full", fixed = TRUE)
})

test_that("a failing method stops the stream at once, and close is not called after it", {
  writes <- 0L
  closed <- FALSE
  cnd <- structure(class = c("sinkFull", "error", "condition"),
                   list(message = "full", call = NULL))
  sink <- chunkSink(write = function(chunk) { writes <<- writes + 1L; stop(cnd) },
                    close = function() closed <<- TRUE)
  expect_error(deflateTo(sink, input, chunkSize = 1024), class = "sinkFull")
  expect_identical(writes, 1L)
  expect_false(closed)
  # A failing close comes through too, after every chunk was written.
  sink <- chunkSink(write = function(chunk) NULL, close = function() stop("cannot close"))
  expect_error(deflateTo(sink, input), "cannot close", fixed = TRUE)
})

test_that("errors of the R functions name the argument that was wrong", {
  sink <- chunkSink(function(chunk) NULL)
  cases <- list(
    list(quote(chunkSink(1)), "'write' must be a function, not an object of type double"),
    list(quote(chunkSink(identity, "x")),
         "'close' must be a function or NULL, not an object of type character"),
    list(quote(deflateTo(list(), input)),
         "'sink' must be a chunkSink (see chunkSink()), not an object of type list"),
    list(quote(deflateTo(sink, input, chunkSize = 0)),
         "'chunkSize' must be a positive number of bytes"),
    list(quote(deflateTo(sink, input, stream = inflateStream())),
         "'stream' is an inflate stream; compressing needs a deflate stream"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("collecting a sink gives back its method list", {
  # The environment of the write method can be collected only once the sink's C++ object,
  # deleted by its finalizer, no longer preserves the method list.
  res <- run_child(c(
    "make <- function() {",
    "  e <- environment()",
    "  reg.finalizer(e, function(e) cat('methods released\\n'))",
    "  chunkSink(write = function(chunk) NULL)",
    "}",
    "sink <- make()",
    "invisible(gc()); cat('kept\\n')",
    "rm(sink)",
    "invisible(gc()); invisible(gc())",
    "cat('done\\n')"))
  expect_identical(res$status, 0L)
  expect_identical(res$stdout, c("kept", "methods released", "done"))
})
