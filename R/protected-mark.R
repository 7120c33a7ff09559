# The protected mark: the attribute "C++Protected" set to TRUE on an R object.

#' Test an object for the protected mark
#'
#' Native code marks an R object, typically a callback function or a native
#' routine pointer, as protected by giving it the attribute `"C++Protected"`
#' with the value `TRUE`. `isProtected()` tells whether `x` carries the mark:
#' it is `TRUE` only when that attribute is a logical vector whose first
#' element is `TRUE`. `FALSE`, `NA`, an empty logical vector or a value of
#' another type, such as `1L`, do not count.
#'
#' @param x Any R object.
#' @return `TRUE` or `FALSE`, never `NA`.
#' @examples
#' f <- function() NULL
#' isProtected(f)
#' attr(f, "C++Protected") <- TRUE
#' isProtected(f)
#' @export
isProtected <- function(x) .Call(R_isProtectedNativeObject, x)
