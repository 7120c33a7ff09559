# Strict references, through the glue fixture: only the external pointer's tag decides, so
# neither slot "classes" nor the class, which R code can change, makes one type pass for
# another, and a type of the same C name from another package is another type.

setClass("strictPtr", contains = "RNativeReference", where = globalenv())

strict_ref <- function(i, tag) fx("fx_create_by_name", i, "strictPtr", tag)
strict_outcome <- function(object, names) {
  tryCatch(fx("fx_strict_resolve", object, names), error = conditionMessage)
}

test_that("the tag alone decides, whatever R code changed", {
  cell <- fx("fx_fast_cell_address", 1L)
  mine <- strict_ref(1L, "pkgA:point")
  other <- strict_ref(1L, "pkgB:point")
  forged <- other
  forged@classes <- c("pkgA:point", "point")
  attr(forged, "class") <- attr(mine, "class")
  var <- new("VariableReference")
  var@ref <- mine
  cases <- list(
    list(mine, "pkgA:point", cell),
    list(mine, c("pkgA:shape", "pkgA:point"), cell),
    list(other, "pkgA:point", "argument 'handle': Looking for pkgA:point, got pkgB:point"),
    list(forged, "pkgA:point", "argument 'handle': Looking for pkgA:point, got pkgB:point"),
    list(strict_ref(NA_integer_, "pkgA:point"), "pkgA:point",
         paste("argument 'handle' is a reference to a pkgA:point whose address is null (an",
               "object from a previous R session, or one already released)")),
    list(var, "pkgA:point",
         "argument 'handle' must be a reference to a pkgA:point: its slot 'ref' holds no external pointer"),
    list(1, "pkgA:point", "argument 'handle' must be a reference to a pkgA:point, not double"),
    list(mine, character(), "the strict resolver needs at least one type name"))
  for (k in seq_along(cases)) {
    expect_identical(strict_outcome(cases[[k]][[1]], cases[[k]][[2]]), cases[[k]][[3]], info = k)
  }
})
