# R wrappers of the native-memory entry points: new int and long cells, byte copies of native
# blocks, and finalizers that free a block when R collects its external pointer. The wrappers
# check their arguments, so that an error names the argument that was wrong.

#' New native int and long cells
#'
#' `newInt()` allocates one native `int` cell and returns it as an `intPtr`
#' reference object; `newLongInt()` allocates one native `long` cell
#' (`sizeof(long)` bytes) as a `long_intPtr` reference object. The cell's
#' content is not initialised.
#'
#' The cell comes from the C library's `malloc` and belongs to nobody: it is
#' not freed when R collects the object, unless a finalizer that frees it has
#' been registered with [addFinalizer()]. Native code that takes the cell over
#' may free it instead; never do both.
#'
#' @return An `intPtr` or `long_intPtr` reference object.
#' @seealso [addFinalizer()] to have R free the cell.
#' @examples
#' x <- addFinalizer(newInt())
#' x
#' y <- newLongInt()
#' addFinalizer(y)
#' @export
newInt <- function() .Call(R_new_int)

#' @rdname newInt
#' @export
newLongInt <- function() .Call(R_new_long_int)

#' Copy a native memory block
#'
#' Copies the first `nbytes` bytes at the native address of a reference object
#' into a new block from `malloc`. The copy is independent of its source.
#'
#' `nbytes` is truncated toward zero (`2.9` copies 2 bytes); `0` copies
#' nothing but still gives a new block. The library knows no block sizes:
#' `nbytes` must not exceed the size of the source block, or bytes beyond it
#' are read. A count that cannot be allocated raises
#' "Cannot allocate ... bytes to copy native array".
#'
#' The result is a bare external pointer, not a reference object. It carries
#' the type tag of the source's pointer (for a variable reference, that of its
#' inner object), so it can be stored in slot `ref` of an object of the
#' source's class: `y <- x; y@ref <- duplicateArray(x, n)`. Like the blocks
#' of [newInt()], the copy belongs to nobody until [addFinalizer()] is called
#' on it.
#'
#' @param x A reference object or a variable reference; its address must not
#'   be null.
#' @param nbytes The number of bytes to copy: a single number, integer or
#'   double, not negative and finite.
#' @return An external pointer to the copy.
#' @examples
#' x <- newInt()
#' copy <- addFinalizer(duplicateArray(x, 4))
#' addFinalizer(x)
#' @export
duplicateArray <- function(x, nbytes) {
  mem_need_reference(x, "x")
  if (!is.numeric(nbytes) || length(nbytes) != 1L) {
    stop("'nbytes' must be a single number, not ", mem_describe(nbytes), call. = FALSE)
  }
  if (is.na(nbytes)) stop("'nbytes' must not be NA", call. = FALSE)
  if (nbytes < 0) stop("'nbytes' must not be negative", call. = FALSE)
  if (!is.finite(nbytes)) stop("'nbytes' must be finite", call. = FALSE)
  if (nbytes >= 2^(8 * .Machine$sizeof.pointer)) {
    stop("'nbytes' is too large for a size", call. = FALSE)
  }
  .Call(R_duplicateArray, x, as.double(nbytes))
}

#' Free native memory when R collects its pointer
#'
#' Registers a finalizer on the external pointer of a reference object (its
#' slot `ref`, followed through variable references) or on a bare external
#' pointer. R runs the finalizer when it collects the pointer, not when the R
#' session ends.
#'
#' The default finalizer is the library's own `SimpleAllocFinalizer`, for a
#' single block from `malloc` that holds no other block, such as those of
#' [newInt()], [newLongInt()] and [duplicateArray()]: it writes
#' `Finalizing <address>` to the standard error stream, frees the block and
#' clears the pointer, so that [isNilPointer()] then gives `TRUE`.
#' Registering it twice is harmless. It does not suit a block that owns other
#' blocks, whose memory it would leak: for a pointer list (a pointer tagged
#' `RPointerList`, as [pointerList()] makes them) the default is therefore
#' the library's `RPointerListFinalizer`, which frees the list's array of
#' addresses and then its record, silently.
#'
#' `finalizer` may also be another native finalizer (an external pointer
#' whose address is a routine taking the external pointer, such as one
#' obtained with [getNativeSymbolInfo()]), an R function, which is called with
#' the external pointer as its one argument, or `NULL`, which registers
#' nothing.
#'
#' @param x A reference object, a variable reference or an external pointer;
#'   its address must not be null.
#' @param finalizer An external pointer to a native finalizer, an R function
#'   or `NULL`.
#' @return `x`, invisibly.
#' @examples
#' x <- addFinalizer(newInt())
#' y <- addFinalizer(newInt(), function(ptr) message("collected"))
#' rm(x, y)
#' invisible(gc())
#' @export
addFinalizer <- function(x, finalizer = .simple_alloc_finalizer) {
  ptr <- ref_pointer(x, "x")
  # A pointer list's record owns a second block, its array of addresses.
  if (missing(finalizer) && identical(ref_tag(ptr), "RPointerList")) {
    finalizer <- .pointer_list_finalizer
  }
  if (typeof(finalizer) == "externalptr") {
    if (.Call(R_isNativeNull, finalizer)) {
      stop("'finalizer' is an external pointer whose address is NULL", call. = FALSE)
    }
  } else if (!is.null(finalizer) && typeof(finalizer) != "closure") {
    stop("'finalizer' must be an R function, an external pointer to a native finalizer ",
         "or NULL, not ", mem_describe(finalizer), call. = FALSE)
  }
  .Call(R_RCppReference_addFinalizer, ptr, finalizer)
  invisible(x)
}

# Stops unless x is a reference object: an S4 object whose slot "ref" holds an external
# pointer, or variable references that wrap one. arg names x in the message, which says what
# was expected and what x is.
mem_need_reference <- function(x, arg) {
  # The common case, cheaply: slot "ref" is an attribute.
  if (isS4(x) && typeof(attr(x, "ref", exact = TRUE)) == "externalptr") return(invisible(x))
  if (!isS4(x) || !.hasSlot(x, "ref")) {
    stop(sprintf("'%s' must be a reference object, not %s", arg, mem_describe(x)),
         call. = FALSE)
  }
  inner <- ref_innermost(x)
  if (typeof(inner@ref) != "externalptr") {
    stop(sprintf("'%s' must be a reference object, not %s whose slot \"ref\" holds %s", arg,
                 mem_describe(inner), mem_describe(inner@ref)), call. = FALSE)
  }
  invisible(x)
}

# What x is, for messages.
mem_describe <- function(x) {
  if (isS4(x)) return(paste("an object of class", class(x)[1]))
  if (typeof(x) == "builtin" || typeof(x) == "special") return("a built-in function")
  if (is.atomic(x) && length(x) != 1L) {
    return(sprintf("an object of type %s and length %d", typeof(x), length(x)))
  }
  paste("an object of type", typeof(x))
}
