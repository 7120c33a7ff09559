# R functions on cells: single native int, long and double values, and pointer cells for the
# T ** out-parameters of open calls, which give a typed reference object after the call.

#' Native cells
#'
#' `cellValue(x)` reads the value of a native cell and `cellValue(x) <- value`
#' writes it: an `intPtr` cell (see [newInt()]) holds an integer, a
#' `long_intPtr` cell ([newLongInt()]) a 64-bit integer, read as a bit64
#' `integer64` so that every value is exact, and a double cell (`newDouble()`,
#' or any cell tagged `doublePtr`) a double. A value that does not fit the cell exactly is an
#' error, and nothing is written.
#'
#' `newDouble()` makes a double cell set to 0. Unlike the cells of [newInt()],
#' it is owned by R and freed, silently, when R collects it.
#'
#' `pointerCell(className, typeName)` makes a cell for a native `T **`
#' out-parameter (`sqlite3_open(name, &db)`): generated glue passes the
#' cell's address to the native call, and `cellValue()` then gives the address
#' stored in it as a new reference object of class `className` tagged
#' `typeName` (a null address when nothing was stored). The cell owns only
#' itself, never the object it points to. `cellValue(cell) <- ref` stores the
#' address of a reference object of that type (or `NULL`), for in-out
#' parameters.
#'
#' @param x A cell.
#' @param value The value to write.
#' @param className,typeName The class and the type name of the reference
#'   object that a pointer cell gives.
#' @return `cellValue()` gives the value; the replacement form gives `x`.
#'   `newDouble()` gives a `doubleCell` object, `pointerCell()` an
#'   `RPointerCell` object.
#' @examples
#' x <- addFinalizer(newInt())
#' cellValue(x) <- 42L
#' cellValue(x)
#' d <- newDouble()
#' cellValue(d) <- 0.25
#' cellValue(d)
#' cell <- pointerCell("intPtr")
#' isNilPointer(cellValue(cell))
#' cellValue(cell) <- x
#' identical(addressOf(cellValue(cell)), addressOf(x))
#' @name cellValue
#' @aliases doubleCell-class doubleCell RPointerCell-class RPointerCell
#' @exportClass doubleCell RPointerCell
setClass("doubleCell", contains = "RNativeBuffer")
setClass("RPointerCell", contains = "RNativeBuffer")

#' @rdname cellValue
#' @export
cellValue <- function(x) {
  mem_need_reference(x, "x")
  .Call(R_cellValue, x)
}

#' @rdname cellValue
#' @export
`cellValue<-` <- function(x, value) {
  mem_need_reference(x, "x")
  .Call(R_setCellValue, x, value)
}

#' @rdname cellValue
#' @export
newDouble <- function() .Call(R_new_double)

#' @rdname cellValue
#' @export
pointerCell <- function(className, typeName = className) {
  for (arg in c("className", "typeName")) {
    v <- get(arg)
    if (!is.character(v) || length(v) != 1L || is.na(v) || !nzchar(v)) {
      stop(sprintf("'%s' must be one non-empty string, not %s", arg, mem_describe(v)),
           call. = FALSE)
    }
  }
  .Call(R_new_pointer_cell, className, typeName)
}
