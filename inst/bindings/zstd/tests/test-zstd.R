# The zstd binding, generated from zstd.h and zstd_errors.h with the annotations beside this
# folder: sizes are doubles, and a size_t result near 2^64 is an error code that goes back
# into the library's own functions exactly.

compress <- function(x, level = 3L) {
  out <- ZSTD_compress(raw(ZSTD_compressBound(length(x))), src = x, compressionLevel = level)
  out$dst[seq_len(out$result)]
}

test_that("random bytes round-trip through a frame", {
  for (n in c(1, 1e3, 1e5)) {
    x <- as.raw(sample.int(256L, n, replace = TRUE) - 1L)
    frame <- compress(x)
    expect_identical(ZSTD_findFrameCompressedSize(frame), as.double(length(frame)))
    expect_identical(bit64::as.integer64(ZSTD_getFrameContentSize(frame)), bit64::as.integer64(n))
    out <- ZSTD_decompress(raw(n), src = frame)
    expect_identical(out$result, n)
    expect_identical(out$dst, x)
  }
  # A context that R owns compresses the same.
  cctx <- ZSTD_createCCtx()
  x <- charToRaw(strrep("quorvel ", 500))
  out <- ZSTD_compressCCtx(cctx, raw(ZSTD_compressBound(length(x))), src = x, compressionLevel = 19L)
  expect_lt(out$result, length(x) / 20)
  expect_identical(ZSTD_decompress(raw(length(x)), src = out$dst[seq_len(out$result)])$dst, x)
})

test_that("an error code from a corrupted frame round-trips into the library", {
  frame <- compress(as.raw(1:200))
  bad <- frame
  bad[1] <- as.raw(0)                                   # no longer the frame's magic number
  code <- ZSTD_findFrameCompressedSize(bad)
  # (size_t)-10 comes back as the 64 bits it holds, and goes back as the same value.
  expect_identical(code, bit64::as.integer64(-10))
  expect_identical(ZSTD_isError(code), 1)
  expect_identical(ZSTD_getErrorName(code), "Unknown frame descriptor")
  expect_identical(names(ZSTD_getErrorCode(code)), "ZSTD_error_prefix_unknown")
  expect_identical(ZSTD_isError(ZSTD_findFrameCompressedSize(frame)), 0)
  # Annotated functions raise it, with the library's name for it.
  err <- tryCatch(ZSTD_decompress(raw(200), src = bad), zstdError = function(e) e)
  expect_s3_class(err, "zstdError")
  expect_identical(conditionMessage(err), "ZSTD_decompress failed: Unknown frame descriptor")
  expect_identical(err$code, code)
  expect_identical(ZSTD_getErrorName(err$code), "Unknown frame descriptor")
  expect_error(ZSTD_decompress(raw(10), src = frame), "Destination buffer is too small",
               class = "zstdError")
  expect_error(ZSTD_decompress(raw(200), src = frame[-length(frame)]), "Src size is incorrect",
               class = "zstdError")
})

test_that("capacities are checked against the memory R passes", {
  frame <- compress(as.raw(1:200))
  expect_error(ZSTD_decompress(raw(10), dstCapacity = 200, src = frame), "dstCapacity")
  expect_error(ZSTD_decompress(raw(200), src = frame, compressedSize = length(frame) + 1),
               "compressedSize")
  cctx <- ZSTD_createCCtx()
  ZSTD_freeCCtx(cctx)
  expect_error(ZSTD_compressCCtx(cctx, raw(100), src = as.raw(1:10), compressionLevel = 1L),
               "ended by ZSTD_freeCCtx")
})

test_that("the annotations leave no unchecked length and no pointer written with no length", {
  cov <- read.csv(system.file("binding-coverage.csv", package = "qvzstd"))
  expect_identical(grep("unchecked length|unbounded write", cov$detail, value = TRUE), character())
})
