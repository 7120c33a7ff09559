# Reference objects, variable references and their resolution, through the glue fixture.

row3 <- paste0("NULL value passed to R_getNativeReference. This may not be an error, but it ",
               "could be.\n      Have you loaded an object from a previous R session?")

# Classes that glue would define: one with slot "classes", one without, and the inner
# classes of variable references (named after their type names).
setClass("fooPtr", contains = "RNativeReference", where = globalenv())
setClass("NoClassesRef", representation(ref = "externalptr"), where = globalenv())
setClass("fooRef", contains = "RNativeReference", where = globalenv())
setClass("fooRefRef", contains = "RNativeReference", where = globalenv())

cell <- function(i) fx("fx_cell_address", i)
ref <- function(i, class = "fooPtr", type = "fooPtr") fx("fx_create_ref", i, class, type)
with_classes <- function(obj, classes) {
  obj@classes <- classes
  obj
}
resolve <- function(obj, type) fx("fx_resolve", obj, type)
var_of <- function(inner) {
  v <- new("VariableReference")
  v@ref <- inner
  v
}

test_that("a reference object carries the address in an external pointer tagged by type", {
  x <- ref(0L)
  expect_s4_class(x, "fooPtr")
  expect_identical(typeof(x@ref), "externalptr")
  expect_identical(addressOf(x), cell(0L))
  expect_identical(Quorvel:::ref_tag(x@ref), "fooPtr")
  expect_false(isNilPointer(x))
})

resolutions <- list(
  list("the tag names the type", ref(0L), "fooPtr", cell(0L)),
  list("the type is the second element of classes",
       with_classes(ref(0L, type = "doublePtr"), c("barPtr", "intPtr")), "intPtr", cell(0L)),
  list("a null type name accepts any tag", ref(1L, type = "doublePtr"), NULL, cell(1L)),
  list("an empty type name accepts any tag", ref(1L, type = "doublePtr"), "", cell(1L)),
  list("the tag matches without slot classes", ref(2L, "NoClassesRef", "zPtr"), "zPtr",
       cell(2L)),
  list("a null type name skips slot classes", ref(2L, "NoClassesRef", "zPtr"), NULL, cell(2L)),
  list("a variable reference resolves its inner object against T + Ref",
       var_of(ref(3L, "fooRef", "fooRef")), "foo", cell(3L)),
  list("a variable reference resolves through the inner object's classes",
       var_of(with_classes(ref(3L), "fooRef")), "foo", cell(3L))
)

for (case in resolutions) {
  local({
    case <- case
    test_that(paste("resolving:", case[[1]]), {
      expect_identical(resolve(case[[2]], case[[3]]), case[[4]])
    })
  })
}

failures <- list(
  list("a differing tag with empty classes", ref(0L, type = "doublePtr"), "intPtr",
       "Looking for intPtr, got doublePtr"),
  list("an untagged pointer", local({
    x <- ref(0L)
    x@ref <- fx("fx_extptr", 0L, NULL)
    x
  }), "intPtr", "Looking for intPtr, got NULL"),
  list("a tag that is not a symbol", local({
    x <- ref(0L)
    x@ref <- fx("fx_extptr", 0L, "text")
    x
  }), "intPtr", "Looking for intPtr, got <character>"),
  list("a null address", ref(NA), "fooPtr", row3),
  list("a null address with no type test", ref(NA), NULL, row3),
  list("a null address of the wrong type reports the type", ref(NA, type = "doublePtr"),
       "intPtr", "Looking for intPtr, got doublePtr"),
  list("a variable reference whose inner tag lacks Ref", var_of(ref(0L)), "fooPtr",
       "Looking for fooPtrRef, got fooPtr"),
  list("a variable reference against an empty type name", var_of(ref(0L)), "",
       "Looking for Ref, got fooPtr")
)

for (case in failures) {
  local({
    case <- case
    test_that(paste("resolving fails:", case[[1]]), {
      expect_error(resolve(case[[2]], case[[3]]), case[[4]], fixed = TRUE)
      expect_identical(tryCatch(resolve(case[[2]], case[[3]]), error = conditionMessage),
                       case[[4]])
    })
  })
}

test_that("an untagged pointer resolves when classes holds the type", {
  x <- ref(0L)
  x@ref <- fx("fx_extptr", 0L, NULL)
  x@classes <- "intPtr"
  expect_identical(resolve(x, "intPtr"), cell(0L))
})

test_that("a per-cent sign in a type name reaches the message unchanged", {
  expect_error(resolve(ref(0L), "%s%d%n"), "Looking for %s%d%n, got fooPtr", fixed = TRUE)
})

test_that("slot ref is fetched before anything else, with R's own slot error", {
  calls <- 0L
  assign("is", function(object, class2) {
    calls <<- calls + 1L
    methods::is(object, class2)
  }, envir = globalenv())
  on.exit(rm("is", envir = globalenv()))
  expect_error(resolve(structure(1, class = "plain"), "fooPtr"), 'no slot of name "ref"')
  expect_error(resolve(NULL, NULL), 'slot ("ref")', fixed = TRUE)
  expect_identical(calls, 0L)
})

test_that("slot ref that is not an external pointer is an error, not a crash", {
  setClass("BadRef", representation(ref = "character"), where = globalenv())
  expect_error(resolve(new("BadRef", ref = "x"), "fooPtr"),
               "slot \"ref\" of a reference object must be an external pointer, not an object of type character",
               fixed = TRUE)
  expect_error(.Call(Quorvel:::R_isNilPointer, new("BadRef", ref = "x")),
               "must be an external pointer")
  expect_error(isNilPointer(new("BadRef", ref = "x")),
               paste("'x' must be a reference object or an external pointer, not an object of",
                     "class BadRef whose slot \"ref\" holds an object of type character"),
               fixed = TRUE)
})

test_that("getVariableReference resolves against T + Ref, and once more per nesting", {
  expect_identical(fx("fx_resolve_var", ref(1L, "fooRef", "fooRef"), "foo"), cell(1L))
  nested <- var_of(ref(2L, "fooRefRef", "fooRefRef"))
  expect_identical(fx("fx_resolve_var", nested, "foo"), cell(2L))
  expect_error(fx("fx_resolve_var", ref(1L), "foo"), "Looking for fooRef, got fooPtr",
               fixed = TRUE)
})

test_that("type names too long for their Ref form raise instead of being cut", {
  long <- strrep("t", 253)
  expect_error(fx("fx_resolve_var", ref(1L), long), "type name too long", fixed = TRUE)
  expect_error(resolve(var_of(ref(0L)), strrep("t", 5000)), "type name too long",
               fixed = TRUE)
  # 252 characters still fit in the 256 bytes.
  expect_error(fx("fx_resolve_var", ref(1L), strrep("t", 252)),
               paste0("Looking for ", strrep("t", 252), "Ref, got fooPtr"), fixed = TRUE)
})

test_that("a variable reference with a null type name resolves its inner object untested", {
  expect_identical(resolve(var_of(ref(3L, type = "anything")), NULL), cell(3L))
})

test_that("R_make_var_reference wraps an inner object of the type's own class", {
  v <- fx("fx_make_var_ref", 1L, "fooRef")
  expect_s4_class(v, "VariableReference")
  expect_s4_class(v@ref, "fooRef")
  expect_identical(Quorvel:::ref_tag(v@ref@ref), "fooRef")
  expect_identical(resolve(v, "foo"), cell(1L))
  expect_identical(addressOf(v), cell(1L))
  expect_false(isNilPointer(v))
  expect_true(isNilPointer(fx("fx_make_var_ref", NA, "fooRef")))
})

test_that("R_make_var_reference writes one stderr line per call, before the inner object", {
  res <- run_child(c(
    "setClass('fooPtr', contains = 'RNativeReference')",
    "for (i in 1:2) fx('fx_make_var_ref', 0L, 'fooPtr')",
    "cat('between\\n', file = stderr())",
    "r <- try(fx('fx_make_var_ref', NA, 'NoSuchClass'), silent = TRUE)",
    "cat(inherits(r, 'try-error'), '\\n')"
  ))
  expect_identical(res$status, 0L)
  lines <- grep("^variable reference|^between", res$stderr, value = TRUE)
  expect_length(lines, 4)
  expect_match(lines[1:2], "^variable reference 0x[0-9a-f]+$")
  expect_identical(lines[1], lines[2])
  expect_identical(lines[3], "between")
  expect_identical(lines[4], "variable reference (nil)")
  expect_identical(trimws(res$stdout), "TRUE")
})

test_that("a class that R's lookup gives as NULL raises Can't find class", {
  res <- run_child(c(
    "ns <- asNamespace('methods')",
    "lookup <- get('getClass', ns)",
    "unlockBinding('getClass', ns)",
    "assign('getClass', envir = ns, function(Class, ...)",
    "       if (identical(Class, 'Missing%sClass')) NULL else lookup(Class, ...))",
    "cat(tryCatch(fx('fx_create_ref', 0L, 'Missing%sClass', 'fooPtr'),",
    "             error = conditionMessage))"
  ))
  expect_identical(res$stdout, "Can't find class Missing%sClass")
})

test_that("an undefined class fails in R's own lookup", {
  expect_error(ref(0L, "NoSuchClass"), "not a defined class")
})

test_that("a null address makes a well-formed reference that fails at resolution", {
  x <- ref(NA)
  expect_s4_class(x, "fooPtr")
  expect_true(isNilPointer(x))
  expect_identical(isNilPointer(x), isNilPointer(x@ref))
  expect_identical(isNilPointer(ref(0L)), isNilPointer(ref(0L)@ref))
  expect_true(isNativeNull(x@ref))
  expect_identical(addressOf(x), "0x0")
  expect_error(resolve(x, "fooPtr"), row3, fixed = TRUE)
})

test_that("the null tests reject what holds no external pointer", {
  for (bad in list(NULL, 1, "a", list(), sum)) {
    expect_error(.Call(Quorvel:::R_isNativeNull, bad), "must be an external pointer")
    # Slot "ref" is fetched from anything that is not an external pointer: R's slot error.
    expect_error(.Call(Quorvel:::R_isNilPointer, bad),
                 sprintf('cannot get a slot ("ref") from an object of type "%s"', typeof(bad)),
                 fixed = TRUE)
    expect_error(.Call(Quorvel:::R_addressOfPointer, bad), "must be an external pointer")
  }
  expect_error(isNativeNull(ref(0L)), "'ptr' must be an external pointer")
  expect_error(addressOf(1), "'x' must be a reference object or an external pointer")
})

test_that("the is tests call the is found from the global environment", {
  calls <- character()
  assign("is", function(object, class2) {
    calls <<- c(calls, class2)
    methods::is(object, class2)
  }, envir = globalenv())
  on.exit(rm("is", envir = globalenv()))
  v <- var_of(ref(0L, "fooRef", "fooRef"))
  expect_identical(fx("fx_is_var_ref", v), 1L)
  expect_identical(fx("fx_is_var_ref", ref(0L)), 0L)
  # No S4 pre-test: a plain value goes to is as well.
  expect_identical(fx("fx_is_var_ref", 1:3), 0L)
  expect_identical(calls, rep("VariableReference", 3))
  calls <- character()
  expect_identical(fx("fx_is_s4_instance", 2.5, "numeric"), 0L)
  expect_identical(calls, character())
  expect_identical(fx("fx_is_s4_instance", ref(0L), "RNativeReference"), 1L)
  expect_identical(fx("fx_is_s4_instance", ref(0L), "VariableReference"), 0L)
  expect_identical(calls, c("RNativeReference", "VariableReference"))
  # One is call per resolution, and one more per variable reference followed.
  calls <- character()
  resolve(v, "foo")
  expect_identical(calls, rep("VariableReference", 2))
})

test_that("an is defined in the global environment decides the answer", {
  assign("is", function(object, class2) TRUE, envir = globalenv())
  on.exit(rm("is", envir = globalenv()))
  expect_identical(fx("fx_is_var_ref", 1), 1L)
  assign("is", function(object, class2) NA, envir = globalenv())
  expect_identical(fx("fx_is_var_ref", 1), 0L)
})

test_that("reference objects print their class, tag and address", {
  expect_output(show(ref(0L)), paste0("<fooPtr reference> type fooPtr, address ", cell(0L)),
                fixed = TRUE)
  expect_output(show(ref(NA)), "saved R session")
})

test_that("a reference restored from a saved session has a null address", {
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(ref(0L), file)
  x <- readRDS(file)
  expect_true(isNilPointer(x))
  expect_error(resolve(x, "fooPtr"), row3, fixed = TRUE)
})
