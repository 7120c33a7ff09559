# Null pointers and bad counts handed by glue to the functions that make reference objects by
# class name or from a class definition, and to IS_S4_INSTANCE: each ends in an R error, never
# a crash, so every case runs in a child R process, which must go on working after the error.

glue_null_cases <- list(
  list("R_createNativeReference with a null type name",
       "fx('fx_create_ref', 0L, 'intPtr', NULL)",
       "the type name of a reference is a null pointer"),
  list("R_createNativeReference with a null class name",
       "fx('fx_create_ref', 0L, NULL, 'intPtr')",
       "C level MAKE_CLASS macro called with NULL string pointer"),
  list("R_createArrayReference with a null type name",
       "fx('fx_arr_create_raw', 'RArrayReference', NULL, 1:2, 2L)",
       "the type name of a reference is a null pointer"),
  list("R_createArrayReference with null dims and ndims 2",
       "fx('fx_arr_create_raw', 'RArrayReference', 'doubleArray', NULL, 2L)",
       "the dimensions are a null pointer, with ndims 2"),
  list("R_createArrayReference with null dims and a negative count",
       "fx('fx_arr_create_raw', 'RArrayReference', 'doubleArray', NULL, -1L)",
       "the dimensions are a null pointer, with ndims 4294967295"),
  list("R_createArrayReference with dims and a negative count",
       "fx('fx_arr_create_raw', 'RArrayReference', 'doubleArray', 1:2, -1L)",
       "ndims 4294967295 is more than 2147483647: a negative count?"),
  list("R_createArrayReferenceFromClass with dims and a negative count",
       paste("fx('fx_arr_create_raw_class', getClass('RArrayReference'), 'doubleArray', 1:2,",
             "-2L)"),
       "ndims 4294967294 is more than 2147483647: a negative count?"),
  list("IS_S4_INSTANCE on an S4 object with a null class name",
       "fx('fx_is_s4_instance', new('intPtr'), NULL)", "the class name is a null pointer"),
  list("IS_S4_INSTANCE on a number with a null class name",
       "cat(fx('fx_is_s4_instance', 1, NULL), '')", "0 no error")
)

for (case in glue_null_cases) {
  local({
    case <- case
    test_that(paste(case[[1]], "is an R error, not a crash"), {
      res <- run_child(c(
        sprintf("msg <- tryCatch({ %s; 'no error' }, error = conditionMessage)", case[[2]]),
        "cat(msg, '\\n', sep = '')",
        "x <- fx('fx_arr_create_raw', 'RArrayReference', 'doubleArray', 3:4, 2L)",
        "cat(identical(x@length, 3:4), '\\n', sep = '')"
      ))
      expect_identical(res$status, 0L)
      expect_identical(res$stdout, c(case[[3]], "TRUE"))
    })
  })
}

test_that("null dims with ndims 0 still make an array reference without dimensions", {
  x <- fx("fx_arr_create_raw", "RArrayReference", "doubleArray", NULL, 0L)
  expect_s4_class(x, "RArrayReference")
  expect_identical(x@length, integer())
  expect_identical(x@elementSize, 8L)
  expect_identical(Quorvel:::ref_tag(x@ref), "doubleArray")
})
