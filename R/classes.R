# The S4 classes that the library instantiates and tests by name. A reference object holds an
# external pointer in slot "ref", tagged with its native type's name; slot "classes" lists
# further type names that the object also answers to when it is resolved.

#' Reference objects
#'
#' A reference object wraps a native address for R. Its slot `ref` holds an
#' external pointer whose tag is the name of the native type; its slot
#' `classes` lists further type names that the object answers to when native
#' code resolves it. `RNativeReference` is the virtual base class of reference
#' objects; generated bindings define one subclass per native type.
#'
#' A `VariableReference` wraps another reference object in its slot `ref`;
#' resolving it against type name `T` resolves the inner object against
#' `T` followed by `"Ref"`.
#'
#' `intPtr` and `long_intPtr` hold single native `int` and `long` cells (see
#' [newInt()]), `RPointerList` holds a native list of addresses (see
#' [pointerList()]), `RArrayReference` is the base class of array references,
#' with the array's dimensions in slot `length` and its element size in slot
#' `elementSize`, and `CRoutineRef` holds a native routine with its signature
#' written out as text.
#'
#' A reference object read back from a saved workspace has a null address:
#' R does not keep native addresses across sessions.
#'
#' @slot ref An external pointer (for `VariableReference`, a reference object).
#' @slot classes Further type names the object answers to.
#' @name RNativeReference-class
#' @aliases RNativeReference VariableReference-class VariableReference
#'   intPtr-class intPtr long_intPtr-class long_intPtr RPointerList-class
#'   RPointerList RArrayReference-class RArrayReference CRoutineRef-class
#'   CRoutineRef RReference-class RReference
#' @examples
#' x <- addFinalizer(newInt())
#' x
#' isNilPointer(x)
#' v <- new("VariableReference", ref = x)
#' v
#' # Read back from a saved session, the address is null:
#' unserialize(serialize(x, NULL))
#' @exportClass RNativeReference VariableReference intPtr long_intPtr
#' @exportClass RPointerList RArrayReference CRoutineRef RReference
setClass("RNativeReference",
         representation("VIRTUAL", ref = "externalptr", classes = "character"))

# Anything that slot "ref" of a variable reference may hold: a reference object or another
# variable reference.
setClassUnion("RReference", "RNativeReference")
setClass("VariableReference", representation(ref = "RReference"))
setIs("VariableReference", "RReference")

setClass("intPtr", contains = "RNativeReference")
setClass("long_intPtr", contains = "RNativeReference")
setClass("RPointerList", contains = "RNativeReference")
setClass("RArrayReference",
         representation(length = "integer", elementSize = "integer"),
         contains = "RNativeReference")
setClass("CRoutineRef",
         representation(name = "character", returnType = "character",
                        numParameters = "integer", parameterTypes = "character"),
         contains = "RNativeReference")
