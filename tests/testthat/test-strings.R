# Single C strings through the glue fixture: null pointers and NA, and fixed char[N] fields
# written with their bound checked.

test_that("a null pointer comes back as NA_character_, a string as itself", {
  expect_identical(fx("fx_string_to_r", NA_character_), NA_character_)
  expect_identical(fx("fx_string_to_r", ""), "")
  expect_identical(fx("fx_string_to_r", "caf\u00e9"), "caf\u00e9")
})

test_that("NA goes to C as a null pointer, a string as its text", {
  expect_true(fx("fx_string_from_r", NA_character_))
  expect_identical(fx("fx_string_from_r", ""), "")
  expect_identical(fx("fx_string_from_r", "abc"), "abc")
})

test_that("only one string goes to C", {
  for (x in list(c("a", "b"), character(), 1L, NULL)) {
    expect_error(fx("fx_string_from_r", x),
                 sprintf(paste("a string must be a character vector of length 1, not an object",
                               "of type %s and length %d"),
                         typeof(x), length(x)), fixed = TRUE)
  }
})

field_cases <- list(
  # string, capacity, the field's bytes afterwards
  list("a string that fills the field", "abc", 4L, c(charToRaw("abc"), as.raw(0))),
  list("a shorter string", "ab", 5L, c(charToRaw("ab"), as.raw(0), charToRaw("##"))),
  list("the empty string", "", 1L, as.raw(0))
)

for (case in field_cases) {
  local({
    case <- case
    test_that(paste("char field:", case[[1]]), {
      expect_identical(fx("fx_char_field", case[[2]], case[[3]]), case[[4]])
    })
  })
}

test_that("a string that leaves no room for the terminator is refused, the field untouched", {
  expect_error(fx("fx_char_field", "abcd", 4L),
               paste("a string of 4 bytes does not fit in a character field of 4 bytes, which",
                     "must also hold its terminator"), fixed = TRUE)
  expect_error(fx("fx_char_field", "", 0L),
               "a string of 0 bytes does not fit in a character field of 0 bytes", fixed = TRUE)
  expect_error(fx("fx_char_field", NA_character_, 8L),
               "NA cannot be written to a character field", fixed = TRUE)
  expect_error(fx("fx_char_field", c("a", "b"), 8L),
               paste("a string for a character field must be a character vector of length 1,",
                     "not an object of type character and length 2"), fixed = TRUE)
})
