# A tour of a binding built on Quorvel: zlib, the C library's qsort() and a C++ class.
library(QuorvelExample)
zlibVersion()

## zlib streams are reference objects; byte buffers are native memory that keeps its own
## length, so that no slot R code can set ever bounds a read.
text <- charToRaw(strrep("Quorvel carries native memory across the boundary. ", 500))
packed <- compress(text, level = 9)
packed
c(original = length(text), compressed = length(packed))
identical(bytes(decompress(packed)), text)

s <- deflateStream()
result <- zprocess(s, text)
result$code          # zlib's return code, an enumeration value
unclass(result$code) # an integer named after its constant
s

## zlib's failures are classed conditions with zlib's code and message.
tryCatch(decompress(charToRaw("this is not zlib data")),
         zlibError = function(e) {
           cat("caught a zlibError:", conditionMessage(e), "\n")
           print(e$code)
         })

## qsort() with an R function as the comparator, or with a native routine.
x <- doubleArray(c(3.5, -1, 2, 10, 0))
sortNative(x, function(a, b) b - a)
x
nativeComparators()$ascending
sortNative(x, nativeComparators()$ascending)
arrayValues(x)

## A C++ class whose virtual methods are R functions: a sink for compressed chunks.
sizes <- integer()
sink <- chunkSink(write = function(chunk) sizes[length(sizes) + 1] <<- length(chunk),
                  close = function() cat("sink closed after", length(sizes), "chunks\n"))
sink
deflateTo(sink, as.raw(sample(0:255, 1e5, replace = TRUE)), chunkSize = 16384)
sizes

## R's collector frees the native memory: byte buffers and streams silently, the arrays
## through Quorvel's finalizer, which reports each block on the standard error stream.
rm(packed, x, result)
invisible(gc())
