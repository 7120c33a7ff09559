# Loading the library. Quorvel.so is loaded with local = FALSE so that the glue of packages
# loaded after Quorvel resolves its exported names (RDerivedClass's vtable and type information
# included) without link flags. The library registers no routines: each .Call entry point is
# looked up by its exported name once, at load time, and bound in the namespace as a native
# symbol object, which .Call uses without any further search.

.entry_points <- c(
  "R_isNativeNull", "R_isNilPointer", "R_addressOfPointer",
  "R_new_int", "R_new_long_int", "R_duplicateArray", "R_RCppReference_addFinalizer",
  "R_getDoublePtr_els", "R_getDoublePtr_setEls", "R_listToRefArray", "R_RPointerList_length",
  "R_getDerivedClassMethods", "R_isProtectedNativeObject"
)

# Bound to their native symbol objects by .onLoad.
R_isNativeNull <- NULL
R_isNilPointer <- NULL
R_addressOfPointer <- NULL
R_new_int <- NULL
R_new_long_int <- NULL
R_duplicateArray <- NULL
R_RCppReference_addFinalizer <- NULL
R_getDoublePtr_els <- NULL
R_getDoublePtr_setEls <- NULL
R_listToRefArray <- NULL
R_RPointerList_length <- NULL
R_getDerivedClassMethods <- NULL
R_isProtectedNativeObject <- NULL
# An external pointer whose address is the native finalizer SimpleAllocFinalizer.
.simple_alloc_finalizer <- NULL

# Entry points beside the thirteen above, bound the same way: the type name of a pointer's
# tag, read natively for printing.
.added_entry_points <- "R_typeNameOfPointer"
R_typeNameOfPointer <- NULL
# An external pointer whose address is RPointerListFinalizer, which frees a pointer list's
# record and its array of addresses.
.pointer_list_finalizer <- NULL

.onLoad <- function(libname, pkgname) {
  dll <- library.dynam("Quorvel", pkgname, libname, local = FALSE)
  ns <- topenv(environment(.onLoad))
  for (name in c(.entry_points, .added_entry_points)) {
    assign(name, getNativeSymbolInfo(name, dll), envir = ns)
  }
  assign(".simple_alloc_finalizer", getNativeSymbolInfo("SimpleAllocFinalizer", dll)$address,
         envir = ns)
  assign(".pointer_list_finalizer", getNativeSymbolInfo("RPointerListFinalizer", dll)$address,
         envir = ns)
}

# Quorvel.so stays loaded when the namespace is unloaded: pointers that outlive the namespace
# may still carry its finalizers (SimpleAllocFinalizer, RPointerListFinalizer), and R's
# collector would call them through addresses that no longer exist. A later load finds the
# library still loaded and uses it again (library.dynam gives back the loaded one).
.onUnload <- function(libpath) {
  invisible(NULL)
}
