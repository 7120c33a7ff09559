# Native buffers: element access and copies from R checked against the count kept natively
# beside the block, buffers that glue makes and resizes, and bounds that R code cannot forge.

setClass("bufTestBuffer", contains = "RNativeBuffer", where = globalenv())

round_trips <- list(
  list("integers", c(1L, NA, -3L), "intPtr"),
  list("doubles", c(1.5, NaN, -Inf, NA), "doublePtr"),
  list("bytes", as.raw(0:255), "unsigned_charPtr"),
  list("no integers", integer(), "intPtr"),
  list("no doubles", double(), "doublePtr"),
  list("no bytes", raw(), "unsigned_charPtr")
)

for (case in round_trips) {
  local({
    case <- case
    test_that(paste("a buffer of", case[[1]], "copies to and from R"), {
      b <- nativeBuffer(case[[2]])
      expect_s4_class(b, "RNativeBuffer")
      expect_identical(fx("fx_mem_tag", b@ref), case[[3]])
      expect_identical(length(b), length(case[[2]]))
      expect_false(isNilPointer(b))
      expect_identical(bufferValues(b), case[[2]])
    })
  })
}

test_that("elements are read at positions counted from 1, in the order given", {
  b <- nativeBuffer(c(10L, 20L, 30L))
  expect_identical(bufferElements(b, c(3, 1, 3)), c(30L, 10L, 30L))
  expect_identical(bufferElements(b, 2L), 20L)
  expect_identical(bufferElements(b, integer()), integer())
})

test_that("writes land in place; the later of two writes to a position wins", {
  b <- nativeBuffer(c(1.5, 2.5, 3.5))
  bufferElements(b, c(2, 2)) <- c(5, 7)
  expect_identical(bufferValues(b), c(1.5, 7, 3.5))
  bufferElements(b, 1:3) <- 0
  expect_identical(bufferValues(b), c(0, 0, 0))
  bufferElements(b, 1) <- NA
  expect_identical(bufferValues(b), c(NA, 0, 0))
  r <- nativeBuffer(raw(2))
  bufferElements(r, 2) <- as.raw(255)
  expect_identical(bufferValues(r), as.raw(c(0, 255)))
  i <- nativeBuffer(integer(2))
  bufferElements(i, 1:2) <- c(4, -4)
  expect_identical(bufferValues(i), c(4L, -4L))
})

bad_positions <- list(
  list("past the end", 4, "positions[1] (4) is outside the native buffer, which holds 3 elements"),
  list("far past the end", c(1, 1e8),
       "positions[2] (100000000) is outside the native buffer, which holds 3 elements"),
  list("zero", 0L, "positions[1] (0) is outside the native buffer, which holds 3 elements"),
  list("negative", -1, "positions[1] (-1) is outside the native buffer, which holds 3 elements"),
  list("NA", c(1L, NA), "positions[2] is NA"),
  list("a fraction", 1.5, "positions[1] (1.5) is not a whole number"),
  list("a string", "1", "'i' must be an integer or double vector, not an object of type character")
)

for (case in bad_positions) {
  local({
    case <- case
    test_that(paste("a position", case[[1]], "is refused before anything is read or written"), {
      b <- nativeBuffer(c(1, 2, 3))
      expect_error(bufferElements(b, case[[2]]), case[[3]], fixed = TRUE)
      expect_error(bufferElements(b, case[[2]]) <- 9, case[[3]], fixed = TRUE)
      expect_identical(bufferValues(b), c(1, 2, 3))
    })
  })
}

test_that("values of the wrong type or length are refused, nothing written", {
  b <- nativeBuffer(c(1L, 2L))
  expect_error(bufferElements(b, 1) <- 1.5,
               "'value' must be numbers exact as integer for a buffer of integer elements",
               fixed = TRUE)
  expect_error(bufferElements(b, 1) <- 2^31, "numbers exact as integer", fixed = TRUE)
  expect_error(bufferElements(b, 1:2) <- 1:3,
               "'value' must have length 1 or 2 (the length of 'i'), not 3", fixed = TRUE)
  r <- nativeBuffer(raw(2))
  expect_error(bufferElements(r, 1) <- 1L,
               "'value' must be a raw vector for a buffer of raw elements", fixed = TRUE)
  expect_error(.Call(Quorvel:::R_nativeBuffer_setEls, b, 1, 5),
               "values must be a vector of type integer for this native buffer, not double",
               fixed = TRUE)
  expect_error(.Call(Quorvel:::R_nativeBuffer_setEls, b, c(1, 2), 5L),
               "values (length 1) must be as long as positions (length 2)", fixed = TRUE)
  expect_identical(bufferValues(b), c(1L, 2L))
})

test_that("nativeBuffer() takes integer, double and raw vectors only", {
  for (x in list("a", TRUE, list(1), NULL)) {
    expect_error(nativeBuffer(x), "'x' must be an integer, double or raw vector", fixed = TRUE)
    expect_error(.Call(Quorvel:::R_nativeBufferFromR, x),
                 "a native buffer is made from an integer, double or raw vector", fixed = TRUE)
  }
})

test_that("a pointer copied out of a buffer is no buffer: the copy's size is not the record's", {
  b <- nativeBuffer(as.raw(1:16))
  forged <- b
  forged@ref <- duplicateArray(b, 2)
  addFinalizer(forged@ref, quiet = TRUE)
  msg <- "not a native buffer: its pointer does not hold the block its record describes"
  expect_error(bufferValues(forged), msg, fixed = TRUE)
  expect_error(bufferElements(forged, 16), msg, fixed = TRUE)
  expect_error(fx("fx_buffer_get", forged, NA_character_, 1L), msg, fixed = TRUE)
})

test_that("an attribute or slot that R code sets bounds nothing", {
  b <- nativeBuffer(as.raw(1:4))
  attr(b, "length") <- 4096L
  b@classes <- "unsigned_charPtr"
  expect_identical(length(b), 4L)
  expect_identical(bufferValues(b), as.raw(1:4))
  expect_error(bufferElements(b, 5), "outside the native buffer, which holds 4 elements",
               fixed = TRUE)
})

test_that("a buffer read back from a saved session has length 0 and cannot be read", {
  b <- unserialize(serialize(nativeBuffer(c(1, 2)), NULL))
  expect_true(isNilPointer(b))
  expect_identical(length(b), 0L)
  expect_error(bufferValues(b),
               paste("the native buffer's address is NULL: it was freed, or read back from a",
                     "saved R session"),
               fixed = TRUE)
})

test_that("what is not a buffer is refused by name", {
  x <- addFinalizer(newInt(), quiet = TRUE)
  expect_error(bufferValues(x),
               "not a native buffer: its external pointer carries no buffer record", fixed = TRUE)
  expect_error(.Call(Quorvel:::R_nativeBufferLength, 1L),
               paste("a native buffer must be a reference object or an external pointer, not an",
                     "object of type integer"),
               fixed = TRUE)
  expect_error(bufferValues(1L), "'b' must be a reference object, not an object of type integer",
               fixed = TRUE)
})

test_that("glue makes zeroed buffers of its own classes and types and reads their count", {
  b <- fx("fx_buffer_new", 5, 4, "bufTestBuffer", "intPtr")
  expect_s4_class(b, "bufTestBuffer")
  got <- fx("fx_buffer_get", b, "intPtr", 4L)
  expect_identical(got[[1]], 5)
  expect_identical(got[[2]], raw(20))
  expect_identical(bufferValues(b), integer(5))
  empty <- fx("fx_buffer_new", 0, 8, "bufTestBuffer", "doublePtr")
  expect_false(isNilPointer(empty))
  expect_identical(fx("fx_buffer_get", empty, NA_character_, 8L), list(0, raw()))
  expect_error(fx("fx_buffer_get", b, "doublePtr", 4L), "Looking for doublePtr, got intPtr",
               fixed = TRUE)
})

test_that("R reads a glue buffer by its element size and type, and no other", {
  bytes <- fx("fx_buffer_new", 3, 1, "bufTestBuffer", "charPtr")
  expect_identical(bufferValues(bytes), raw(3))
  shorts <- fx("fx_buffer_new", 3, 2, "bufTestBuffer", "shortPtr")
  expect_identical(length(shorts), 3L)
  msg <- paste("the elements of a native buffer of type shortPtr (2 bytes each) cannot be read",
               "or written from R")
  expect_error(bufferValues(shorts), msg, fixed = TRUE)
  expect_error(bufferElements(shorts, 1), msg, fixed = TRUE)
  expect_error(bufferElements(shorts, 1) <- 1, msg, fixed = TRUE)
  longs <- fx("fx_buffer_new", 1, 8, "bufTestBuffer", "intPtr")
  expect_error(bufferValues(longs), "of type intPtr (8 bytes each) cannot be read", fixed = TRUE)
})

test_that("a resized buffer keeps its elements, zeroes new ones and moves its bound", {
  b <- nativeBuffer(c(1L, 2L, 3L))
  fx("fx_buffer_resize", b, 1000)
  expect_identical(length(b), 1000L)
  expect_identical(bufferElements(b, c(1, 3, 4, 1000)), c(1L, 3L, 0L, 0L))
  fx("fx_buffer_resize", b, 2)
  expect_identical(bufferValues(b), c(1L, 2L))
  expect_error(bufferElements(b, 3), "which holds 2 elements", fixed = TRUE)
  fx("fx_buffer_resize", b, 0)
  expect_identical(bufferValues(b), integer())
})

glue_refusals <- list(
  list("a negative count", -1, 4, "bufTestBuffer",
       "a native buffer cannot hold a negative number of elements (-1)"),
  list("elements of no size", 1, 0, "bufTestBuffer",
       "the elements of a native buffer must have a size of at least one byte"),
  list("a size no allocation holds", 2^62, 8, "bufTestBuffer",
       "4611686018427387904 elements of 8 bytes are too large for a native buffer"),
  # R's own class lookup raises first.
  list("an unknown class", 1, 1, "noSuchBufferClass",
       "\"noSuchBufferClass\" is not a defined class")
)

for (case in glue_refusals) {
  local({
    case <- case
    test_that(paste("R_newNativeBuffer refuses", case[[1]]), {
      expect_error(fx("fx_buffer_new", case[[2]], case[[3]], case[[4]], "intPtr"), case[[5]],
                   fixed = TRUE)
    })
  })
}

test_that("R_resizeNativeBuffer refuses a negative count and leaves the buffer as it was", {
  b <- nativeBuffer(c(1L, 2L))
  expect_error(fx("fx_buffer_resize", b, -3),
               "a native buffer cannot hold a negative number of elements (-3)", fixed = TRUE)
  expect_identical(bufferValues(b), c(1L, 2L))
})

test_that("buffers free their blocks silently when R collects them", {
  out <- run_child(c(
    "for (k in 1:2000) b <- nativeBuffer(as.raw(1:64))",
    "cell <- pointerCell('intPtr'); d <- newDouble()",
    "rm(b, cell, d); invisible(gc()); invisible(gc())",
    "cat('done\\n')"))
  expect_identical(out$status, 0L)
  expect_identical(out$stdout, "done")
  expect_identical(out$stderr, character())
})

test_that("doubleElements() on a buffer of doubles is bounded by the buffer's count", {
  b <- nativeBuffer(c(1.5, 2.5))
  expect_identical(doubleElements(b, 2:1), c(2.5, 1.5))
  doubleElements(b, 2) <- 9
  expect_identical(bufferValues(b), c(1.5, 9))
  msg <- "positions[2] (2) is past the end of the native buffer, which holds 2 elements"
  expect_error(doubleElements(b, c(1, 3)), msg, fixed = TRUE)
  expect_error(doubleElements(b, c(1, 3)) <- 0, msg, fixed = TRUE)
  expect_identical(bufferValues(b), c(1.5, 9))
})

test_that("derivedClassMethods() refuses buffers and cells, which hold no C++ object", {
  for (x in list(nativeBuffer(1:2), newDouble(), pointerCell("intPtr"))) {
    expect_error(derivedClassMethods(x),
                 "'x' must be a reference to a C++ object with R methods", fixed = TRUE)
  }
})
