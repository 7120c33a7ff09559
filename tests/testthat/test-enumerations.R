# Enumeration values, through the glue fixture: the fixture takes the constant table as an
# integer vector named by its constants, as glue holds it in two parallel arrays.

abc <- c(A = 0L, B = 1L, C = 2L)
enum_value <- function(value, table = abc, name = "Colour") {
  fx("fx_enum_value", value, table, name)
}

found <- list(
  list("a middle constant", 1L, abc, "B"),
  list("the first constant", 0L, abc, "A"),
  list("the last constant", 2L, abc, "C"),
  list("the first of two constants that share a value", 5L, c(A = 5L, B = 5L, C = 2L), "A"),
  list("a shared value further down", 5L, c(Z = 1L, A = 5L, B = 5L), "A"),
  list("a negative value", -3L, c(LOW = -3L, HIGH = 3L), "LOW"),
  # The smallest int is R's integer NA: it is compared like any other value.
  list("the smallest int", NA_integer_, c(MAX = .Machine$integer.max, MIN = NA_integer_),
       "MIN")
)

for (case in found) {
  local({
    case <- case
    test_that(paste("enumeration value:", case[[1]]), {
      x <- enum_value(case[[2]], case[[3]])
      expect_identical(unclass(x), structure(case[[2]], names = case[[4]]))
      expect_identical(attributes(x), list(names = case[[4]], class = "Colour"))
      expect_false(isS4(x))
    })
  })
}

test_that("the names and class attributes come in that order, and nothing else", {
  x <- enum_value(1L)
  expect_identical(names(attributes(x)), c("names", "class"))
  expect_identical(typeof(x), "integer")
  expect_identical(class(x), "Colour")
})

missing_values <- list(
  list("a value that the table lacks", 7L, abc, "Colour",
       "Unrecognized value (7) in enumeration Colour"),
  list("a negative value that the table lacks", -1L, abc, "Colour",
       "Unrecognized value (-1) in enumeration Colour"),
  list("any value of an empty table", 0L, setNames(integer(), character()), "Colour",
       "Unrecognized value (0) in enumeration Colour"),
  list("a per-cent sign in the name shows literally", 7L, abc, "Col%sour%d%%",
       "Unrecognized value (7) in enumeration Col%sour%d%%")
)

for (case in missing_values) {
  local({
    case <- case
    test_that(paste("enumeration error:", case[[1]]), {
      msg <- tryCatch(enum_value(case[[2]], case[[3]], case[[4]]), error = conditionMessage)
      expect_identical(msg, case[[5]])
    })
  })
}

test_that("an enumeration name longer than the message buffer is cut, not overrun", {
  long <- strrep("x", 10000)
  msg <- tryCatch(enum_value(7L, abc, long), error = conditionMessage)
  expect_true(startsWith(msg, "Unrecognized value (7) in enumeration xxxx"))
  expect_lt(nchar(msg, "bytes"), 4096)
})
