# Routine references and the two readers of a callable, through the glue fixture.

cos_address <- fx("fx_routine_address", "cos")
fallback_address <- fx("fx_routine_address", "fallback")
routine <- function(name, ret, types = character(), null_address = FALSE) {
  fx("fx_routine_ref", name, ret, types, null_address)
}
routine_ptr <- function(tag, null_address = FALSE) fx("fx_routine_ptr", tag, null_address)
a_closure <- function(x) x + 1

# description, name, return type, parameter types, expected slots name and parameterTypes.
routine_cases <- list(
  list("one parameter", "cos", "double", "double", "cos", "double"),
  list("no parameters", "rand", "int", character(), "rand", character()),
  list("four parameters in order", "f", "void", c("int", "char *", "double", "void **"),
       "f", c("int", "char *", "double", "void **")),
  list("a null name", NULL, "int", c("long", "short"), character(), c("long", "short"))
)

for (case in routine_cases) {
  local({
    case <- case
    test_that(paste("a routine reference records its signature:", case[[1]]), {
      r <- routine(case[[2]], case[[3]], case[[4]])
      expect_s4_class(r, "CRoutineRef")
      expect_identical(r@name, case[[5]])
      expect_identical(r@returnType, case[[3]])
      expect_identical(r@numParameters, length(case[[4]]))
      expect_identical(r@parameterTypes, case[[6]])
      expect_identical(r@classes, character())
      expect_identical(Quorvel:::ref_tag(r@ref), "CRoutine")
      expect_identical(addressOf(r), cos_address)
    })
  })
}

test_that("only the count ends the parameter types", {
  r <- fx("fx_routine_ref_extra")
  expect_identical(r@numParameters, 2L)
  expect_identical(r@parameterTypes, c("int", "char *"))
  expect_true(isNilPointer(r))
})

test_that("a routine reference prints its class, tag, address and signature", {
  expect_output(show(routine("cos", "double", "double")),
                paste0("^<CRoutineRef reference> type CRoutine, address ", cos_address,
                       "\n  double cos\\(double\\)$"))
  expect_output(show(routine(NULL, "int", c("char *", "int"))), "  int (*)(char *, int)",
                fixed = TRUE)
  out <- capture.output(show(routine("rand", "int", null_address = TRUE)))
  expect_identical(out[1:2], c("<CRoutineRef reference> type CRoutine, address 0x0",
                               "  int rand(void)"))
  expect_match(out[3], "address is null")
})

# Rfrom_Callbable: description, callable, type name, expected result and flag.
from_cases <- list(
  list("a routine pointer tested against CRoutine", routine("cos", "double", "double")@ref,
       "CRoutine", cos_address, 0L),
  list("a routine pointer with no type name", routine("cos", "double", "double")@ref, NULL,
       cos_address, 0L),
  list("any tag with no type name", routine_ptr("fooPtr"), NULL, cos_address, 0L),
  list("an untagged pointer with no type name", routine_ptr(NULL), NULL, cos_address, 0L),
  list("a null address", routine_ptr("CRoutine", null_address = TRUE), "CRoutine", "0x0", 0L),
  list("a closure, whatever the type name", a_closure, "fooPtr", a_closure, 1L),
  list("a closure with no type name", a_closure, NULL, a_closure, 1L)
)

for (case in from_cases) {
  local({
    case <- case
    test_that(paste("Rfrom_Callbable reads", case[[1]]), {
      fx("fx_set_flag", 7L)
      res <- fx("fx_from_callable", case[[2]], case[[3]], TRUE)
      expect_identical(res[[1]], case[[4]])
      expect_identical(res[[2]], case[[5]])
      # With a null flag pointer nothing is written.
      fx("fx_set_flag", 7L)
      res <- fx("fx_from_callable", case[[2]], case[[3]], FALSE)
      expect_identical(res[[1]], case[[4]])
      expect_identical(res[[2]], 7L)
    })
  })
}

test_that("Rfrom_Callbable gives back the very closure it was passed", {
  res <- fx("fx_from_callable", a_closure, NULL, TRUE)
  e <- new.env()
  f <- local(function() NULL, e)
  expect_identical(environment(fx("fx_from_callable", f, NULL, TRUE)[[1]]), e)
  expect_identical(res[[1]], a_closure)
})

type_error <- function(tag, asked) {
  sprintf("[RfromCallbable] incorrect type name for a native routine pointer %s, not %s",
          tag, asked)
}
unsupported <- "the Rfrom_Callable routine only handles native routines and "

# description, callable, type name, expected message.
from_errors <- list(
  list("a routine pointer asked for another type", routine("cos", "double", "double")@ref,
       "double (*)(double)", type_error("CRoutine", "double (*)(double)")),
  list("an untagged pointer", routine_ptr(NULL), "CRoutine", type_error("NA", "CRoutine")),
  list("a per-cent sign in the type name", routine_ptr("CRoutine"), "%s%n",
       type_error("CRoutine", "%s%n")),
  list("R NULL", NULL, "CRoutine", unsupported),
  list("a number", 3.5, NULL, unsupported),
  list("a character vector", "cos", NULL, unsupported),
  list("a primitive", sum, NULL, unsupported),
  list("a list", list(a_closure), NULL, unsupported)
)

for (case in from_errors) {
  local({
    case <- case
    test_that(paste("Rfrom_Callbable rejects", case[[1]], "and leaves the flag"), {
      for (use_flag in c(TRUE, FALSE)) {
        fx("fx_set_flag", 7L)
        msg <- tryCatch(fx("fx_from_callable", case[[2]], case[[3]], use_flag),
                        error = conditionMessage)
        expect_identical(msg, case[[4]])
        expect_identical(fx("fx_get_flag"), 7L)
      }
    })
  })
}

test_that("routine references of different signatures share the CRoutine tag", {
  a <- routine("cos", "double", "double")
  b <- routine("rand", "int")
  expect_identical(fx("fx_from_callable", b@ref, "CRoutine", TRUE)[[1]], cos_address)
  expect_identical(Quorvel:::ref_tag(a@ref), Quorvel:::ref_tag(b@ref))
})

# R_asFunctionPointer: description, callable, null fallback, expected routine.
as_cases <- list(
  list("a closure gives the fallback", a_closure, FALSE, fallback_address),
  list("a closure gives the fallback even when it is null", a_closure, TRUE, "0x0"),
  list("a routine pointer gives its address", routine("cos", "double", "double")@ref, FALSE,
       cos_address),
  list("a pointer of any tag gives its address", routine_ptr("fooPtr"), FALSE, cos_address),
  list("an untagged pointer gives its address", routine_ptr(NULL), FALSE, cos_address),
  list("a null address gives null", routine_ptr("CRoutine", null_address = TRUE), FALSE,
       "0x0"),
  list("R NULL gives null", NULL, FALSE, "0x0"),
  list("a number gives null", 1L, FALSE, "0x0"),
  list("a string gives null", "cos", FALSE, "0x0"),
  list("a primitive gives null", sum, FALSE, "0x0")
)

for (case in as_cases) {
  local({
    case <- case
    test_that(paste("R_asFunctionPointer:", case[[1]]), {
      expect_identical(fx("fx_as_function_pointer", case[[2]], case[[3]]), case[[4]])
    })
  })
}

test_that("a routine reference restored from a saved session reads as null", {
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(routine("cos", "double", "double"), file)
  r <- readRDS(file)
  expect_identical(r@parameterTypes, "double")
  expect_identical(fx("fx_from_callable", r@ref, "CRoutine", TRUE), list("0x0", 0L))
  expect_identical(fx("fx_as_function_pointer", r@ref, FALSE), "0x0")
})
