# Routine references: how a "CRoutineRef" prints, with the signature that glue recorded.

# The signature as C would declare it: "double cos(double)", "int rand(void)", and for a
# routine made without a name, the pointer type "double (*)(double)".
routine_signature <- function(object) {
  ret <- if (length(object@returnType)) object@returnType[1] else "?"
  name <- if (length(object@name)) object@name[1] else "(*)"
  params <- if (length(object@parameterTypes)) paste(object@parameterTypes, collapse = ", ")
            else "void"
  sprintf("%s %s(%s)", ret, name, params)
}

#' @rdname RNativeReference-class
#' @export
setMethod("show", "CRoutineRef", function(object) {
  ptr <- ref_pointer(object, "object")
  address <- .Call(R_addressOfPointer, ptr)
  cat(sprintf("<%s reference> type %s, address %s\n", class(object)[1], ref_tag(ptr),
              address))
  cat("  ", routine_signature(object), "\n", sep = "")
  if (address == "0x0") {
    cat("  The address is null; an object read back from a saved R session has lost it.\n")
  }
  invisible(object)
})
