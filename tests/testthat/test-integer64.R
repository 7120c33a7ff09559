# Exact 64-bit integers through the glue fixture: C values travel as decimal text, so each
# case checks the exact value without bit64; bit64, when installed, checks the representation.

i64 <- function(text) fx("fx_i64_to_r", text)
u64 <- function(text) fx("fx_u64_to_r", text)
i64_bits <- function(text) {
  x <- i64(text)
  attributes(x) <- NULL
  x
}

round_trips <- c("0", "1", "-1", "9007199254740993", "-9007199254740993",
                 "9223372036854775807", "-9223372036854775807", "4611686018427387904")

test_that("int64_t values go to R and back exactly", {
  for (text in round_trips) {
    x <- i64(text)
    expect_identical(class(x), "integer64")
    expect_identical(typeof(x), "double")
    expect_identical(fx("fx_i64_from_r", x), text)
  }
})

test_that("uint64_t values up to INT64_MAX go to R and back exactly", {
  for (text in c("0", "9007199254740993", "9223372036854775807")) {
    expect_identical(fx("fx_u64_from_r", u64(text)), text)
  }
})

test_that("2^53 + 1 is not rounded to 2^53 on either side", {
  expect_false(identical(i64_bits("9007199254740993"), i64_bits("9007199254740992")))
  expect_identical(fx("fx_i64_from_r", i64("9007199254740993")), "9007199254740993")
})

test_that("the bits are bit64's", {
  skip_if_not_installed("bit64")
  for (text in round_trips) {
    expect_identical(bit64::as.character.integer64(i64(text)), text)
    expect_identical(fx("fx_i64_from_r", bit64::as.integer64(text)), text)
  }
  expect_true(is.na(i64("-9223372036854775808")))
  expect_identical(bit64::as.character.integer64(fx("fx_i64_array", round_trips, NULL)),
                   round_trips)
})

test_that("INT64_MIN comes back as integer64's NA, and NA does not go back", {
  na <- i64("-9223372036854775808")
  expect_identical(class(na), "integer64")
  expect_error(fx("fx_i64_from_r", na), "cannot convert NA to a 64-bit integer", fixed = TRUE)
})

test_that("integers and exact doubles are accepted on the way in", {
  cases <- list(list(5L, "5"), list(-7L, "-7"), list(.Machine$integer.max, "2147483647"),
                list(3, "3"), list(-2^53, "-9007199254740992"), list(2^53, "9007199254740992"),
                list(-0, "0"))
  for (case in cases) expect_identical(fx("fx_i64_from_r", case[[1]]), case[[2]])
  expect_identical(fx("fx_u64_from_r", 2^40), "1099511627776")
})

refused <- list(
  list("integer NA", NA_integer_, "cannot convert NA to a 64-bit integer"),
  list("double NA", NA_real_, "cannot convert NA to a 64-bit integer"),
  list("NaN", NaN, "cannot convert NaN to a 64-bit integer"),
  list("Inf", Inf, "cannot convert Inf to a 64-bit integer"),
  list("-Inf", -Inf, "cannot convert -Inf to a 64-bit integer"),
  list("a fraction", 2.5, "cannot convert 2.5 to a 64-bit integer: it is not a whole number"),
  list("a double past 2^53", 2^53 + 2,
       paste("cannot convert 9007199254740994 to a 64-bit integer exactly: a double beyond",
             "2^53 may already be rounded; pass an integer64")),
  list("a double of 2^63", 2^63,
       paste("cannot convert 9.2233720368547758e+18 to a 64-bit integer exactly: a double",
             "beyond 2^53 may already be rounded; pass an integer64")),
  list("a string", "1",
       paste("a 64-bit integer must be one integer64, integer or double value, not an object",
             "of type character of length 1")),
  list("a logical", TRUE,
       paste("a 64-bit integer must be one integer64, integer or double value, not an object",
             "of type logical of length 1")),
  list("two values", c(1, 2),
       paste("a 64-bit integer must be one integer64, integer or double value, not an object",
             "of type double of length 2")),
  list("no value", integer(),
       paste("a 64-bit integer must be one integer64, integer or double value, not an object",
             "of type integer of length 0")),
  list("NULL", NULL,
       paste("a 64-bit integer must be one integer64, integer or double value, not an object",
             "of type NULL of length 0"))
)

for (case in refused) {
  local({
    case <- case
    test_that(paste("convertFromRToInt64 refuses", case[[1]]), {
      expect_error(fx("fx_i64_from_r", case[[2]]), case[[3]], fixed = TRUE)
    })
  })
}

test_that("two integer64 values are refused by their class", {
  two <- fx("fx_i64_array", c("1", "2"), NULL)
  expect_error(fx("fx_i64_from_r", two),
               paste("a 64-bit integer must be one integer64, integer or double value, not an",
                     "integer64 of length 2"), fixed = TRUE)
})

test_that("unsigned conversions refuse negative values and values past INT64_MAX", {
  expect_error(fx("fx_u64_from_r", -1L),
               "cannot convert -1 to an unsigned 64-bit integer: it is negative", fixed = TRUE)
  expect_error(fx("fx_u64_from_r", i64("-9223372036854775807")),
               "cannot convert -9223372036854775807 to an unsigned 64-bit integer: it is negative",
               fixed = TRUE)
  expect_error(fx("fx_u64_from_r", NA_real_),
               "cannot convert NA to an unsigned 64-bit integer", fixed = TRUE)
  expect_error(u64("18446744073709551615"),
               paste("18446744073709551615 does not fit in an integer64, whose largest value is",
                     "9223372036854775807"), fixed = TRUE)
  expect_error(u64("9223372036854775808"), "9223372036854775808 does not fit", fixed = TRUE)
})

test_that("arrays keep every value and their length, an empty one included", {
  x <- fx("fx_i64_array", round_trips, NULL)
  expect_identical(class(x), "integer64")
  expect_length(x, length(round_trips))
  for (k in seq_along(round_trips)) {
    element <- structure(unclass(x)[k], class = "integer64")
    expect_identical(fx("fx_i64_from_r", element), round_trips[k])
  }
  empty <- fx("fx_i64_array", character(), NULL)
  expect_identical(class(empty), "integer64")
  expect_length(empty, 0L)
  expect_error(fx("fx_i64_array", character(), -1),
               "cannot make an integer64 vector of negative length -1", fixed = TRUE)
})
