# Lenient enumeration values, flag masks and the way back from R, through the glue fixture,
# which takes a constant table as an integer vector named by its constants and hands it on as
# two C arrays of exactly its length, so that the checkers see a read past the table.

codes <- c(OK = 0L, ERROR = 1L, BUSY = 5L)
modes <- c(NONE = 0L, READ = 1L, WRITE = 2L, EXEC = 4L, RW = 3L)

test_that("a known value is named as createREnumerationValue names it", {
  lenient <- fx("fx_enum_lenient", 5L, codes, "resultCode")
  expect_identical(lenient, fx("fx_enum_value", 5L, codes, "resultCode"))
})

test_that("an unknown value comes back with an NA name and the same class", {
  for (table in list(codes, stats::setNames(integer(), character()))) {
    x <- fx("fx_enum_lenient", 261L, table, "resultCode")
    expect_identical(unclass(x), structure(261L, names = NA_character_))
    expect_identical(attributes(x), list(names = NA_character_, class = "resultCode"))
  }
})

flag_cases <- list(
  # mask, flags, rest, names
  list("one flag", 2L, "WRITE", 0L, "WRITE"),
  list("two flags", 5L, c("READ", "EXEC"), 0L, "READ|EXEC"),
  list("a composite already named by its parts", 3L, c("READ", "WRITE"), 0L, "READ|WRITE"),
  list("a rest of unknown bits", 0x105L, c("READ", "EXEC"), 0x100L, "READ|EXEC|0x100"),
  list("only unknown bits", 0x30L, character(), 0x30L, "0x30"),
  list("zero, named by the zero constant", 0L, "NONE", 0L, "NONE"),
  # R's integer NA is INT_MIN, the mask with only the sign bit set.
  list("the sign bit", NA_integer_, character(), NA_integer_, "0x80000000")
)

for (case in flag_cases) {
  local({
    case <- case
    test_that(paste("flags:", case[[1]]), {
      x <- fx("fx_flags", case[[2]], modes, "Mode")
      expect_identical(as.vector(unclass(x)), case[[2]])
      expect_identical(class(x), "Mode")
      expect_identical(attr(x, "flags"), case[[3]])
      expect_identical(attr(x, "rest"), case[[4]])
      expect_identical(names(x), case[[5]])
    })
  })
}

test_that("flags: a composite listed first names the mask alone", {
  x <- fx("fx_flags", 3L, c(RW = 3L, READ = 1L, WRITE = 2L), "Mode")
  expect_identical(attr(x, "flags"), "RW")
  expect_identical(names(x), "RW")
})

test_that("flags: zero without a zero constant is named 0", {
  x <- fx("fx_flags", 0L, c(READ = 1L), "Mode")
  expect_identical(attr(x, "flags"), character())
  expect_identical(names(x), "0")
  expect_identical(attr(x, "rest"), 0L)
})

test_that("an enumeration value goes back from a name, a number or itself", {
  colours <- c(RED = 1L, GREEN = 2L, BLUE = 4L)
  cases <- list(list("GREEN", 2L), list(4L, 4L), list(4, 4L), list(99L, 99L),
                list(fx("fx_enum_lenient", 7L, colours, "Colour"), 7L),
                list(fx("fx_enum_value", 1L, colours, "Colour"), 1L))
  for (case in cases) expect_identical(fx("fx_enum_from_r", case[[1]], colours), case[[2]])
  # INT_MIN is R's integer NA: an enumeration value that holds it goes back as it is.
  int_min <- fx("fx_enum_lenient", NA_integer_, colours, "Colour")
  expect_identical(fx("fx_enum_from_r", int_min, colours), NA_integer_)
})

enum_refused <- list(
  list("an unknown name", "PURPLE", "\"PURPLE\" is not a constant of enumeration Colour"),
  list("a character NA", NA_character_, "NA is not a constant of enumeration Colour"),
  list("an integer NA", NA_integer_, "NA is not a value of enumeration Colour"),
  list("a double NA", NA_real_, "NA is not a value of enumeration Colour"),
  list("a fraction", 1.5, "1.5 is not a value of enumeration Colour: it is not an int"),
  list("a double past INT_MAX", 2^31,
       "2147483648 is not a value of enumeration Colour: it is not an int"),
  list("two names", c("RED", "BLUE"),
       paste("a value of enumeration Colour must be one constant name or one number, not an",
             "object of type character and length 2")),
  list("a logical", TRUE,
       paste("a value of enumeration Colour must be one constant name or one number, not an",
             "object of type logical and length 1"))
)

for (case in enum_refused) {
  local({
    case <- case
    test_that(paste("convertFromRToEnumerationValue refuses", case[[1]]), {
      expect_error(fx("fx_enum_from_r", case[[2]], c(RED = 1L, GREEN = 2L)), case[[3]],
                   fixed = TRUE)
    })
  })
}

test_that("a flags value goes back from names (or'ed), a number or itself", {
  expect_identical(fx("fx_flags_from_r", c("READ", "EXEC"), modes), 5L)
  expect_identical(fx("fx_flags_from_r", c("READ", "RW"), modes), 3L)
  expect_identical(fx("fx_flags_from_r", character(), modes), 0L)
  expect_identical(fx("fx_flags_from_r", 0x105L, modes), 0x105L)
  expect_identical(fx("fx_flags_from_r", fx("fx_flags", 0x105L, modes, "Mode"), modes), 0x105L)
  expect_error(fx("fx_flags_from_r", c("READ", "SEEK"), modes),
               "\"SEEK\" is not a constant of enumeration Mode", fixed = TRUE)
  expect_error(fx("fx_flags_from_r", c("READ", NA), modes),
               "NA is not a constant of enumeration Mode", fixed = TRUE)
  expect_error(fx("fx_flags_from_r", list(), modes),
               paste("a value of enumeration Mode must be constant names or one number, not an",
                     "object of type list and length 0"), fixed = TRUE)
})

test_that("integer64 numbers go back when they fit an int", {
  skip_if_not_installed("bit64")
  expect_identical(fx("fx_enum_from_r", bit64::as.integer64(2L), c(A = 2L)), 2L)
  expect_error(fx("fx_enum_from_r", bit64::as.integer64("4294967296"), c(A = 2L)),
               "4294967296 is not a value of enumeration Colour: it does not fit in an int",
               fixed = TRUE)
})
