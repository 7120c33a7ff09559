# Cells from R: int, long and double cells read and written with cellValue(), and pointer
# cells for T ** out-parameters, filled by the glue fixture's open call.

setClass("cellTestPtr", contains = "RNativeReference", where = globalenv())

int_cell <- function() addFinalizer(newInt(), quiet = TRUE)
long_cell <- function() addFinalizer(newLongInt(), quiet = TRUE)

written <- list(
  # cell maker, value written, value read back
  list("an int", int_cell, 42L, 42L),
  list("an int from an exact double", int_cell, -5, -5L),
  list("the largest int", int_cell, .Machine$integer.max, .Machine$integer.max),
  list("R's integer NA (INT_MIN) in an int cell", int_cell, NA_integer_, NA_integer_),
  list("a double", newDouble, 0.25, 0.25),
  list("an integer in a double cell", newDouble, 3L, 3),
  list("NA in a double cell", newDouble, NA_real_, NA_real_),
  list("an integer NA in a double cell", newDouble, NA_integer_, NA_real_)
)

for (case in written) {
  local({
    case <- case
    test_that(paste("cellValue:", case[[1]]), {
      x <- case[[2]]()
      cellValue(x) <- case[[3]]
      expect_identical(cellValue(x), case[[4]])
    })
  })
}

test_that("a long cell holds 64-bit values exactly, as integer64", {
  skip_if(.Machine$sizeof.long < 8, "long has 32 bits here")
  x <- long_cell()
  for (text in c("9007199254740993", "-9223372036854775807", "0")) {
    cellValue(x) <- fx("fx_i64_to_r", text)
    value <- cellValue(x)
    expect_identical(class(value), "integer64")
    expect_identical(fx("fx_i64_from_r", value), text)
  }
  cellValue(x) <- 2^53
  expect_identical(fx("fx_i64_from_r", cellValue(x)), "9007199254740992")
})

test_that("the glue's writes are what cellValue() reads", {
  x <- int_cell()
  fx("fx_mem_set_int", x, 17L)
  expect_identical(cellValue(x), 17L)
})

test_that("a double cell starts at 0 and is a one-element buffer", {
  d <- newDouble()
  expect_identical(cellValue(d), 0)
  expect_s4_class(d, "doubleCell")
  expect_identical(length(d), 1L)
  expect_identical(fx("fx_mem_tag", d@ref), "doublePtr")
})

refused_writes <- list(
  list("an int past INT_MAX", int_cell, 2^31, "2147483648 does not fit in an int cell"),
  list("an int below INT_MIN", int_cell, -2^31 - 1, "-2147483649 does not fit in an int cell"),
  list("a fraction in an int cell", int_cell, 1.5,
       "cannot convert 1.5 to a 64-bit integer: it is not a whole number"),
  list("a string in an int cell", int_cell, "1",
       paste("a 64-bit integer must be one integer64, integer or double value, not an object",
             "of type character of length 1")),
  list("NA in a long cell", long_cell, NA_real_, "cannot convert NA to a 64-bit integer"),
  list("2^53 + 1 in a double cell", newDouble, "9007199254740993",
       "9007199254740993 cannot be held exactly in a double cell"),
  list("two values in a double cell", newDouble, c(1, 2),
       paste("a 64-bit integer must be one integer64, integer or double value, not an object",
             "of type double of length 2"))
)

for (case in refused_writes) {
  local({
    case <- case
    test_that(paste("cellValue<- refuses", case[[1]], "and writes nothing"), {
      x <- case[[2]]()
      cellValue(x) <- if (identical(case[[2]], int_cell)) 9L else 9
      value <- case[[3]]
      if (identical(case[[1]], "2^53 + 1 in a double cell")) value <- fx("fx_i64_to_r", value)
      expect_error(cellValue(x) <- value, case[[4]], fixed = TRUE)
      after <- cellValue(x)
      if (inherits(after, "integer64")) after <- as.numeric(fx("fx_i64_from_r", after))
      expect_equal(after, 9)
    })
  })
}

test_that("cellValue() refuses what is not a cell", {
  other <- fx("fx_mem_block", as.raw(1:8), "cellTestPtr", "cellTestPtr", NULL)
  addFinalizer(other, quiet = TRUE)
  expect_error(cellValue(other),
               paste("a cell must be of type intPtr, long_intPtr or doublePtr, or a pointer cell,",
                     "not of type cellTestPtr"), fixed = TRUE)
  restored <- unserialize(serialize(int_cell(), NULL))
  expect_error(cellValue(restored),
               "the cell's address is NULL: it was freed, or read back from a saved R session",
               fixed = TRUE)
  expect_error(cellValue(1L), "'x' must be a reference object, not an object of type integer",
               fixed = TRUE)
})

test_that("a double cell copied out of its record is not read past its copy", {
  d <- newDouble()
  forged <- d
  forged@ref <- duplicateArray(d, 2)
  addFinalizer(forged@ref, quiet = TRUE)
  expect_error(cellValue(forged),
               "not a native buffer: its pointer does not hold the block its record describes",
               fixed = TRUE)
})

test_that("an empty double buffer is no cell", {
  b <- nativeBuffer(double())
  expect_error(cellValue(b),
               paste("the native buffer of type doublePtr holds 0 elements of 8 bytes, not one",
                     "cell of 8 bytes"),
               fixed = TRUE)
  expect_identical(cellValue(nativeBuffer(c(2.5, 3))), 2.5)
})

test_that("a pointer cell becomes a typed reference after the open call", {
  cell <- pointerCell("intPtr")
  expect_s4_class(cell, "RPointerCell")
  before <- cellValue(cell)
  expect_s4_class(before, "intPtr")
  expect_true(isNilPointer(before))
  fx("fx_open", cell, "intPtr", 7L)
  db <- addFinalizer(cellValue(cell), quiet = TRUE)
  expect_s4_class(db, "intPtr")
  expect_identical(fx("fx_mem_tag", db@ref), "intPtr")
  expect_identical(cellValue(db), 7L)
  # The cell owns only itself: collecting it leaves the object pointed to alone.
  rm(cell)
  invisible(gc())
  expect_identical(cellValue(db), 7L)
})

test_that("a pointer cell takes a class and a type of its own, and glue checks the type", {
  cell <- fx("fx_pointer_cell", "cellTestPtr", "thing")
  expect_error(fx("fx_open", cell, "other", 1L),
               "Looking for a pointer cell of other, got one of thing", fixed = TRUE)
  fx("fx_open", cell, "thing", 3L)
  x <- addFinalizer(cellValue(cell), quiet = TRUE)
  expect_s4_class(x, "cellTestPtr")
  expect_identical(fx("fx_mem_tag", x@ref), "thing")
  expect_error(fx("fx_open", newDouble(), "thing", 1L), "Looking for RPointerCell, got doublePtr",
               fixed = TRUE)
  expect_error(fx("fx_open", int_cell(), "thing", 1L), "Looking for RPointerCell, got intPtr",
               fixed = TRUE)
  untyped <- fx("fx_mem_block", as.raw(1:8), "cellTestPtr", "RPointerCell", NULL)
  addFinalizer(untyped, quiet = TRUE)
  expect_error(fx("fx_open", untyped, "thing", 1L),
               "not a native buffer: its external pointer carries no buffer record", fixed = TRUE)
})

test_that("pointer cells made and read under GC torture keep their own class and type", {
  # The type names are new to R (built by the fixture, 15 bytes with the terminator, the size
  # of the cell's two-string target), so that making them allocates while the cell is made.
  tortured <- function(expr) {
    old <- gctorture(TRUE)
    on.exit(gctorture(old))
    withCallingHandlers(expr, condition = function(cnd) gctorture(FALSE))
  }
  classes <- c("cellTestPtr", "intPtr")
  stems <- vapply(seq_along(classes), function(i) {
    paste0("t", i, paste(sample(letters, 11, replace = TRUE), collapse = ""))
  }, "")
  cells <- tortured(lapply(seq_along(classes), function(i) {
    fx("fx_pointer_cell_fresh", classes[i], stems[i])
  }))
  types <- paste0(stems, "~")  # made only now, so that R had not seen them before
  for (i in seq_along(cells)) fx("fx_open", cells[[i]], types[i], 10L * i)
  values <- tortured(lapply(cells, cellValue))
  for (i in seq_along(values)) {
    x <- addFinalizer(values[[i]], quiet = TRUE)
    expect_identical(class(x)[[1]], classes[i])
    expect_identical(fx("fx_mem_tag", x@ref), types[i])
    expect_identical(readBin(fx("fx_mem_bytes", x, 4L), "integer"), 10L * i)
  }
  expect_error(fx("fx_open", cells[[1]], types[2], 1L),
               sprintf("Looking for a pointer cell of %s, got one of %s", types[2], types[1]),
               fixed = TRUE)
})

test_that("cellValue<- stores a reference of the cell's type, or NULL", {
  cell <- pointerCell("intPtr")
  x <- int_cell()
  cellValue(cell) <- x
  expect_identical(addressOf(cellValue(cell)), addressOf(x))
  expect_error(cellValue(cell) <- newDouble(), "Looking for intPtr, got doublePtr", fixed = TRUE)
  expect_identical(addressOf(cellValue(cell)), addressOf(x))
  cellValue(cell) <- NULL
  expect_true(isNilPointer(cellValue(cell)))
})

test_that("pointerCell() wants one non-empty string for each name", {
  for (bad in list(NA_character_, "", c("a", "b"), 1L)) {
    expect_error(pointerCell(bad), "'className' must be one non-empty string", fixed = TRUE)
  }
  expect_error(pointerCell("intPtr", ""), "'typeName' must be one non-empty string", fixed = TRUE)
  expect_error(.Call(Quorvel:::R_new_pointer_cell, "intPtr", NA_character_),
               "the type name of a pointer cell must be one non-empty string", fixed = TRUE)
})
