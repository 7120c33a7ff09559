# R functions on native buffers: blocks whose element count lives natively beside the block,
# so that every access from R is checked against a bound that R code cannot change. The
# classes of buffers, double cells and pointer cells are defined here.

#' Native buffers
#'
#' A native buffer is a block of native memory that keeps its element count
#' and element size natively, beside the block, where R code cannot change
#' them. `nativeBuffer(x)` copies an integer, double or raw vector into a new
#' buffer; `bufferValues(b)` copies all its elements back into an R vector;
#' `bufferElements(b, i)` reads the elements at positions `i` and
#' `bufferElements(b, i) <- value` writes them in place; `length(b)` is the
#' element count.
#'
#' Every position is checked against the count that the buffer keeps
#' natively before any element is read or written. A slot is not a bound:
#' nothing that R code can assign (a slot, an attribute) is ever used to bound
#' an access, and a pointer copied out of a buffer (for instance with
#' [duplicateArray()]) is not accepted as one.
#'
#' The buffer owns its block: R frees it, without a line on the standard error
#' stream, when it collects the buffer. A buffer read back from a saved R
#' session has a null address and length 0; reading it is an error.
#'
#' Buffers that generated glue makes (with `R_newNativeBuffer()`) are read as
#' integer when their type is `intPtr` with 4-byte elements, as double when it
#' is `doublePtr` with 8-byte elements, and as raw when their elements have 1
#' byte; other buffers are for native code only.
#'
#' @param x An integer, double or raw vector.
#' @param b A native buffer.
#' @param i Positions, counted from 1: an integer or double vector of whole
#'   numbers.
#' @param value The values to write: one per position, or one for all, of the
#'   buffer's R type (numbers are converted when exact).
#' @return `nativeBuffer()` gives an `RNativeBuffer` object (tagged `intPtr`,
#'   `doublePtr` or `unsigned_charPtr`). `bufferValues()` and
#'   `bufferElements()` give a vector of the buffer's R type; the replacement
#'   form gives `b`.
#' @examples
#' b <- nativeBuffer(c(1.5, 2.5, 3.5))
#' length(b)
#' bufferElements(b, c(3, 1))
#' bufferElements(b, 2) <- 10
#' bufferValues(b)
#' try(bufferElements(b, 4))
#' @name nativeBuffer
#' @aliases RNativeBuffer-class RNativeBuffer
#' @exportClass RNativeBuffer
setClass("RNativeBuffer", contains = "RNativeReference")

#' @rdname nativeBuffer
#' @export
nativeBuffer <- function(x) {
  if (!(is.integer(x) || is.double(x) || is.raw(x)) || inherits(x, "integer64")) {
    stop("'x' must be an integer, double or raw vector, not ", mem_describe(x), call. = FALSE)
  }
  .Call(R_nativeBufferFromR, x)
}

#' @rdname nativeBuffer
#' @export
bufferValues <- function(b) {
  buf_need(b)
  .Call(R_nativeBufferToR, b)
}

#' @rdname nativeBuffer
#' @export
bufferElements <- function(b, i) {
  buf_need(b)
  .Call(R_nativeBuffer_els, b, buf_positions(i))
}

#' @rdname nativeBuffer
#' @export
`bufferElements<-` <- function(b, i, value) {
  buf_need(b)
  positions <- buf_positions(i)
  current <- .Call(R_nativeBuffer_els, b, positions[0])
  value <- buf_values(value, typeof(current))
  if (length(value) == 1L) {
    value <- rep(value, length(positions))
  } else if (length(value) != length(positions)) {
    stop(sprintf("'value' must have length 1 or %d (the length of 'i'), not %d",
                 length(positions), length(value)), call. = FALSE)
  }
  .Call(R_nativeBuffer_setEls, b, positions, value)
}

#' @rdname nativeBuffer
#' @export
setMethod("length", "RNativeBuffer", function(x) {
  if (isNilPointer(x)) return(0L)
  n <- .Call(R_nativeBufferLength, x)
  if (n <= .Machine$integer.max) as.integer(n) else n
})

# Stops unless b is a reference object (the entry points then test that it is a buffer).
buf_need <- function(b) mem_need_reference(b, "b")

# Positions counted from 1, as the entry points take them.
buf_positions <- function(i) {
  if (!is.numeric(i) || inherits(i, "integer64")) {
    stop("'i' must be an integer or double vector, not ", mem_describe(i), call. = FALSE)
  }
  i
}

# value as a vector of the R type type, when each number converts exactly (NA included).
buf_values <- function(value, type) {
  na <- is.logical(value) && all(is.na(value))
  ok <- switch(type,
    integer = na || (is.numeric(value) && !inherits(value, "integer64") &&
                       all(is.na(value) | (value == trunc(value) &
                                             abs(value) <= .Machine$integer.max))),
    double = na || (is.numeric(value) && !inherits(value, "integer64")),
    raw = is.raw(value))
  if (!isTRUE(ok)) {
    want <- if (type == "raw") "a raw vector" else paste("numbers exact as", type)
    stop(sprintf("'value' must be %s for a buffer of %s elements, not %s", want, type,
                 mem_describe(value)), call. = FALSE)
  }
  switch(type, integer = as.integer(value), double = as.double(value), raw = value)
}
