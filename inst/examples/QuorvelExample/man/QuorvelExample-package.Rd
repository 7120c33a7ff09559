\name{QuorvelExample-package}
\alias{QuorvelExample-package}
\alias{QuorvelExample}
\alias{zlibVersion}
\alias{nativeBytes}
\alias{bytes}
\alias{crc32}
\alias{deflateStream}
\alias{inflateStream}
\alias{zprocess}
\alias{compress}
\alias{decompress}
\alias{doubleArray}
\alias{arrayValues}
\alias{nativeComparators}
\alias{sortNative}
\alias{chunkSink}
\alias{sinkMethods}
\alias{deflateTo}
\alias{format.zlibReturnCode}
\alias{print.zlibReturnCode}
\alias{zStream-class}
\alias{byteBuffer-class}
\alias{doubleArray-class}
\alias{chunkSink-class}
\alias{show,zStream-method}
\alias{show,byteBuffer-method}
\alias{show,doubleArray-method}
\alias{show,chunkSink-method}
\alias{length,byteBuffer-method}
\alias{length,doubleArray-method}
\title{An Example Binding Built on Quorvel}
\description{
Glue written the way a binding generator writes it, against Quorvel's run-time library.

zlib: \code{deflateStream(level)} and \code{inflateStream()} open streams (\code{zStream}
reference objects, ended and freed when R collects them); \code{zprocess(stream, input,
finish = TRUE)} runs a byte buffer or raw vector through a stream and gives
\code{list(output, code)}, the output a \code{byteBuffer} (native memory freed by Quorvel's
finalizer) and the code a \code{zlibReturnCode} enumeration value; \code{compress(x, level)}
and \code{decompress(x)} do it in one call. \code{nativeBytes(x)} copies a raw vector into a
byte buffer, \code{bytes(buffer)} copies it back, \code{crc32(x)} checksums it. zlib's
failures are conditions of class \code{"zlibError"} carrying \code{code} and
\code{zlibMessage}.

qsort: \code{doubleArray(x)} copies numbers into a native array, \code{arrayValues(array)}
reads them back, and \code{sortNative(array, compare)} sorts it in place with the C
library's \code{qsort()}; \code{compare} is an R function of two numbers or one of
\code{nativeComparators()}, routine references.

C++: \code{chunkSink(write, close = NULL)} makes a C++ object whose methods are the R
functions given; \code{deflateTo(sink, input, stream, chunkSize)} compresses input and hands
the output to the sink chunk by chunk; \code{sinkMethods(sink)} gives its method list.
}
\usage{
zlibVersion()
nativeBytes(x)
bytes(buffer)
crc32(x)
deflateStream(level = 6L)
inflateStream()
zprocess(stream, input, finish = TRUE)
compress(x, level = 6L)
decompress(x)
doubleArray(x)
arrayValues(array)
nativeComparators()
sortNative(array, compare)
chunkSink(write, close = NULL)
sinkMethods(sink)
deflateTo(sink, input, stream = deflateStream(), chunkSize = 16384L)
\method{format}{zlibReturnCode}(x, ...)
\method{print}{zlibReturnCode}(x, ...)
}
\arguments{
\item{x}{A raw vector (\code{nativeBytes}), a raw vector or byte buffer (\code{crc32},
  \code{compress}, \code{decompress}), a numeric vector (\code{doubleArray}) or a
  \code{zlibReturnCode} (\code{format}, \code{print}).}
\item{buffer}{A byte buffer.}
\item{level}{The compression level, 0 to 9, or -1 for zlib's default.}
\item{stream}{A \code{zStream}.}
\item{input}{A byte buffer or a raw vector.}
\item{finish}{Whether to finish a deflate stream, or to require an inflate stream to reach
  the end of its data.}
\item{array}{A \code{doubleArray}.}
\item{compare}{An R function of two numbers that gives a negative number, 0 or a positive
  number, or a native comparator from \code{nativeComparators()}.}
\item{write}{An R function of one raw vector, called with each chunk.}
\item{close}{An R function of no arguments, called once at the end, or \code{NULL}.}
\item{sink}{A \code{chunkSink}.}
\item{chunkSize}{The largest chunk, in bytes.}
\item{...}{Not used.}
}
\examples{
packed <- compress(charToRaw(strrep("zlib through Quorvel ", 50)))
packed
rawToChar(bytes(decompress(packed)))
x <- doubleArray(c(3, 1, 2))
sortNative(x, function(a, b) b - a)
arrayValues(x)
demo("quorvel", package = "QuorvelExample", ask = FALSE)
}
