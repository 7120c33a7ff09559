# Hostile but legal input: objects that are code (a call or a symbol dressed as a reference
# object, read back from a file), references nested beyond the bound, and references that
# refer back to themselves. None may run code, hang or crash; each ends in the usual error or
# result.

row3 <- paste0("NULL value passed to R_getNativeReference. This may not be an error, but it ",
               "could be.\n      Have you loaded an object from a previous R session?")

# Code that records that it ran, in an option, so that it shows whatever environment it runs
# in (a copy read back from a file included).
hostile_ran <- function() getOption("quorvel.hostile.ran", 0)
hostile_code <- function() {
  options(quorvel.hostile.ran = getOption("quorvel.hostile.ran", 0) + 1)
  TRUE
}
environment(hostile_code) <- baseenv()

# Writes x to a file and reads it back, as a saved object reaches a session.
round_trip <- function(x) {
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(x, file)
  readRDS(file)
}

# A call of hostile_code with the S4 bit, slot "ref" (a pointer list's pointer, with its tag)
# and the class "RPointerList", read back from a file: a null address.
hostile_call <- local({
  cl <- as.call(list(hostile_code))
  attributes(cl) <- list(ref = pointerList(list())@ref,
                         class = structure("RPointerList", package = "Quorvel"))
  round_trip(asS4(cl))
})
# A symbol whose evaluation runs code: an active binding in the global environment, where the
# type test is evaluated.
makeActiveBinding("quorvelHostileSymbol", hostile_code, globalenv())
hostile_symbol <- round_trip(as.name("quorvelHostileSymbol"))
# A variable reference that wraps the call.
hostile_wrapper <- local({
  v <- new("VariableReference", ref = addFinalizer(newInt()))
  attr(v, "ref") <- hostile_call
  v
})
hostiles <- list("a call" = hostile_call, "a symbol" = hostile_symbol,
                 "a variable reference wrapping a call" = hostile_wrapper)

# Every entry point and exported function that takes an object, called with the object in
# that place and good values elsewhere (newInt(), newLongInt() and quorvelLinkFlags() take
# none). Each either raises or returns; what matters is that no code runs.
hostile_targets <- list(
  R_isNativeNull = function(x) .Call(Quorvel:::R_isNativeNull, x),
  R_isNilPointer = function(x) .Call(Quorvel:::R_isNilPointer, x),
  R_addressOfPointer = function(x) .Call(Quorvel:::R_addressOfPointer, x),
  R_typeNameOfPointer = function(x) .Call(Quorvel:::R_typeNameOfPointer, x),
  R_duplicateArray = function(x) .Call(Quorvel:::R_duplicateArray, x, 4),
  R_RCppReference_addFinalizer = function(x) .Call(Quorvel:::R_RCppReference_addFinalizer,
                                                    x, NULL),
  R_getDoublePtr_els = function(x) .Call(Quorvel:::R_getDoublePtr_els, x, 0L),
  R_getDoublePtr_setEls = function(x) .Call(Quorvel:::R_getDoublePtr_setEls, x, 0L, 1),
  R_listToRefArray = function(x) .Call(Quorvel:::R_listToRefArray, list(x)),
  R_RPointerList_length = function(x) .Call(Quorvel:::R_RPointerList_length, x),
  R_getDerivedClassMethods = function(x) .Call(Quorvel:::R_getDerivedClassMethods, x),
  R_isProtectedNativeObject = function(x) .Call(Quorvel:::R_isProtectedNativeObject, x),
  "R_getNativeReference (glue)" = function(x) fx("fx_hostile_resolve", x, "RPointerList"),
  "getVariableReference (glue)" = function(x) fx("fx_hostile_var_resolve", x, "int"),
  "R_isVariableReference (glue)" = function(x) fx("fx_hostile_is_varref", x),
  "IS_S4_INSTANCE (glue)" = function(x) fx("fx_hostile_is_s4", x, "RPointerList"),
  isNilPointer = isNilPointer,
  isNativeNull = isNativeNull,
  addressOf = addressOf,
  duplicateArray = function(x) duplicateArray(x, 4),
  addFinalizer = addFinalizer,
  doubleElements = function(x) doubleElements(x, 1),
  "doubleElements<-" = function(x) `doubleElements<-`(x, 1, 2),
  pointerList = function(x) pointerList(list(x)),
  pointerListLength = pointerListLength,
  derivedClassMethods = derivedClassMethods,
  isProtected = isProtected,
  length = function(x) length(x),
  show = function(x) utils::capture.output(show(x)),
  # str() warns, as R does for any object that lacks a slot of its class.
  str = function(x) suppressWarnings(utils::capture.output(utils::str(x))),
  lengths = function(x) lengths(list(x)),
  seq_along = function(x) seq_along(x)
)
# all.equal() is left out: on a call that lacks slot "classes" of its class, R's own deparsing
# fails and leaks its string buffer (valgrind: definitely lost, inside libR), whatever Quorvel
# does. test-pointer-list-ownership.R runs it on pointer lists.

for (target in names(hostile_targets)) {
  local({
    f <- hostile_targets[[target]]
    test_that(paste(target, "runs no code stored in an object"), {
      for (kind in names(hostiles)) {
        before <- hostile_ran()
        outcome <- tryCatch(list(value = f(hostiles[[kind]])), error = function(e) e)
        expect_identical(hostile_ran(), before, label = paste("runs of the code for", kind))
        # The usual outcome: a value, or an error other than one from the code.
        expect_true(inherits(outcome, "error") || identical(names(outcome), "value"),
                    label = kind)
      }
    })
  })
}

# The type test still answers for what the objects are: their value, as is() sees it.
test_that("the type tests on code give is()'s answer for the value", {
  cases <- list(
    list(x = hostile_call, fx = "fx_hostile_is_varref", args = list(), want = 0L),
    list(x = hostile_call, fx = "fx_hostile_is_s4", args = list("RPointerList"), want = 1L),
    list(x = hostile_call, fx = "fx_hostile_is_s4", args = list("intPtr"), want = 0L),
    list(x = hostile_symbol, fx = "fx_hostile_is_varref", args = list(), want = 0L),
    list(x = hostile_symbol, fx = "fx_hostile_is_s4", args = list("RPointerList"), want = 0L),
    list(x = quote(undefinedQuorvelVariable), fx = "fx_hostile_is_varref", args = list(),
         want = 0L)
  )
  for (case in cases) {
    # quote = TRUE: do.call would otherwise evaluate the code itself.
    expect_identical(do.call(fx, c(list(case$fx, case$x), case$args), quote = TRUE),
                     case$want)
  }
  expect_identical(hostile_ran(), 0)
})

test_that("the code objects end in the usual results and errors", {
  expect_true(isNilPointer(hostile_call))
  expect_identical(addressOf(hostile_call), "0x0")
  expect_identical(length(hostile_call), 0L)
  expect_error(pointerListLength(hostile_call), row3, fixed = TRUE)
  expect_error(duplicateArray(hostile_wrapper, 4), row3, fixed = TRUE)
  expect_error(isNilPointer(hostile_symbol),
               "'x' must be a reference object or an external pointer, not an object of type symbol",
               fixed = TRUE)
})
rm("quorvelHostileSymbol", envir = globalenv())

# Nesting: one bound, QUORVEL_MAX_NESTING in the header and .max_nesting in R.
test_that("the R side and the C side share one nesting bound", {
  expect_identical(fx("fx_hostile_max_nesting"), Quorvel:::.max_nesting)
})

nest <- function(x, levels) {
  for (i in seq_len(levels)) x <- new("VariableReference", ref = x)
  x
}
nested_cell <- addFinalizer(newInt())
bound <- Quorvel:::.max_nesting
deepest <- nest(nested_cell, bound)
too_deep <- nest(nested_cell, bound + 1L)
# An S4 environment whose slot "ref" is itself, and two that refer to each other.
self_env <- function() {
  e <- new.env()
  attributes(e) <- list(class = structure("VariableReference", package = "Quorvel"))
  attr(e, "ref") <- e
  asS4(e)
}
pair_env <- function() {
  a <- asS4(structure(new.env(), class = structure("VariableReference", package = "Quorvel")))
  b <- asS4(structure(new.env(), class = structure("VariableReference", package = "Quorvel")))
  attr(a, "ref") <- b
  attr(b, "ref") <- a
  a
}
too_deep_msg <- "variable references nested too deeply (more than 256 levels)"
cycle_msg <- "a variable reference refers back to itself"

# Every function that follows slot "ref", on the deepest nesting allowed (which works), one
# level more, and the self-referring references.
nesting_targets <- list(
  isNilPointer = list(f = isNilPointer, ok = function(v) isFALSE(v)),
  R_isNilPointer = list(f = function(x) .Call(Quorvel:::R_isNilPointer, x),
                        ok = function(v) isFALSE(v)),
  addressOf = list(f = addressOf, ok = function(v) identical(v, addressOf(nested_cell))),
  show = list(f = function(x) utils::capture.output(show(x)),
              ok = function(v) grepl("type intPtr", v[1], fixed = TRUE)),
  addFinalizer = list(f = function(x) addFinalizer(x, NULL), ok = function(v) is(v, "VariableReference")),
  R_RCppReference_addFinalizer = list(
    f = function(x) .Call(Quorvel:::R_RCppReference_addFinalizer, x, NULL),
    ok = function(v) is.null(v)),
  duplicateArray = list(f = function(x) addFinalizer(duplicateArray(x, 4)),
                        ok = function(v) typeof(v) == "externalptr"),
  R_duplicateArray = list(
    f = function(x) addFinalizer(.Call(Quorvel:::R_duplicateArray, x, 4)),
    ok = function(v) typeof(v) == "externalptr"),
  pointerList = list(f = function(x) pointerList(list(x), finalize = TRUE),
                     ok = function(v) identical(length(v), 1L)),
  "R_getNativeReference (glue)" = list(
    f = function(x) fx("fx_hostile_resolve", x, NULL),
    ok = function(v) identical(v, addressOf(nested_cell))),
  derivedClassMethods = list(f = derivedClassMethods, ok = NULL)
)

# Under GC torture, where each of the 256 is() calls of a deep resolution takes a collection
# per allocation (a deep resolution takes about 30 s), the R functions whose native path an
# entry point above already takes are left to the ordinary run, and only the glue's
# resolution goes 257 levels deep, through every is() call of the loop; the paths that call
# no is() and the cycles, which end at once, run everywhere.
tortured_twins <- c("duplicateArray", "addFinalizer", "isNilPointer")
tortured_deep <- c("R_isNilPointer", "R_RCppReference_addFinalizer", "addressOf", "show")

for (target in names(nesting_targets)) {
  local({
    t <- nesting_targets[[target]]
    test_that(paste(target, "follows", bound, "variable references and no more, and no cycle"), {
      skip_if(gctorture_on() && target %in% tortured_twins,
              "the same native path as its entry point, which runs under GC torture")
      if (!gctorture_on() || target %in% tortured_deep) {
        if (is.null(t$ok)) {
          expect_error(t$f(deepest), "'x' must be a reference to a C++ object with R methods",
                       fixed = TRUE)
        } else {
          expect_true(t$ok(t$f(deepest)))
        }
      }
      if (!gctorture_on() || target %in% c(tortured_deep, "R_getNativeReference (glue)")) {
        expect_error(t$f(too_deep), too_deep_msg, fixed = TRUE)
      }
      expect_error(t$f(self_env()), cycle_msg, fixed = TRUE)
      expect_error(t$f(pair_env()), cycle_msg, fixed = TRUE)
    })
  })
}

test_that("resolution against a type name gives the bound's message and builds its name", {
  skip_if(gctorture_on(), "the loop runs 257 levels deep under GC torture in the test above")
  # typeName + "Ref" once per level: the deepest nesting resolves against that many.
  inner <- fx("fx_create_ref", 0L, "intPtr", paste0("int", strrep("Ref", bound)))
  expect_true(is.character(fx("fx_hostile_resolve", nest(inner, bound), "int")))
  expect_error(fx("fx_hostile_resolve", nest(inner, bound + 1L), "int"), too_deep_msg,
               fixed = TRUE)
  expect_error(fx("fx_hostile_resolve", self_env(), "int"), cycle_msg, fixed = TRUE)
})
