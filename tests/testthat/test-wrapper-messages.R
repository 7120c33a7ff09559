# The R functions say which argument was wrong and what was expected, where R's own slot
# errors or the library's messages about slot "ref" would otherwise show.

setClass("msgNoRef", representation(x = "numeric"))
setClass("msgCharRef", representation(ref = "character"))

test_that("each R function names its argument and what it expected", {
  no_ref <- new("msgNoRef")
  char_ref <- new("msgCharRef", ref = "a")
  good <- fx("fx_create_ref", 0L, "intPtr", "intPtr")
  wrapped <- new("VariableReference", ref = good)
  attr(wrapped, "ref") <- char_ref
  ref_or_ptr <- "'%s' must be a reference object or an external pointer, not %s"
  ref_only <- "'%s' must be a reference object, not %s"
  holds <- "an object of class msgCharRef whose slot \"ref\" holds an object of type character"
  cases <- list(
    list(isNilPointer, 1.5, ref_or_ptr, "x", "an object of type double"),
    list(isNilPointer, no_ref, ref_or_ptr, "x", "an object of class msgNoRef"),
    list(isNilPointer, char_ref, ref_or_ptr, "x", holds),
    list(isNilPointer, wrapped, ref_or_ptr, "x", holds),
    list(addressOf, char_ref, ref_or_ptr, "x", holds),
    list(addFinalizer, char_ref, ref_or_ptr, "x", holds),
    list(function(x) duplicateArray(x, 4), char_ref, ref_only, "x", holds),
    list(function(x) duplicateArray(x, 4), wrapped, ref_only, "x", holds),
    list(function(x) doubleElements(x, 1), char_ref, ref_only, "x", holds),
    list(function(x) `doubleElements<-`(x, 1, 2), char_ref, ref_only, "x", holds),
    list(pointerListLength, char_ref, ref_only, "x", holds),
    list(derivedClassMethods, char_ref, ref_only, "x", holds),
    list(derivedClassMethods, 1L, ref_only, "x", "an object of type integer"),
    list(function(x) pointerList(list(good, x)), char_ref, ref_only, "refs[[2]]", holds),
    list(function(x) pointerList(list(x)), no_ref, ref_only, "refs[[1]]",
         "an object of class msgNoRef")
  )
  for (case in cases) {
    expect_error(case[[1]](case[[2]]), sprintf(case[[3]], case[[4]], case[[5]]), fixed = TRUE)
  }
})
