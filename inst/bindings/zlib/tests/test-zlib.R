# The zlib binding, generated from zlib.h with the annotations beside this folder: streams,
# checksums and gz files, and the faults of naive bindings shown absent.

# The first n bytes of a raw native buffer.
buffer_bytes <- function(buffer, n) bufferValues(buffer)[seq_len(n)]

# Runs data through a stream: init is the stream's set-up call, run the stream function.
stream_through <- function(data, init, run, capacity = length(data) * 2 + 64) {
  s <- new_z_stream_s()
  init(s)
  s$next_in <- data
  out <- nativeBuffer(raw(capacity))
  s$next_out <- out
  code <- run(s, Z_FINISH)
  expect_identical(code, Z_STREAM_END)
  buffer_bytes(out, capacity - s$avail_out)
}
deflate_bytes <- function(data, level = 6L) {
  stream_through(data, function(s) deflateInit_(s, level, ZLIB_VERSION), deflate)
}
inflate_bytes <- function(data, size) {
  stream_through(data, function(s) inflateInit_(s, ZLIB_VERSION), inflate,
                 capacity = size)
}

test_that("random data survives a deflate and inflate round trip unchanged", {
  set.seed(17)
  for (n in c(1L, 1000L, 100000L)) {
    data <- as.raw(sample(0:255, n, replace = TRUE))
    packed <- deflate_bytes(data)
    expect_identical(inflate_bytes(packed, n), data)
  }
  text <- charToRaw(strrep("all work and no play ", 500))
  expect_lt(length(deflate_bytes(text)), length(text) / 20)
})

test_that("crc32 and adler32 give the known checksums", {
  known <- list(list("", 0, 1), list("hello", 907060870, 103547413),
                list("The quick brown fox jumps over the lazy dog", 1095738169, 1541148634))
  for (k in known) {
    bytes <- charToRaw(k[[1]])
    expect_identical(crc32(0L, bytes), k[[2]], info = k[[1]])
    expect_identical(adler32(1L, bytes), k[[3]], info = k[[1]])
    expect_identical(crc32(0L, k[[1]]), k[[2]], info = k[[1]])
  }
})

test_that("a gz file is written and read back", {
  path <- tempfile(fileext = ".gz")
  text <- paste(rep("a line of text\n", 100), collapse = "")
  gz <- gzopen(path, "wb")
  expect_identical(gzwrite(gz, text), nchar(text))
  expect_identical(gzprintf(gz, "%s\n", "the end"), 8L)
  expect_identical(gzclose(gz), Z_OK)
  con <- gzfile(path)
  expect_identical(readLines(con), c(rep("a line of text", 100), "the end"))
  close(con)
  gz <- gzopen(path, "rb")
  buf <- nativeBuffer(raw(4096))
  n <- gzread(gz, buf, 4096)$result
  expect_identical(rawToChar(buffer_bytes(buf, n)), paste0(text, "the end\n"))
  gzclose(gz)
  expect_null(gzopen(file.path(tempdir(), "no", "such", "folder.gz"), "rb"))
})

test_that("the #define constants and the enumerations' values are there", {
  expect_identical(ZLIB_VERSION, zlibVersion())
  expect_identical(c(Z_OK, Z_STREAM_END, Z_NEED_DICT, Z_STREAM_ERROR, Z_BUF_ERROR),
                   c(0L, 1L, 2L, -2L, -5L))
  expect_identical(Z_DEFLATED, 8L)
  expect_identical(Z_NULL, 0L)
})

test_that("the input buffer outlives the R value it was copied from", {
  data <- as.raw(rep(1:50, 200))
  s <- new_z_stream_s()
  deflateInit_(s, 6L, ZLIB_VERSION)
  local({
    input <- data
    s$next_in <- input
  })
  gc()
  gc()
  out <- nativeBuffer(raw(20000))
  s$next_out <- out
  expect_identical(deflate(s, Z_FINISH), Z_STREAM_END)
  expect_identical(inflate_bytes(buffer_bytes(out, 20000 - s$avail_out), length(data)), data)
})

test_that("a length beyond the buffer that a field points into is refused", {
  s <- new_z_stream_s()
  s$next_in <- as.raw(1:10)
  expect_identical(s$avail_in, 10)
  expect_error(s$avail_in <- 11, "more than the 10 bytes left", fixed = TRUE)
  s$avail_in <- 4
  expect_identical(s$avail_in, 4)
})

test_that("wrong arguments are errors, not crashes", {
  expect_error(deflate(42, 0L), "argument 'strm' must be a reference to a qvzlib:z_stream_s, not double",
               fixed = TRUE)
  expect_error(deflate(new_gz_header_s(), 0L), "Looking for qvzlib:z_stream_s, got qvzlib:gz_header_s",
               fixed = TRUE)
  s <- new_z_stream_s()
  expect_error(deflate(s, 2^40), "out of range")
  expect_error(deflate(s, "finish"), "must be one number")
  expect_error(deflate(s, NA_integer_), "must not be NA")
})

test_that("zlib's error codes are conditions of class zlibError", {
  e <- tryCatch(inflate(new_z_stream_s(), Z_NO_FLUSH), zlibError = function(e) e)
  expect_s3_class(e, "zlibError")
  expect_identical(e$code, Z_STREAM_ERROR)
  expect_identical(e$`function`, "inflate")
  expect_identical(conditionMessage(e), "inflate failed: stream error")
  s <- new_z_stream_s()
  inflateInit_(s, ZLIB_VERSION)
  s$next_in <- charToRaw("this is not zlib data")
  s$next_out <- nativeBuffer(raw(100))
  e <- tryCatch(inflate(s, Z_FINISH), zlibError = function(e) e)
  expect_identical(e$code, Z_DATA_ERROR)
})

test_that("streams R collects are ended: memory stays flat over 1e4 streams", {
  rss <- function() {
    statm <- "/proc/self/statm"
    if (!file.exists(statm)) skip("no /proc/self/statm")
    as.numeric(strsplit(readLines(statm), " ")[[1]][2]) * 4096
  }
  make <- function() {
    s <- new_z_stream_s()
    deflateInit_(s, 9L, ZLIB_VERSION)
    invisible(NULL)
  }
  # Fewer under GC torture, valgrind and the sanitizers, where each call costs far more.
  stage <- Sys.getenv("BINDING_QUICK")
  n <- switch(stage, gctorture = 5, valgrind = , asan = 200, 1e4)
  for (i in seq_len(min(n, 20))) make()
  gc()
  before <- rss()
  for (i in seq_len(n)) {
    make()
    if (i %% 100 == 0) gc()
  }
  gc()
  # There the process size says nothing (AddressSanitizer keeps freed memory in quarantine,
  # valgrind's own memory grows with the calls): valgrind's leak check, which reports every
  # stream not ended, is the test.
  skip_if(stage %in% c("gctorture", "asan", "valgrind"), "the process size says nothing here")
  # Each stream holds about 260 kB of zlib's state: n leaked ones would be n * 260 kB.
  expect_lt(rss() - before, max(20e6, n * 26e3))
})

test_that("the coverage report names each skipped declaration's reason", {
  cov <- read.csv(system.file("binding-coverage.csv", package = "qvzlib"))
  row <- function(name) cov[cov$name == name, ]
  expect_identical(row("deflate")$status, "bound")
  expect_identical(row("gzvprintf")$status, "skipped")
  expect_match(row("gzvprintf")$detail, "va_list")
  expect_identical(row("ZLIB_VERSION")$status, "bound")
  expect_match(row("deflateInit")$detail, "function-like macro")
})

test_that("what the library writes never changes R's strings or shared vectors", {
  path <- tempfile(fileext = ".gz")
  gz <- gzopen(path, "wb")
  gzwrite(gz, "hello, world")
  gzclose(gz)
  gz <- gzopen(path, "rb")
  on.exit(gzclose(gz))
  # A string is no writable memory: every "hello" of the session would change.
  expect_error(gzread(gz, "hello", 5L), "written by the library", fixed = TRUE)
  expect_identical("hello", paste0("hel", "lo"))
  # A length beyond what R passed is refused before the library sees it.
  expect_error(gzread(gz, raw(8), 100000L),
               "argument 'len' (100000) is more than the 8 bytes of argument 'buf'", fixed = TRUE)
  # A shared raw vector is copied first: the copy is written and returned.
  buf <- raw(5)
  before <- buf
  got <- gzread(gz, buf)
  expect_identical(got$result, 5L)
  expect_identical(rawToChar(got$buf), "hello")
  expect_identical(buf, raw(5))
  expect_identical(before, raw(5))
  got <- gzread(gz, raw(16), 3L)
  expect_identical(rawToChar(got$buf[1:3]), ", w")
  # NA passes no text "NA" where a string is needed.
  expect_error(crc32(0, NA_character_), "argument 'buf' must not be NA", fixed = TRUE)
  expect_error(gzwrite(gz, NA_character_), "must not be NA", fixed = TRUE)
})

test_that("sizes are numbers base R uses: compressBound() sizes a raw vector", {
  n <- compressBound(1000)
  expect_type(n, "double")
  expect_gt(length(raw(n)), 1000)
  expect_identical(crc32(0, raw(0)), 0)
  # A length passed by address goes in as the capacity and comes back as what was used.
  data <- charToRaw(strrep("all work and no play ", 50))
  z <- compress(raw(compressBound(length(data))), NULL, data)
  expect_identical(z$result, Z_OK)
  expect_lt(z$destLen, length(data))
  u <- uncompress(raw(length(data)), NULL, z$dest[seq_len(z$destLen)])
  expect_identical(u$dest, data)
  expect_identical(u$destLen, as.numeric(length(data)))
  expect_error(compress(raw(10), 11, data), "more than the 10 bytes", fixed = TRUE)
})

test_that("a gzip header given to a stream lives as long as the stream", {
  data <- charToRaw(strrep("header ", 100))
  gzip_stream <- function() {
    s <- new_z_stream_s()
    deflateInit2_(s, 6L, Z_DEFLATED, 31L, 8L, Z_DEFAULT_STRATEGY, ZLIB_VERSION)
    h <- new_gz_header_s()
    h$time <- 12345
    h$os <- 3L
    deflateSetHeader(s, h)
    s
  }
  s <- gzip_stream()
  gc()
  s$next_in <- data
  out <- nativeBuffer(raw(2000))
  s$next_out <- out
  expect_identical(deflate(s, Z_FINISH), Z_STREAM_END)
  packed <- buffer_bytes(out, 2000 - s$avail_out)
  unpack <- function(header) {
    i <- new_z_stream_s()
    inflateInit2_(i, 31L, ZLIB_VERSION)
    inflateGetHeader(i, header)
    i
  }
  # The header is filled by inflate(), after the call that gave it.
  got <- new_gz_header_s()
  i <- unpack(got)
  i$next_in <- packed
  back <- nativeBuffer(raw(1000))
  i$next_out <- back
  expect_identical(inflate(i, Z_FINISH), Z_STREAM_END)
  expect_identical(list(as.numeric(got$time), got$os, got$done), list(12345, 3L, 1L))
  expect_identical(buffer_bytes(back, 1000 - i$avail_out), data)
  # With the R header gone, the stream still writes into a live block.
  j <- unpack(new_gz_header_s())
  gc()
  j$next_in <- packed
  j$next_out <- nativeBuffer(raw(1000))
  expect_identical(inflate(j, Z_FINISH), Z_STREAM_END)
})

test_that("the annotations leave no unchecked length and no pointer written with no length", {
  cov <- read.csv(system.file("binding-coverage.csv", package = "qvzlib"))
  expect_identical(grep("unchecked length|unbounded write", cov$detail, value = TRUE), character())
})
