# Chunk sinks: C++ objects whose methods "write" and "close" are R functions.

# Methods that every sink falls back on when its own list lacks one.
sink_default_methods <- list(close = function() invisible(NULL))

# A chunk sink. write(chunk) receives each chunk of compressed output as a raw vector; close()
# is called once at the end, and does nothing unless given.
chunkSink <- function(write, close = NULL) {
  if (!is.function(write)) {
    stop("'write' must be a function, not ", describe(write), call. = FALSE)
  }
  methods <- list(write = write)
  if (!is.null(close)) {
    if (!is.function(close)) {
      stop("'close' must be a function or NULL, not ", describe(close), call. = FALSE)
    }
    methods$close <- close
  }
  .Call(C_zq_sink_new, methods)
}

# The sink's own method list, read back by Quorvel through the C++ object's virtual
# R_getMethods().
sinkMethods <- function(sink) {
  if (!is(sink, "chunkSink")) {
    stop("'sink' must be a chunkSink, not ", describe(sink), call. = FALSE)
  }
  Quorvel::derivedClassMethods(sink)
}

# Compresses input (a byte buffer or a raw vector) with a deflate stream, handing the output
# to sink in chunks of at most chunkSize bytes. Gives zlib's last return code, invisibly.
deflateTo <- function(sink, input, stream = deflateStream(), chunkSize = 16384L) {
  if (!is(sink, "chunkSink")) {
    stop("'sink' must be a chunkSink (see chunkSink()), not ", describe(sink), call. = FALSE)
  }
  check_stream(stream)
  if (!is.numeric(chunkSize) || length(chunkSize) != 1 || is.na(chunkSize) ||
      chunkSize < 1 || chunkSize > .Machine$integer.max) {
    stop("'chunkSize' must be a positive number of bytes", call. = FALSE)
  }
  invisible(.Call(C_zq_deflate_to, stream, as_buffer(input, "input"), sink,
                  as.integer(chunkSize)))
}

setMethod("show", "chunkSink", function(object) {
  cat(sprintf("<chunkSink> C++ object at %s, methods: %s\n", Quorvel::addressOf(object),
              paste(names(sinkMethods(object)), collapse = ", ")))
  invisible(object)
})
