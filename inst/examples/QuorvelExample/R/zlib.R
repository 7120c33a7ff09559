# zlib: streams, byte buffers, return codes and errors.

#' @export
zlibVersion <- function() .Call(C_zq_version)

# An integer as a "zlibReturnCode" enumeration value (names: the constant's name).
zlibReturnCode <- function(code) .Call(C_zq_return_code_value, as.integer(code))

#' @export
format.zlibReturnCode <- function(x, ...) sprintf("%s (%d)", names(x), unclass(x))

#' @export
print.zlibReturnCode <- function(x, ...) {
  cat("<zlibReturnCode>", format(x), "\n")
  invisible(x)
}

# Copies a raw vector into a new byte buffer: native memory that R's collector frees.
nativeBytes <- function(x) {
  if (!is.raw(x)) stop("'x' must be a raw vector, not ", describe(x), call. = FALSE)
  .Call(C_zq_buffer_new, x)
}

# The bytes of a byte buffer, copied into a raw vector.
bytes <- function(buffer) .Call(C_zq_buffer_bytes, as_buffer(buffer, "buffer"))

crc32 <- function(x) .Call(C_zq_crc32, as_buffer(x, "x"))

# A new zlib stream: deflate (compress) at a level from 0 to 9, or inflate (decompress).
deflateStream <- function(level = 6L) {
  if (!is.numeric(level) || length(level) != 1 || is.na(level) || !level %in% -1:9) {
    stop("'level' must be a whole number from 0 to 9 (or -1, zlib's default)", call. = FALSE)
  }
  .Call(C_zq_stream_new, FALSE, as.integer(level))
}

inflateStream <- function() .Call(C_zq_stream_new, TRUE, 0L)

# Runs input (a byte buffer or a raw vector) through stream; with finish, ends a deflate
# stream, or requires an inflate stream to reach the end of the compressed data. Gives
# list(output = byteBuffer, code = zlibReturnCode).
zprocess <- function(stream, input, finish = TRUE) {
  check_stream(stream)
  if (!is.logical(finish) || length(finish) != 1 || is.na(finish)) {
    stop("'finish' must be TRUE or FALSE", call. = FALSE)
  }
  .Call(C_zq_process, stream, as_buffer(input, "input"), finish)
}

compress <- function(x, level = 6L) zprocess(deflateStream(level), x)$output

decompress <- function(x) zprocess(inflateStream(), x)$output

setMethod("length", "doubleArray", function(x) x@length)

setMethod("show", "zStream", function(object) {
  info <- .Call(C_zq_stream_info, object)
  cat(sprintf("<zStream> %s stream, address %s: %.0f bytes in, %.0f bytes out\n",
              if (info[3] == 1) "inflate" else "deflate", Quorvel::addressOf(object),
              info[1], info[2]))
  invisible(object)
})

setMethod("show", "byteBuffer", function(object) {
  callNextMethod()
  if (!Quorvel::isNilPointer(object) && length(object)) {
    head <- bytes(object)[seq_len(min(length(object), 16))]
    cat("  bytes:", format(head), if (length(object) > 16) "...", "\n")
  }
  invisible(object)
})

check_stream <- function(stream) {
  if (!is(stream, "zStream")) {
    stop("'stream' must be a zStream (see deflateStream()), not ", describe(stream),
         call. = FALSE)
  }
}

as_buffer <- function(x, arg) {
  if (is.raw(x)) return(nativeBytes(x))
  if (!is(x, "byteBuffer")) {
    stop(sprintf("'%s' must be a byteBuffer or a raw vector, not %s", arg, describe(x)),
         call. = FALSE)
  }
  x
}

describe <- function(x) {
  if (isS4(x)) paste("an object of class", class(x)[1]) else paste("an object of type", typeof(x))
}
