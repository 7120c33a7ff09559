# Array reference objects, element access to native double arrays and pointer lists, through
# the R wrappers, the .Call entry points and the glue fixture, which makes native arrays and
# reads pointer-list records back as native code would.

row3 <- paste0("NULL value passed to R_getNativeReference. This may not be an error, but it ",
               "could be.\n      Have you loaded an object from a previous R session?")

setClass("doublePtr", contains = "RNativeReference", where = globalenv())
setClass("matrixRef", contains = "RArrayReference", where = globalenv())

# A native double array holding values, freed when R collects its reference.
doubles <- function(values) addFinalizer(fx("fx_arr_doubles", as.double(values)))
read <- function(x, n) fx("fx_arr_read", x, n)
get_els <- function(x, pos) .Call(Quorvel:::R_getDoublePtr_els, x, pos)
set_els <- function(x, pos, values) .Call(Quorvel:::R_getDoublePtr_setEls, x, pos, values)
message_of <- function(expr) tryCatch({
  expr
  NA_character_
}, error = conditionMessage)

shapes <- list(
  list("3 by 4 of size 8", 3:4, 8L),
  list("no dimensions", NULL, 4L),
  list("one dimension", 10L, 1L),
  list("dimensions up to the int range", c(0L, .Machine$integer.max, -1L), -2L)
)

for (case in shapes) {
  local({
    case <- case
    test_that(paste("an array reference carries its dimensions:", case[[1]]), {
      x <- fx("fx_arr_create", 1L, "RArrayReference", "doubleArray", case[[2]], case[[3]])
      expect_s4_class(x, "RArrayReference")
      expect_identical(x@length, as.integer(case[[2]]))
      expect_identical(x@elementSize, case[[3]])
      expect_identical(addressOf(x), fx("fx_arr_cell_address", 1L))
      expect_identical(Quorvel:::ref_tag(x@ref), "doubleArray")
    })
  })
}

test_that("the type tag comes from the type name, whatever the class", {
  x <- fx("fx_arr_create", 2L, "matrixRef", "doublePtr", 2:3, 8L)
  expect_s4_class(x, "matrixRef")
  expect_identical(Quorvel:::ref_tag(x@ref), "doublePtr")
  expect_identical(fx("fx_resolve", x, "doublePtr"), fx("fx_arr_cell_address", 2L))
  expect_error(fx("fx_resolve", x, "matrixRef"), "Looking for matrixRef, got doublePtr",
               fixed = TRUE)
})

test_that("an undefined array class fails in R's own lookup", {
  expect_error(fx("fx_arr_create", 0L, "NoSuchArray", "doublePtr", 1L, 8L),
               "not a defined class")
})

test_that("an array reference prints its dimensions and element size", {
  x <- fx("fx_arr_create", 0L, "matrixRef", "doublePtr", 3:4, 8L)
  expect_output(show(x), paste0("<matrixRef array reference> type doublePtr, address ",
                                fx("fx_arr_cell_address", 0L), "\n",
                                "  dimensions 3 x 4, element size 8"), fixed = TRUE)
  expect_output(show(fx("fx_arr_create", 0L, "RArrayReference", "v", NULL, 1L)),
                "dimensions none, element size 1", fixed = TRUE)
  expect_output(show(new("RArrayReference")), "saved R session", fixed = TRUE)
})

test_that("elements are read at 0-based positions in the entry point, 1-based in R", {
  x <- doubles(c(10, 20, 30, 40))
  expect_identical(get_els(x, c(2L, 0L, 2L)), c(30, 10, 30))
  expect_identical(get_els(x, 0L), 10)
  expect_identical(get_els(x, integer(0)), numeric(0))
  expect_identical(doubleElements(x, c(3, 1, 3)), c(30, 10, 30))
  expect_identical(doubleElements(x, 1L), 10)
  expect_identical(doubleElements(x, 4.9), 40)
  expect_identical(doubleElements(x, integer(0)), numeric(0))
})

test_that("writing keeps the later value of a repeated position and returns the object", {
  x <- doubles(c(1, 2, 3))
  res <- set_els(x, c(1L, 1L), c(5, 7))
  expect_true(fx("fx_arr_same", res, x))
  expect_identical(read(x, 3), c(1, 7, 3))
  # Extra values are ignored.
  set_els(x, 0L, c(-1, 99))
  expect_identical(read(x, 3), c(-1, 7, 3))
  doubleElements(x, c(3, 1)) <- c(30L, 10L)
  expect_identical(read(x, 3), c(10, 7, 30))
  doubleElements(x, 1:3) <- 0
  expect_identical(read(x, 3), c(0, 0, 0))
  doubleElements(x, 2) <- NA
  expect_identical(read(x, 3), c(0, NA, 0))
  y <- x
  doubleElements(y, integer(0)) <- numeric(0)
  expect_identical(y, x)
})

test_that("bad positions and values are refused before any element is touched", {
  x <- doubles(c(1, 2, 3))
  cases <- list(
    list(c(0L, NA), "positions[2] is NA"),
    list(c(2L, -1L), "positions[2] is negative (-1)"),
    list(c(0, 1), "positions must be an integer vector, not an object of type double"),
    list(c(TRUE, FALSE), "positions must be an integer vector, not an object of type logical"),
    list(NULL, "positions must be an integer vector, not an object of type NULL")
  )
  for (case in cases) {
    expect_identical(message_of(get_els(x, case[[1]])), case[[2]])
    expect_identical(message_of(set_els(x, case[[1]], c(9, 9))), case[[2]])
  }
  expect_identical(message_of(set_els(x, 0:2, c(9, 9))),
                   "values (length 2) is shorter than positions (length 3)")
  expect_identical(message_of(set_els(x, 0:1, 9:10)),
                   "values must be a double vector, not an object of type integer")
  expect_identical(read(x, 3), c(1, 2, 3))
})

test_that("the R wrappers name the argument that was wrong", {
  x <- doubles(c(1, 2, 3))
  cases <- list(
    list(c(1, NA), "'i' must not hold NA"),
    list(c(2, 0), "'i' must hold positions from 1"),
    list(-1L, "'i' must hold positions from 1"),
    list(2^31, "'i' holds a position too large for a native int"),
    list(Inf, "'i' holds a position too large for a native int"),
    list("1", "'i' must be an integer or double vector, not an object of type character"),
    list(TRUE, "'i' must be an integer or double vector, not an object of type logical")
  )
  for (case in cases) {
    expect_identical(message_of(doubleElements(x, case[[1]])), case[[2]])
    expect_identical(message_of(doubleElements(x, case[[1]]) <- 9), case[[2]])
  }
  expect_identical(message_of(doubleElements(x, 1:3) <- c(8, 9)),
                   "'value' must have length 1 or 3 (the length of 'i'), not 2")
  expect_identical(message_of(doubleElements(x, 1) <- "9"),
                   "'value' must be a numeric vector, not an object of type character")
  expect_identical(message_of(doubleElements(1, 1)),
                   "'x' must be a reference object, not an object of type double")
  expect_identical(read(x, 3), c(1, 2, 3))
})

test_that("the reference is resolved against doublePtr before positions are looked at", {
  cell <- addFinalizer(newInt())
  expect_identical(message_of(get_els(cell, NA_integer_)), "Looking for doublePtr, got intPtr")
  expect_identical(message_of(set_els(cell, "bad", NULL)), "Looking for doublePtr, got intPtr")
  expect_identical(message_of(get_els(fx("fx_create_ref", NA, "doublePtr", "doublePtr"), -1L)),
                   row3)
})

test_that("an array reference whose classes holds doublePtr gives element access", {
  x <- fx("fx_arr_create", 3L, "RArrayReference", "vectorOfDouble", 1L, 8L)
  expect_error(doubleElements(x, 1), "Looking for doublePtr, got vectorOfDouble", fixed = TRUE)
  x@classes <- "doublePtr"
  doubleElements(x, 1) <- 2.5
  expect_identical(doubleElements(x, 1), 2.5)
})

test_that("a pointer list holds the addresses of its elements in list order", {
  refs <- list(addFinalizer(newInt()), doubles(1), addFinalizer(newLongInt()))
  x <- pointerList(refs)
  on.exit(fx("fx_arr_free_record", x), add = TRUE)
  expect_s4_class(x, "RPointerList")
  expect_identical(Quorvel:::ref_tag(x@ref), "RPointerList")
  record <- fx("fx_arr_record", x)
  expect_identical(record, list(els = vapply(refs, addressOf, ""), length = 3))
  expect_identical(pointerListLength(x), 3)
  expect_identical(.Call(Quorvel:::R_RPointerList_length, x), 3)
  expect_identical(length(x), 3L)
})

test_that("an empty list gives a pointer list of length 0", {
  x <- pointerList(list())
  on.exit(fx("fx_arr_free_record", x), add = TRUE)
  expect_identical(fx("fx_arr_record", x), list(els = character(0), length = 0))
  expect_identical(pointerListLength(x), 0)
  expect_identical(length(x), 0L)
})

test_that("a record's length reads back exactly over the whole 32-bit range", {
  for (n in c(2^31 - 1, 2^31, 2^32 - 1)) {
    x <- fx("fx_arr_record_of_length", n)
    expect_identical(pointerListLength(x), n)
    expect_identical(length(x), if (n <= .Machine$integer.max) as.integer(n) else n)
    fx("fx_arr_free_record", x)
  }
})

test_that("a variable reference in the list contributes its inner object's address", {
  inner <- addFinalizer(newInt())
  x <- pointerList(list(new("VariableReference", ref = inner),
                        new("VariableReference", ref = new("VariableReference", ref = inner))))
  on.exit(fx("fx_arr_free_record", x), add = TRUE)
  expect_identical(fx("fx_arr_record", x)$els, rep(addressOf(inner), 2))
})

test_that("the first element that fails to resolve ends the call with its error", {
  good <- addFinalizer(newInt())
  to_ref <- function(l) .Call(Quorvel:::R_listToRefArray, l)
  expect_identical(message_of(to_ref(list(good, new("intPtr"), 1))), row3)
  expect_match(message_of(to_ref(list(good, 1, new("intPtr")))), 'slot ("ref")', fixed = TRUE)
  expect_identical(message_of(to_ref(1:3)),
                   "the pointer list must be made from a list, not an object of type integer")
  expect_identical(message_of(to_ref(NULL)),
                   "the pointer list must be made from a list, not an object of type NULL")
  expect_identical(message_of(pointerList(list(good, new("intPtr")))),
                   "'refs[[2]]' has a null address")
  expect_identical(message_of(pointerList(list(good, "a"))),
                   "'refs[[2]]' must be a reference object, not an object of type character")
  expect_identical(message_of(pointerList(good)),
                   "'refs' must be a list of reference objects, not an object of class intPtr")
})

test_that("a pointer list's length needs a reference that answers to RPointerList", {
  expect_identical(message_of(pointerListLength(addFinalizer(newInt()))),
                   "Looking for RPointerList, got intPtr")
  null_list <- fx("fx_create_ref", NA, "RPointerList", "RPointerList")
  expect_identical(message_of(.Call(Quorvel:::R_RPointerList_length, null_list)), row3)
  # length() has no record to read and gives 0, so that R's generic utilities work.
  expect_identical(length(null_list), 0L)
  expect_identical(message_of(pointerListLength(list())),
                   "'x' must be a reference object, not an object of type list")
})
