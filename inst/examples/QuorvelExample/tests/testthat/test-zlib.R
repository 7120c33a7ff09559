# zlib through the binding: streams, byte buffers, return codes, classed errors, finalizers.

text <- charToRaw(strrep("Quorvel wraps zlib streams as reference objects. ", 400))
set.seed(1)
noise <- as.raw(sample(0:255, 3e5, replace = TRUE))

round_trips <- list(
  list("no bytes", raw()),
  list("one byte", as.raw(7)),
  list("compressible text", text),
  # Incompressible: the output outgrows its first buffer, which must then grow.
  list("incompressible bytes", noise))

for (case in round_trips) {
  local({
    case <- case
    test_that(paste("compress() and decompress() round-trip", case[[1]]), {
      packed <- compress(case[[2]])
      expect_s4_class(packed, "byteBuffer")
      expect_identical(bytes(decompress(packed)), case[[2]])
      expect_identical(bytes(decompress(bytes(packed))), case[[2]])
    })
  })
}

test_that("a byte buffer is native memory tagged bytePtr, with its length in bytes", {
  buf <- nativeBytes(text)
  expect_s4_class(buf, "RNativeBuffer")
  expect_identical(length(buf), length(text))
  expect_identical(Quorvel::bufferValues(buf), text)
  expect_false(isNilPointer(buf))
  expect_lt(length(compress(text)), length(text) / 10)
  expect_identical(crc32(charToRaw("The quick brown fox jumps over the lazy dog")),
                   1095738169)
})

test_that("return codes are enumeration values named by their constant", {
  finished <- zprocess(deflateStream(), text)$code
  expect_identical(unclass(finished), c(Z_STREAM_END = 1L))
  expect_s3_class(finished, "zlibReturnCode", exact = TRUE)
  expect_output(print(finished), "<zlibReturnCode> Z_STREAM_END (1)", fixed = TRUE)
  expect_identical(names(zprocess(deflateStream(), text, finish = FALSE)$code), "Z_OK")
})

test_that("a return code that the table does not know is named NA, not an error", {
  code <- QuorvelExample:::zlibReturnCode(-42L)
  expect_identical(unclass(code), structure(-42L, names = NA_character_))
  expect_s3_class(code, "zlibReturnCode", exact = TRUE)
  expect_output(print(code), "<zlibReturnCode> NA (-42)", fixed = TRUE)
})

test_that("a stream compresses input given in parts", {
  s <- deflateStream(9)
  half <- length(text) %/% 2
  first <- zprocess(s, text[seq_len(half)], finish = FALSE)
  last <- zprocess(s, text[-seq_len(half)])
  expect_identical(names(last$code), "Z_STREAM_END")
  joined <- c(bytes(first$output), bytes(last$output))
  expect_identical(bytes(decompress(joined)), text)
  expect_output(show(s), sprintf("deflate stream, address 0x[0-9a-f]+: %d bytes in, %d bytes out",
                                 length(text), length(joined)))
})

zlib_errors <- list(
  list("data that is not zlib's", charToRaw("not zlib data"), "Z_DATA_ERROR",
       "incorrect header check", "inflate failed: incorrect header check"),
  list("compressed data cut short", bytes(compress(text))[1:40], "Z_BUF_ERROR",
       "buffer error", "inflate failed: the input ends before the compressed data does"))

for (case in zlib_errors) {
  local({
    case <- case
    test_that(paste("a zlibError carries zlib's code and message for", case[[1]]), {
      e <- tryCatch(decompress(case[[2]]), zlibError = function(e) e)
      expect_s3_class(e, c("zlibError", "error", "condition"), exact = TRUE)
      expect_identical(conditionMessage(e), case[[5]])
      expect_identical(names(e$code), case[[3]])
      expect_s3_class(e$code, "zlibReturnCode")
      expect_identical(e$zlibMessage, case[[4]])
      expect_null(conditionCall(e))
    })
  })
}

test_that("the glue's type test rejects a reference of another native type", {
  expect_error(bytes(doubleArray(1)), "'buffer' must be a byteBuffer or a raw vector",
               fixed = TRUE)
  # Past the R wrapper, the glue's own resolution names both types.
  expect_error(.Call(QuorvelExample:::C_zq_buffer_bytes, doubleArray(1)),
               "Looking for bytePtr, got doublePtr", fixed = TRUE)
})

test_that("a buffer read back from a saved session has lost its address", {
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(nativeBytes(text), file)
  restored <- readRDS(file)
  expect_true(isNilPointer(restored))
  expect_error(bytes(restored),
               paste("the native buffer's address is NULL: it was freed, or read back from a",
                     "saved R session"),
               fixed = TRUE)
})

argument_errors <- list(
  list(quote(nativeBytes(1:3)), "'x' must be a raw vector, not an object of type integer"),
  list(quote(deflateStream(12)), "'level' must be a whole number from 0 to 9"),
  list(quote(zprocess("s", text)),
       "'stream' must be a zStream (see deflateStream()), not an object of type character"),
  list(quote(zprocess(deflateStream(), 1)),
       "'input' must be a byteBuffer or a raw vector, not an object of type double"),
  list(quote(zprocess(deflateStream(), text, NA)), "'finish' must be TRUE or FALSE"),
  list(quote(crc32(list())), "'x' must be a byteBuffer or a raw vector, not an object of type list"))

test_that("errors of the R functions name the argument that was wrong", {
  for (case in argument_errors) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  }
})

# A slot is not a bound: what R code assigns never sizes a read or a write of native memory.
test_that("a byte buffer has no length slot to forge", {
  b <- nativeBytes(as.raw(1:4))
  for (forged in c(4096L, 1e8L)) {
    expect_error(b@length <- forged, "is not a slot in class", fixed = TRUE)
  }
  expect_identical(bytes(b), as.raw(1:4))
})

copied <- "not a native buffer: its pointer does not hold the block its record describes"
forgeries <- list(
  # what is forged, how, and the error of every read (NA: the four bytes are read)
  list("a length attribute", function(b) { attr(b, "length") <- 4096L; b }, NA),
  list("the classes slot", function(b) { b@classes <- c("bytePtr", "bytePtr"); b }, NA),
  list("a copy of the pointer, one byte long", function(b) {
    b@ref <- Quorvel::addFinalizer(Quorvel::duplicateArray(b, 1), quiet = TRUE)
    b
  }, copied))

for (case in forgeries) {
  local({
    case <- case
    test_that(paste("a byte buffer keeps its bounds against", case[[1]]), {
      b <- nativeBytes(as.raw(1:4))
      forged <- case[[2]](b)
      if (is.na(case[[3]])) {
        expect_identical(bytes(forged), as.raw(1:4))
        expect_identical(crc32(forged), crc32(as.raw(1:4)))
        expect_identical(bytes(decompress(compress(forged))), as.raw(1:4))
      } else {
        expect_error(bytes(forged), case[[3]], fixed = TRUE)
        expect_error(crc32(forged), case[[3]], fixed = TRUE)
        expect_error(compress(forged), case[[3]], fixed = TRUE)
      }
      expect_identical(bytes(b), as.raw(1:4))
    })
  })
}

test_that("R's collector frees byte buffers and streams without a line", {
  res <- run_child(c(
    "for (k in 1:200) b <- compress(charToRaw(strrep('a', 1000)))",
    "s <- inflateStream(); d <- deflateStream()",
    "rm(b, s, d)",
    "invisible(gc()); invisible(gc())",
    "cat('done\\n')"))
  expect_identical(res$status, 0L)
  expect_identical(res$stdout, "done")
  expect_identical(res$stderr, character())
})
