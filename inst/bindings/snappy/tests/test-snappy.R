# The snappy binding, generated from snappy.h and snappy-sinksource.h: snappy's Source and
# Sink implemented in R, the byte-string functions, and errors inside R methods.

# Sizes (size_t) are doubles, which base R uses directly.

# Under GC torture every allocation collects, the R methods' included: small inputs there.
quick <- nzchar(Sys.getenv("BINDING_QUICK"))
tortured <- identical(Sys.getenv("BINDING_QUICK"), "gctorture")

# A snappy::Source in R that hands out bytes in pieces of at most chunk.
source_of <- function(bytes, chunk) {
  pos <- 0
  snappy_Source_R(list(
    Available = function() length(bytes) - pos,
    Peek = function() {
      if (pos >= length(bytes)) return(raw())
      bytes[seq.int(pos + 1, min(pos + chunk, length(bytes)))]
    },
    Skip = function(n) pos <<- pos + as.numeric(n)))
}

# A snappy::Sink in R that collects what it is given.
sink_of <- function() {
  got <- new.env()
  got$parts <- list()
  list(sink = snappy_Sink_R(list(Append = function(bytes) {
         got$parts[[length(got$parts) + 1L]] <- bytes
       })),
       bytes = function() do.call(c, c(list(raw()), got$parts)))
}

sample_bytes <- function(n) {
  set.seed(18)
  words <- as.raw(sample(0:255, 300, replace = TRUE))
  as.raw(rep_len(c(words, as.raw(sample(0:255, 50, replace = TRUE))), n))
}

test_that("104000 bytes go through a Source and a Sink written in R and back identically", {
  input <- sample_bytes(if (tortured) 3000 else if (quick) 20000 else 104000)
  packed <- sink_of()
  n <- snappy_Compress(source_of(input, 4096), packed$sink)
  compressed <- packed$bytes()
  expect_identical(n, as.numeric(length(compressed)))
  expect_lt(length(compressed), length(input) / 4)
  expect_true(snappy_IsValidCompressed(source_of(compressed, 500)))
  unpacked <- sink_of()
  expect_true(snappy_Uncompress(source_of(compressed, 1000), unpacked$sink))
  expect_identical(unpacked$bytes(), input)
  # The byte-string functions agree with the streaming ones.
  flat <- snappy_Compress(input)
  expect_identical(flat$compressed, compressed)
  # A true result means success only: the string functions give what they wrote.
  expect_identical(snappy_Uncompress(flat$compressed), input)
  expect_identical(snappy_GetUncompressedLength(compressed), as.numeric(length(input)))
})

test_that("an R error inside a Sink or Source method comes out after snappy returns", {
  input <- sample_bytes(if (tortured) 3000 else 30000)
  failing_sink <- snappy_Sink_R(list(Append = function(bytes) stop("disk full")))
  expect_error(snappy_Compress(source_of(input, 4096), failing_sink), "disk full", fixed = TRUE)
  calls <- 0
  failing_source <- snappy_Source_R(list(
    Available = function() 10,
    Peek = function() {
      calls <<- calls + 1
      stop("no data")
    },
    Skip = function(n) NULL))
  expect_error(snappy_Uncompress(failing_source, sink_of()$sink), "no data", fixed = TRUE)
  # The binding keeps working afterwards.
  again <- sink_of()
  snappy_Compress(source_of(input, 1024), again$sink)
  expect_identical(snappy_Uncompress(again$bytes()), input)
})

test_that("a failed Peek ends the compressor's call, with the very condition", {
  # snappy's compressor asks Peek again while Available says bytes are left: the failure must
  # end its call, with no R method run after the first failure.
  calls <- 0
  cond <- structure(class = c("sourceGone", "error", "condition"),
                    list(message = "source gone", call = NULL))
  failing <- snappy_Source_R(list(
    Available = function() 1e6,
    Peek = function() {
      calls <<- calls + 1
      stop(cond)
    },
    Skip = function(n) NULL))
  e <- tryCatch(snappy_Compress(failing, sink_of()$sink), sourceGone = function(e) e)
  expect_identical(e, cond)
  expect_identical(calls, 1)
  # A calling handler sees the condition while the method's frame is live; a restart of the
  # caller's is reached once snappy has returned.
  seen <- NULL
  got <- withRestarts(
    withCallingHandlers(snappy_Compress(failing, sink_of()$sink),
                        sourceGone = function(e) {
                          seen <<- conditionMessage(e)
                          invokeRestart("giveUp", "given up")
                        }),
    giveUp = function(x) x)
  expect_identical(got, "given up")
  expect_identical(seen, "source gone")
  expect_identical(calls, 2)
})

test_that("an R implementation must give the pure virtual methods and only functions", {
  expect_error(snappy_Sink_R(list()), "an R snappy::Sink must implement the method 'Append'",
               fixed = TRUE)
  expect_error(snappy_Source_R(list(Available = function() 0, Peek = function() raw())),
               "must implement the method 'Skip'", fixed = TRUE)
  expect_error(snappy_Sink_R(list(Append = 1)), "method 'Append' of an R snappy::Sink must be a function",
               fixed = TRUE)
  sink <- snappy_Sink_R(list(Append = function(bytes) NULL))
  expect_identical(names(Quorvel::derivedClassMethods(sink)), "Append")
  expect_true(methods::is(sink, "qvsnappy.snappy.Sink"))
})

test_that("a wrong result from an R method is an error, not a crash", {
  bad_peek <- snappy_Source_R(list(Available = function() 5, Peek = function() list(1),
                                   Skip = function(n) NULL))
  expect_error(snappy_Uncompress(bad_peek, sink_of()$sink), "result of R method 'Peek'")
})

test_that("a failed call raises and returns nothing it wrote, however much the input claims", {
  # Five bytes whose header claims 4 GiB - 1 of output: snappy gives up, and the glue must
  # not turn its string (sized from the claim) into an R vector.
  bogus <- as.raw(c(0xff, 0xff, 0xff, 0xff, 0x0f))
  gc(reset = TRUE)
  e <- tryCatch(snappy_Uncompress(bogus), error = function(e) e)
  peak <- sum(gc()[, 6L])  # "max used", in Mb
  expect_s3_class(e, "snappyError")
  expect_identical(e$code, FALSE)
  expect_identical(e$`function`, "snappy::Uncompress")
  expect_match(conditionMessage(e), "snappy::Uncompress failed", fixed = TRUE)
  expect_lt(peak, 1000)
  # Corrupt bytes, and a length that no header gives: the same condition.
  cases <- list(charToRaw("not snappy at all"), raw(), bogus)
  for (x in cases) {
    expect_error(snappy_Uncompress(x), class = "snappyError")
  }
  expect_error(snappy_GetUncompressedLength(as.raw(c(0xff, 0xff))), class = "snappyError")
  expect_identical(snappy_Uncompress(snappy_Compress("ok")$compressed), "ok")
})

test_that("constants and plain functions are bound", {
  expect_identical(snappy_kBlockSize, 65536L)
  expect_identical(snappy_MaxCompressedLength(100), 148)
  expect_identical(raw(snappy_MaxCompressedLength(10)), raw(43))
  # A size argument takes every form, never a rounded double.
  expect_identical(snappy_MaxCompressedLength(100L), 148)
  expect_error(snappy_MaxCompressedLength(2^53 + 2), "whole number")
  if (requireNamespace("bit64", quietly = TRUE)) {
    expect_identical(snappy_MaxCompressedLength(bit64::as.integer64(100)), 148)
  }
  expect_false(snappy_IsValidCompressedBuffer(charToRaw("not snappy")))
  expect_error(snappy_MaxCompressedLength("a"), "must be one number")
})

test_that("R implementations made and dropped by the thousand leave nothing behind", {
  # Too few objects fit in the slow runs for a count of cells to tell; valgrind and the
  # sanitizers look for leaks there themselves.
  skip_if(nzchar(Sys.getenv("BINDING_QUICK")), "counted in the plain run")
  n <- 5000
  for (i in seq_len(n)) snappy_Sink_R(list(Append = function(bytes) NULL))
  # Objects with finalizers outlive the collection that finalizes them: a second collection
  # frees them, so that the counts before and after compare what stays alive.
  invisible(gc())
  before <- gc()[1, 1]
  for (i in seq_len(n)) snappy_Sink_R(list(Append = function(bytes) NULL))
  # Each kept method list would hold cells of its own: the count of cells stays put.
  invisible(gc())
  expect_lt(gc()[1, 1] - before, n)
})
