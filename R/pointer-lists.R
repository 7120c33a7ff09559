# R wrappers of the array entry points: element access to native double arrays, pointer lists
# made from lists of reference objects, and the way array references print. Positions count
# from 1 here and are converted to the 0-based positions of the entry points.

#' Read and write elements of a native double array
#'
#' `doubleElements(x, i)` reads the elements at positions `i` of the native
#' `double` array behind `x`; `doubleElements(x, i) <- value` writes them in
#' place. `x` must answer to the native type `doublePtr`: its pointer is tagged
#' `doublePtr`, or its slot `classes` holds that name.
#'
#' Positions count from 1, as in R. Double positions are truncated toward zero,
#' as in R's own indexing; `NA`, positions below 1 and positions too large for
#' a native `int` are errors, and every position is checked before any element
#' is read or written. Positions may repeat: when writing, the last value for a
#' position is the one kept.
#'
#' The reference carries no length, so a position past the end of the native
#' array cannot be detected: it reads or writes memory that does not belong to
#' the array. Keeping positions within the array is the caller's duty.
#'
#' The array belongs to the native code that gave its address; it is neither
#' copied nor freed here.
#'
#' @param x A reference object whose address is a native `double` array.
#' @param i Element positions, counted from 1: an integer or double vector.
#' @param value The values to write: a numeric vector (or `NA`) with one
#'   value per position, or a single value written to every position.
#' @return `doubleElements()` gives a double vector with one element per
#'   position. The replacement form gives `x` itself, whose array has been
#'   changed in place.
#' @examples
#' # Generated bindings make doublePtr references to native arrays. Here a
#' # native long cell stands in for a one-element array where a long has
#' # 8 bytes; slot classes lets it answer to the type doublePtr.
#' if (.Machine$sizeof.long >= 8) {
#'   cell <- addFinalizer(newLongInt())
#'   x <- new("RArrayReference", ref = cell@ref, classes = "doublePtr",
#'            length = 1L, elementSize = 8L)
#'   doubleElements(x, 1) <- pi
#'   doubleElements(x, c(1, 1))
#' }
#'
#' \dontrun{
#' # x: a doublePtr reference to an array of at least three doubles
#' doubleElements(x, c(3, 1))
#' doubleElements(x, 1:2) <- c(0.5, 1.5)
#' }
#' @export
doubleElements <- function(x, i) {
  mem_need_reference(x, "x")
  .Call(R_getDoublePtr_els, x, arr_positions(i))
}

#' @rdname doubleElements
#' @export
`doubleElements<-` <- function(x, i, value) {
  mem_need_reference(x, "x")
  positions <- arr_positions(i)
  # NA alone is logical; like R's own assignment, take it as a missing double.
  if (!is.numeric(value) && !(is.logical(value) && all(is.na(value)))) {
    stop("'value' must be a numeric vector, not ", mem_describe(value), call. = FALSE)
  }
  if (length(value) == 1L) {
    value <- rep(value, length(positions))
  } else if (length(value) != length(positions)) {
    stop(sprintf("'value' must have length 1 or %d (the length of 'i'), not %d",
                 length(positions), length(value)), call. = FALSE)
  }
  .Call(R_getDoublePtr_setEls, x, positions, as.double(value))
}

# The 0-based integer positions for R positions i (counted from 1).
arr_positions <- function(i) {
  if (!is.numeric(i)) {
    stop("'i' must be an integer or double vector, not ", mem_describe(i), call. = FALSE)
  }
  if (anyNA(i)) stop("'i' must not hold NA", call. = FALSE)
  if (any(i < 1)) stop("'i' must hold positions from 1", call. = FALSE)
  if (any(i >= 2^31)) stop("'i' holds a position too large for a native int", call. = FALSE)
  as.integer(i) - 1L
}

#' Pointer lists
#'
#' `pointerList(refs)` makes one native record that holds the addresses of
#' the reference objects in the list `refs`, in list order, and returns it as
#' an `RPointerList` reference object for native code that takes such a list.
#' No type test is made, so the objects may be of different native types; a
#' variable reference contributes the address of its inner object.
#'
#' The record holds only addresses and keeps no R object alive: if an object
#' of `refs` is collected and its memory freed by a finalizer, the record
#' still holds the freed address.
#'
#' The record is two blocks from `malloc`: the record itself and its array of
#' addresses. By default nobody owns them, and they stay allocated for the
#' rest of the session, as native code that keeps the list may need. With
#' `finalize = TRUE` R owns them: the finalizer `RPointerListFinalizer` frees
#' both when R collects the list, so native code must not keep the list's
#' addresses beyond the R object's life. [addFinalizer()] on a pointer list
#' registers the same finalizer by default.
#'
#' `pointerListLength(x)` and `length(x)` give the number of addresses in a
#' pointer list: `pointerListLength()` as a double, `length()` as an integer
#' where one can hold it. A pointer list whose address is null (read back
#' from a saved session, or made by `new()`) has no record: `length()` gives
#' 0 for it, so that R's generic utilities (`str()`, `seq_along()`,
#' `lengths()`) work, while `pointerListLength()` raises the null-address
#' error.
#'
#' @param refs A list of reference objects, none with a null address.
#' @param finalize `TRUE` to have R free the record when it collects the
#'   list; `FALSE` (the default) leaves it unowned.
#' @param x An `RPointerList` reference object.
#' @return `pointerList()` gives an `RPointerList` reference object;
#'   `pointerListLength()` and `length()` give a number.
#' @examples
#' cells <- list(newInt(), newInt(), newLongInt())
#' lst <- pointerList(cells, finalize = TRUE)
#' length(lst)
#' pointerListLength(pointerList(list()))
#' length(new("RPointerList"))
#' for (cell in cells) addFinalizer(cell)
#' @export
pointerList <- function(refs, finalize = FALSE) {
  if (!is.logical(finalize) || length(finalize) != 1L || is.na(finalize)) {
    stop("'finalize' must be TRUE or FALSE, not ", mem_describe(finalize), call. = FALSE)
  }
  if (typeof(refs) != "list") {
    stop("'refs' must be a list of reference objects, not ", mem_describe(refs), call. = FALSE)
  }
  for (k in seq_along(refs)) {
    el <- refs[[k]]
    mem_need_reference(el, sprintf("refs[[%d]]", k))
    if (.Call(R_isNilPointer, el)) {
      stop(sprintf("'refs[[%d]]' has a null address", k), call. = FALSE)
    }
  }
  lst <- .Call(R_listToRefArray, refs)
  if (finalize) .Call(R_RCppReference_addFinalizer, lst@ref, .pointer_list_finalizer)
  lst
}

#' @rdname pointerList
#' @export
pointerListLength <- function(x) {
  mem_need_reference(x, "x")
  .Call(R_RPointerList_length, x)
}

#' @rdname pointerList
#' @export
setMethod("length", "RPointerList", function(x) {
  if (isNilPointer(x)) return(0L)
  n <- pointerListLength(x)
  if (n <= .Machine$integer.max) as.integer(n) else n
})

#' Printing array references
#'
#' An array reference prints its class, its type tag, its address, its
#' dimensions and its element size in bytes.
#'
#' @param object An `RArrayReference` object.
#' @return `object`, invisibly.
#' @examples
#' cell <- addFinalizer(newInt())
#' new("RArrayReference", ref = cell@ref, length = c(1L, 1L), elementSize = 4L)
#' @name show-RArrayReference
#' @aliases show,RArrayReference-method
#' @export
setMethod("show", "RArrayReference", function(object) {
  ptr <- ref_pointer(object, "object")
  address <- .Call(R_addressOfPointer, ptr)
  dims <- if (length(object@length)) paste(object@length, collapse = " x ") else "none"
  size <- if (length(object@elementSize) == 1L) format(object@elementSize) else "unknown"
  cat(sprintf("<%s array reference> type %s, address %s\n", class(object)[1], ref_tag(ptr),
              address))
  cat(sprintf("  dimensions %s, element size %s\n", dims, size))
  if (address == "0x0") {
    cat("  The address is null; an object read back from a saved R session has lost it.\n")
  }
  invisible(object)
})
