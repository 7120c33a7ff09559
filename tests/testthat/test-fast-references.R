# Fast references, through the glue fixture: fast resolution gives what R_getNativeReference
# gives, address for address and message for message; classes found in a package's namespace;
# references made from a held class are the objects that R_createNativeReference makes.

fast_row3 <- paste0("NULL value passed to R_getNativeReference. This may not be an error, but ",
                    "it could be.\n      Have you loaded an object from a previous R session?")

# Quorvel.h's QUORVEL_MAX_NESTING.
QUORVEL_MAX_NESTING <- 256L

setClass("fastPtr", contains = "RNativeReference", where = globalenv())
setClass("fastMidPtr", contains = "fastPtr", where = globalenv())
setClass("fastLeafPtr", contains = "fastMidPtr", where = globalenv())
setClass("fastPtrRef", contains = "RNativeReference", where = globalenv())
setClass("fastPtrRefRef", contains = "RNativeReference", where = globalenv())
setClass("fastNoClasses", representation(ref = "externalptr"), where = globalenv())
setClass("fastCharRef", representation(ref = "character"), where = globalenv())
setClass("fastOther", representation(x = "numeric"), where = globalenv())
setClassUnion("fastUnion", c("fastLeafPtr", "fastNoClasses"), where = globalenv())
setClass("fastViaUnion", representation(ref = "externalptr", classes = "character"),
         where = globalenv())
setIs("fastViaUnion", "fastUnion", where = globalenv())

fast_cell <- function(i) fx("fx_fast_cell_address", i)
fast_ref <- function(i, class = "fastPtr", type = class) fx("fx_create_by_name", i, class, type)
fast_classes <- function(obj, classes) {
  obj@classes <- classes
  obj
}
fast_var <- function(inner) {
  v <- new("VariableReference")
  v@ref <- inner
  v
}
fast_retagged <- function(obj, tag) {
  obj@ref <- fx("fx_fast_extptr", 0L, tag)
  obj
}
fast_tagged_ptr <- function(i, type) fast_ref(i, type = type)@ref

# What one resolution gives: the address, or the error message.
fast_outcome <- function(entry, object, type) {
  tryCatch(list(address = fx(entry, object, type)),
           error = function(e) list(error = conditionMessage(e)))
}

# Each row: what the object is, a function that makes it (called when its test runs, in table
# order, so that classes defined in a row come after the first fast calls), the type name
# asked, and what both functions must give for it: an address, or an error message.
differential <- list(
  list("a plain reference", function() fast_ref(0L), "fastPtr", fast_cell(0L)),
  list("a subclass two levels deep, by its own tag",
       function() fast_ref(1L, "fastLeafPtr"), "fastLeafPtr", fast_cell(1L)),
  list("a subclass two levels deep, as its base type through classes",
       function() fast_classes(fast_ref(1L, "fastLeafPtr"), c("fastMidPtr", "fastPtr")),
       "fastPtr", fast_cell(1L)),
  list("a subclass two levels deep, as its base type without classes",
       function() fast_ref(1L, "fastLeafPtr"), "fastPtr", "Looking for fastPtr, got fastLeafPtr"),
  list("a classes match in second place",
       function() fast_classes(fast_ref(2L, type = "doublePtr"), c("barPtr", "intPtr")), "intPtr",
       fast_cell(2L)),
  list("classes without a match",
       function() fast_classes(fast_ref(2L, type = "doublePtr"), "barPtr"),
       "intPtr", "Looking for intPtr, got doublePtr"),
  list("a wrong tag", function() fast_ref(0L, type = "doublePtr"), "intPtr",
       "Looking for intPtr, got doublePtr"),
  list("an untagged pointer", function() fast_retagged(fast_ref(0L), NULL), "intPtr",
       "Looking for intPtr, got NULL"),
  list("an untagged pointer with the type in classes",
       function() fast_classes(fast_retagged(fast_ref(0L), NULL), "intPtr"), "intPtr",
       fast_cell(0L)),
  list("a tag that is not a symbol", function() fast_retagged(fast_ref(0L), "intPtr"), "intPtr",
       "Looking for intPtr, got <character>"),
  list("a tag match on a class without slot classes",
       function() fast_ref(2L, "fastNoClasses", "zPtr"), "zPtr", fast_cell(2L)),
  list("a tag mismatch on a class without slot classes",
       function() fast_ref(2L, "fastNoClasses", "zPtr"), "qPtr",
       "no slot of name \"classes\" for this object of class \"fastNoClasses\""),
  list("a null address", function() fast_ref(NA), "fastPtr", fast_row3),
  list("a null address with a null type name", function() fast_ref(NA), NULL, fast_row3),
  list("a null address of the wrong type", function() fast_ref(NA, type = "doublePtr"), "intPtr",
       "Looking for intPtr, got doublePtr"),
  list("a null type name on a wrong tag", function() fast_ref(3L, type = "doublePtr"), NULL,
       fast_cell(3L)),
  list("an empty type name on a wrong tag", function() fast_ref(3L, type = "doublePtr"), "",
       fast_cell(3L)),
  list("a variable reference", function() fast_var(fast_ref(3L, "fastPtrRef")), "fastPtr",
       fast_cell(3L)),
  list("variable references nested",
       function() fast_var(fast_var(fast_ref(3L, "fastPtrRefRef"))), "fastPtr", fast_cell(3L)),
  list("a variable reference whose inner tag lacks Ref", function() fast_var(fast_ref(0L)),
       "fastPtr", "Looking for fastPtrRef, got fastPtr"),
  list("a variable reference against an empty type name", function() fast_var(fast_ref(0L)), "",
       "Looking for Ref, got fastPtr"),
  list("a variable reference against a null type name", function() fast_var(fast_ref(0L)), NULL,
       fast_cell(0L)),
  list("a variable reference to a null address", function() fast_var(fast_ref(NA, "fastPtrRef")),
       "fastPtr", fast_row3),
  list("a variable reference that refers back to itself", function() {
    e <- new.env()
    attributes(e) <- list(class = structure("VariableReference", package = "Quorvel"))
    attr(e, "ref") <- e
    asS4(e)
  }, "fastPtr", "a variable reference refers back to itself"),
  list("variable references nested one level too deep", function() {
    x <- fast_ref(0L)
    for (i in seq_len(QUORVEL_MAX_NESTING + 1L)) x <- fast_var(x)
    x
  }, NULL, "variable references nested too deeply (more than 256 levels)"),
  list("an unrelated S4 object", function() new("fastOther", x = 1), "fastPtr",
       "no slot of name \"ref\" for this object of class \"fastOther\""),
  list("an S4 object whose slot ref is not an external pointer",
       function() new("fastCharRef", ref = "x"), "fastPtr",
       paste("slot \"ref\" of a reference object must be an external pointer, not an object",
             "of type character")),
  list("a number", function() 1, "fastPtr",
       "cannot get a slot (\"ref\") from an object of type \"double\""),
  list("R NULL", function() NULL, NULL,
       "cannot get a slot (\"ref\") from an object of type \"NULL\""),
  list("a bare external pointer", function() fast_ref(0L)@ref, "fastPtr",
       "cannot get a slot (\"ref\") from an object of type \"externalptr\""),
  list("an S3 object with an attribute ref",
       function() structure(list(), class = "fastS3", ref = fast_tagged_ptr(2L, "fastPtr")),
       "fastPtr", fast_cell(2L)),
  list("a member of a class union", function() fast_ref(1L, "fastLeafPtr"), "fastLeafPtr",
       fast_cell(1L)),
  list("a class that joins a union through setIs", function() fast_ref(0L, "fastViaUnion"),
       "fastViaUnion", fast_cell(0L)),
  list("a variable reference to a union member",
       function() fast_var(fast_ref(1L, "fastLeafPtr", "fastLeafPtrRef")), "fastLeafPtr",
       fast_cell(1L)),
  list("a class defined after the first call", function() {
    setClass("fastLatePtr", contains = "fastMidPtr", where = globalenv())
    fast_ref(2L, "fastLatePtr")
  }, "fastLatePtr", fast_cell(2L)),
  list("a class redefined between calls", function() {
    setClass("fastRedefPtr", contains = "RNativeReference", where = globalenv())
    x <- fast_ref(3L, "fastRedefPtr")
    fx("fx_fast_resolve", x, "fastRedefPtr")
    fx("fx_resolve", x, "fastRedefPtr")
    setClass("fastRedefPtr", representation(extra = "numeric"), contains = "fastLeafPtr",
             where = globalenv())
    x
  }, "fastRedefPtr", fast_cell(3L)),
  list("an object made after its class was redefined", function() {
    setClass("fastRedefPtr", representation(extra = "character"), contains = "fastPtr",
             where = globalenv())
    fast_classes(fast_ref(1L, "fastRedefPtr", "otherPtr"), "fastRedefPtr")
  }, "fastRedefPtr", fast_cell(1L)),
  list("a conditional setIs relation that does not hold", function() {
    setClass("fastCondPtr", contains = "RNativeReference", where = globalenv())
    setIs("fastCondPtr", "VariableReference", test = function(object) FALSE,
          coerce = function(from) new("VariableReference"), replace = function(from, value) from,
          where = globalenv())
    fast_ref(0L, "fastCondPtr")
  }, "fastCondPtr", fast_cell(0L)),
  list("a per-cent sign in the type name", function() fast_ref(0L), "%s%d%n",
       "Looking for %s%d%n, got fastPtr"),
  # R's symbols hold at most 10000 bytes: a longer name asked of a mismatched tag fails in
  # Rf_install, even when slot "classes" holds it.
  list("a type name as long as a symbol may be, held in classes",
       function() fast_classes(fast_ref(1L, type = "doublePtr"), strrep("t", 10000)),
       strrep("t", 10000), fast_cell(1L)),
  list("a type name longer than any symbol, held in classes",
       function() fast_classes(fast_ref(1L, type = "doublePtr"), strrep("t", 10001)),
       strrep("t", 10001), "variable names are limited to 10000 bytes")
)

for (row in differential) {
  local({
    row <- row
    test_that(paste("fast and prescribed resolution agree:", row[[1]]), {
      object <- row[[2]]()
      fast <- fast_outcome("fx_fast_resolve", object, row[[3]])
      prescribed <- fast_outcome("fx_resolve", object, row[[3]])
      expect_identical(fast, prescribed)
      want <- if (startsWith(row[[4]], "0x")) list(address = row[[4]]) else list(error = row[[4]])
      expect_identical(fast, want)
      # Asked for another type, or for none, the two still agree.
      for (type in list(NULL, "", "fastWrongPtr")) {
        expect_identical(fast_outcome("fx_fast_resolve", object, type),
                         fast_outcome("fx_resolve", object, type))
      }
    })
  })
}

test_that("a tag match evaluates no R code; anything else takes the full path", {
  calls <- 0L
  assign("is", function(object, class2) {
    calls <<- calls + 1L
    methods::is(object, class2)
  }, envir = globalenv())
  on.exit(rm("is", envir = globalenv()))
  x <- fast_ref(0L)
  expect_identical(fx("fx_fast_resolve", x, "fastPtr"), fast_cell(0L))
  expect_identical(fx("fx_fast_resolve", fast_classes(fast_ref(0L, type = "dPtr"), "fastPtr"),
                      "fastPtr"), fast_cell(0L))
  expect_identical(calls, 0L)
  expect_identical(fx("fx_resolve", x, "fastPtr"), fast_cell(0L))
  expect_identical(calls, 1L)
  # A mismatch goes through the full path, is included.
  expect_error(fx("fx_fast_resolve", x, "intPtr"), "Looking for intPtr, got fastPtr",
               fixed = TRUE)
  expect_identical(calls, 2L)
  fx("fx_fast_resolve", fast_var(fast_ref(1L, "fastPtrRef")), "fastPtr")
  expect_identical(calls, 4L)
})

# Where the two may differ, as Quorvel.h says: each case that `is` decides against R's class
# tables for an object whose slot "ref" holds an external pointer.
# The full path then follows slot "ref" as a variable reference and fails on the pointer.
fast_no_slot <- "cannot get a slot (\"ref\") from an object of type \"externalptr\""

test_that("the documented differences: a global is, a conditional setIs, a forced slot", {
  x <- fast_ref(0L)
  assign("is", function(object, class2) TRUE, envir = globalenv())
  global_is <- list(fx("fx_fast_resolve", x, "fastPtr"),
                    fast_outcome("fx_resolve", x, "fastPtr")$error)
  rm("is", envir = globalenv())
  expect_identical(global_is[[1]], fast_cell(0L))
  expect_identical(global_is[[2]], fast_no_slot)

  setClass("fastCondVarPtr", contains = "RNativeReference", where = globalenv())
  setIs("fastCondVarPtr", "VariableReference", test = function(object) TRUE,
        coerce = function(from) new("VariableReference"), replace = function(from, value) from,
        where = globalenv())
  y <- fast_ref(1L, "fastCondVarPtr")
  expect_identical(fx("fx_fast_resolve", y, "fastCondVarPtr"), fast_cell(1L))
  expect_identical(fast_outcome("fx_resolve", y, "fastCondVarPtr")$error, fast_no_slot)

  v <- new("VariableReference")
  attr(v, "ref") <- fast_tagged_ptr(2L, "fastPtr")
  expect_identical(fx("fx_fast_resolve", v, "fastPtr"), fast_cell(2L))
  expect_identical(fast_outcome("fx_resolve", v, "fastPtr")$error, fast_no_slot)
})

test_that("R_findPackageClass finds the class a namespace defines, lazy-loaded or not", {
  expect_identical(fx("fx_find_class", "fastPtr", ".GlobalEnv"), getClass("fastPtr"))
  expect_identical(fx("fx_find_class", "intPtr", "Quorvel"), getClass("intPtr"))
  # The namespace's own binding: subclasses defined elsewhere later (this file's setIs) are
  # recorded in R's class cache only, which changes no object made from it.
  def <- fx("fx_find_class", "VariableReference", "Quorvel")
  expect_identical(def@package, "Quorvel")
  expect_identical(def@prototype, getClass("VariableReference")@prototype)
  # A class defined after an unsuccessful lookup is found at the next one.
  expect_error(fx("fx_find_class", "fastLaterPtr", ".GlobalEnv"), "Can't find class fastLaterPtr",
               fixed = TRUE)
  setClass("fastLaterPtr", contains = "fastPtr", where = globalenv())
  expect_identical(fx("fx_find_class", "fastLaterPtr", ".GlobalEnv"), getClass("fastLaterPtr"))
})

find_errors <- list(
  list("a class the namespace does not define", "fastPtr", "Quorvel", "Can't find class fastPtr"),
  list("a class of another namespace", "intPtr", ".GlobalEnv", "Can't find class intPtr"),
  list("a binding that is no class", "fastFake", ".GlobalEnv", "Can't find class fastFake"),
  list("a per-cent sign in the name", "%s%n", ".GlobalEnv", "Can't find class %s%n"),
  list("an empty name", "", "Quorvel", "Can't find class "),
  list("a null class name", NULL, "Quorvel", "the class name is a null pointer"),
  list("a null package name", "intPtr", NULL, "the package name is a null pointer")
)
assign(".__C__fastFake", 1, envir = globalenv())

for (row in find_errors) {
  local({
    row <- row
    test_that(paste("R_findPackageClass raises for", row[[1]]), {
      expect_identical(tryCatch(fx("fx_find_class", row[[2]], row[[3]]), error = conditionMessage),
                       row[[4]])
    })
  })
}
rm(".__C__fastFake", envir = globalenv())

test_that("R_findPackageClass reports a name longer than any symbol as not found", {
  expect_error(fx("fx_find_class", strrep("c", 20000), "Quorvel"),
               paste0("Can't find class ", strrep("c", 100)), fixed = TRUE)
})

test_that("R_findPackageClass passes R's error for an unknown package through", {
  expect_error(fx("fx_find_class", "intPtr", "noSuchQuorvelPackage"),
               "there is no package called")
})

# Classes whose slots have defaults of several kinds (a NULL default among them), a subclass
# that adds a slot and overrides a default, slots with the names of R's special attributes,
# and a class with a data part: the fast creation shares the prototype's values where it can
# and leaves the others to R's own instance creation, with the same objects either way.
setClass("fastExtraPtr", representation(n = "numeric", label = "character", items = "list",
                                        none = "ANY", f = "function"),
         prototype(n = c(1, 2, 3), label = "first", items = list(a = 1, b = "z"), none = NULL,
                   f = function(x) x + 1),
         contains = "fastPtr", where = globalenv())
setClass("fastExtraLeafPtr", representation(extra = "integer"),
         prototype(extra = 7L, label = "leaf"), contains = "fastExtraPtr", where = globalenv())
setClass("fastNamesPtr", representation(names = "character", dim = "integer"),
         prototype(names = "a"), contains = "fastPtr", where = globalenv())
setClass("fastDataPtr", contains = c("fastPtr", "numeric"), prototype = prototype(2.5),
         where = globalenv())

# The two ways of making a reference from a class that glue holds: from the definition, and
# from the definition prepared once. Each takes a cell, a class definition and a type name.
makers <- list(
  "from a class" = function(i, def, type) fx("fx_create_from_class", i, def, type),
  "from a prepared class" = function(i, def, type) {
    fx("fx_create_from_prepared", i, fx("fx_prepare_class", def), type)
  }
)
array_makers <- list(
  "from a class" = function(i, def, type, dims) {
    fx("fx_create_array_from_class", i, def, type, dims)
  },
  "from a prepared class" = function(i, def, type, dims) {
    fx("fx_create_array_from_prepared", i, fx("fx_prepare_class", def), type, dims)
  }
)

# References made by name and from the class that R_findPackageClass gives: one row per class,
# package, type name and cell.
creations <- list(
  list("fastPtr", ".GlobalEnv", "fastPtr", 0L),
  list("fastLeafPtr", ".GlobalEnv", "otherPtr", 1L),
  list("fastNoClasses", ".GlobalEnv", "zPtr", 2L),
  list("intPtr", "Quorvel", "intPtr", 3L),
  list("fastPtr", ".GlobalEnv", "fastPtr", NA),
  list("fastExtraPtr", ".GlobalEnv", "fastExtraPtr", 0L),
  list("fastExtraLeafPtr", ".GlobalEnv", "fastExtraPtr", 1L),
  list("fastNamesPtr", ".GlobalEnv", "fastNamesPtr", 2L),
  list("fastDataPtr", ".GlobalEnv", "fastDataPtr", 3L)
)

for (how in names(makers)) {
  for (row in creations) {
    local({
      row <- row
      make <- makers[[how]]
      test_that(sprintf("creation %s makes the object made by name: %s, cell %s", how,
                        row[[1]], row[[4]]), {
        def <- fx("fx_find_class", row[[1]], row[[2]])
        made <- make(row[[4]], def, row[[3]])
        by_name <- fx("fx_create_by_name", row[[4]], row[[1]], row[[3]])
        expect_identical(made, by_name)
        expect_identical(names(attributes(made)), names(attributes(by_name)))
        expect_true(isS4(made))
        expect_identical(Quorvel:::ref_tag(made@ref), row[[3]])
        expect_identical(addressOf(made), if (is.na(row[[4]])) "0x0" else fast_cell(row[[4]]))
        expect_identical(fast_outcome("fx_fast_resolve", made, row[[3]]),
                         fast_outcome("fx_resolve", by_name, row[[3]]))
      })
    })
  }

  local({
    make <- makers[[how]]
    make_array <- array_makers[[how]]

    test_that(paste("objects made", how, "share no changes with each other or the class"), {
      def <- fx("fx_find_class", "fastExtraLeafPtr", ".GlobalEnv")
      first <- make(0L, def, "fastExtraPtr")
      expect_identical(first@n, c(1, 2, 3))
      expect_identical(first@label, "leaf")
      expect_identical(first@extra, 7L)
      expect_null(first@none)
      expect_identical(first@f(1), 2)
      first@n[2] <- 20
      first@items$a <- "changed"
      attr(first, "label") <- "changed in place"
      second <- make(1L, def, "fastExtraPtr")
      expect_identical(second@n, c(1, 2, 3))
      expect_identical(second@items, list(a = 1, b = "z"))
      expect_identical(second@label, "leaf")
      expect_identical(def@prototype@n, c(1, 2, 3))
      expect_identical(validObject(second), invisible(TRUE))
      expect_identical(second, new("fastExtraLeafPtr", ref = second@ref))
    })

    test_that(paste("a class with a data part is made", how, "with its data and slots"), {
      def <- fx("fx_find_class", "fastDataPtr", ".GlobalEnv")
      made <- make(2L, def, "fastDataPtr")
      expect_identical(made@.Data, 2.5)
      expect_identical(addressOf(made), fast_cell(2L))
      expect_true(is(made, "numeric"))
    })

    test_that(paste("an array reference", how, "is the one made by name"), {
      setClass("fastMatrix", contains = "RArrayReference", where = globalenv())
      def <- fx("fx_find_class", "fastMatrix", ".GlobalEnv")
      for (dims in list(c(3L, 4L), 5L, integer())) {
        made <- make_array(1L, def, "intPtr", dims)
        by_name <- fx("fx_create_array_by_name", 1L, "fastMatrix", "intPtr", dims)
        expect_identical(made, by_name)
        expect_identical(names(attributes(made)), names(attributes(by_name)))
        expect_identical(made@length, dims)
        expect_identical(made@elementSize, 4L)
        expect_identical(Quorvel:::ref_tag(made@ref), "intPtr")
      }
      expect_error(make_array(1L, def, "intPtr", NULL),
                   "the dimensions are a null pointer, with ndims 1", fixed = TRUE)
    })

    test_that(paste("a virtual class raises R's own error", how, "as by name"), {
      by_name <- tryCatch(fx("fx_create_by_name", 0L, "RNativeReference", "fastPtr"),
                          error = conditionMessage)
      expect_match(by_name, "virtual class")
      expect_identical(tryCatch(make(0L, getClass("RNativeReference"), "fastPtr"),
                                error = conditionMessage), by_name)
    })
  })
}

create_errors <- list(
  list("R NULL", NULL, "fastPtr",
       "the class definition must be an S4 class representation, not an object of type NULL"),
  list("a number", 1, "fastPtr",
       "the class definition must be an S4 class representation, not an object of type double"),
  list("a class name", "fastPtr", "fastPtr",
       "the class definition must be an S4 class representation, not an object of type character"),
  list("a reference object", fast_ref(0L), "fastPtr",
       "no slot of name \"virtual\" for this object of class \"fastPtr\""),
  list("a null type name", getClass("fastPtr"), NULL,
       "the type name of a reference is a null pointer")
)

for (row in create_errors) {
  local({
    row <- row
    test_that(paste("creation from a class raises for", row[[1]]), {
      expect_identical(tryCatch(fx("fx_create_from_class", 0L, row[[2]], row[[3]]),
                                error = conditionMessage), row[[4]])
      expect_identical(tryCatch(fx("fx_create_array_from_class", 0L, row[[2]], row[[3]], 2L),
                                error = conditionMessage), row[[4]])
      # The class definition is checked when it is prepared; the type name when it is used.
      expect_identical(tryCatch(makers[["from a prepared class"]](0L, row[[2]], row[[3]]),
                                error = conditionMessage), row[[4]])
    })
  })
}

# What only a prepared class can be given in its place: anything that R_prepareReferenceClass
# did not make in this session.
not_prepared <- paste("the prepared class must come from R_prepareReferenceClass in this",
                      "session, not be an object of type")
prepared_errors <- list(
  list("R NULL", NULL, paste(not_prepared, "NULL")),
  list("a class definition", getClass("fastPtr"), paste(not_prepared, "S4")),
  list("another external pointer", fx("fx_fast_extptr", 0L, as.name("RPreparedClass")),
       paste(not_prepared, "externalptr")),
  list("a prepared class read back from a saved session",
       unserialize(serialize(fx("fx_prepare_class", getClass("fastPtr")), NULL)),
       paste(not_prepared, "externalptr"))
)

for (row in prepared_errors) {
  local({
    row <- row
    test_that(paste("creation from a prepared class raises for", row[[1]]), {
      expect_identical(tryCatch(fx("fx_create_from_prepared", 0L, row[[2]], "fastPtr"),
                                error = conditionMessage), row[[3]])
      expect_identical(tryCatch(fx("fx_create_array_from_prepared", 0L, row[[2]], "fastPtr", 2L),
                                error = conditionMessage), row[[3]])
    })
  })
}

test_that("a prepared class makes objects of each type name asked for, one after another", {
  prep <- fx("fx_prepare_class", getClass("fastLeafPtr"))
  outcome <- function(expr) tryCatch(expr, error = conditionMessage)
  # "" is no symbol: both raise R's own error for it.
  for (type in c("fastLeafPtr", "fastLeafPtr", "otherPtr", "fastLeafPtr", "", "otherPtr")) {
    made <- outcome(fx("fx_create_from_prepared", 1L, prep, type))
    expect_identical(made, outcome(fx("fx_create_by_name", 1L, "fastLeafPtr", type)))
  }
})

test_that("a prepared class is a snapshot of its definition, as a held one is", {
  setClass("fastPreparedPtr", representation(origin = "character"), prototype(origin = "first"),
           contains = "fastPtr", where = globalenv())
  prep <- fx("fx_prepare_class", getClass("fastPreparedPtr"))
  setClass("fastPreparedPtr", representation(origin = "character"),
           prototype(origin = "second"), contains = "fastPtr", where = globalenv())
  expect_identical(fx("fx_create_from_prepared", 0L, prep, "fastPreparedPtr")@origin, "first")
  expect_identical(fx("fx_create_by_name", 0L, "fastPreparedPtr", "fastPreparedPtr")@origin,
                   "second")
  removeClass("fastPreparedPtr", where = globalenv())
})

test_that("a held class is looked up once and stays a snapshot of its definition", {
  on.exit(fx("fx_release_held"))
  setClass("fastHeldPtr", representation(origin = "character"), prototype(origin = "first"),
           contains = "fastPtr", where = globalenv())
  a <- fx("fx_create_from_held", 0L, "fastHeldPtr", ".GlobalEnv", "fastHeldPtr")
  setClass("fastHeldPtr", representation(origin = "character"), prototype(origin = "second"),
           contains = "fastPtr", where = globalenv())
  removeClass("fastHeldPtr", where = globalenv())
  # The class is gone: by name it cannot be made, from the held definition it still is.
  b <- fx("fx_create_from_held", 1L, "fastHeldPtr", ".GlobalEnv", "fastHeldPtr")
  expect_identical(c(a@origin, b@origin), c("first", "first"))
  expect_identical(fx("fx_fast_resolve", b, "fastHeldPtr"), fast_cell(1L))
  expect_error(fx("fx_create_by_name", 1L, "fastHeldPtr", "fastHeldPtr"))
})

# Two binding packages that each define a class "qvPoint", built as R-only packages into a
# temporary library: each finds and makes its own.
fast_two_packages <- function(lib) {
  src <- file.path(tempdir(), "quorvel-fast-pkgs")
  for (pkg in c("qvFastA", "qvFastB")) {
    dir <- file.path(src, pkg)
    dir.create(file.path(dir, "R"), recursive = TRUE, showWarnings = FALSE)
    writeLines(c(paste("Package:", pkg), "Version: 0.1", "Title: Quorvel test binding",
                 "Description: Defines a class qvPoint.", "License: MIT",
                 "Authors@R: person('A', 'B', email = 'a@b.c', role = c('aut', 'cre'))",
                 "Imports: methods, Quorvel"), file.path(dir, "DESCRIPTION"))
    writeLines(c("import(methods)", "importClassesFrom(Quorvel, RNativeReference)",
                 "exportClasses(qvPoint)"), file.path(dir, "NAMESPACE"))
    writeLines(sprintf(paste0("setClass('qvPoint', representation(origin = 'character'), ",
                              "prototype(origin = '%s'), contains = 'RNativeReference')"), pkg),
               file.path(dir, "R", "classes.R"))
  }
  out <- suppressWarnings(system2(r_cmd(), c("CMD", "INSTALL", "--no-test-load", "-l",
                                             shQuote(lib), shQuote(file.path(src, "qvFastA")),
                                             shQuote(file.path(src, "qvFastB"))),
                                  stdout = TRUE, stderr = TRUE))
  if (!is.null(attr(out, "status"))) stop(paste(out, collapse = "\n"))
}

test_that("two packages that define a class of the same name each get their own", {
  lib <- file.path(tempdir(), "quorvel-fast-lib")
  dir.create(lib, showWarnings = FALSE)
  fast_two_packages(lib)
  # Loaded by a variable, so that R CMD check does not take them for dependencies.
  pkgs <- c("qvFastA", "qvFastB")
  for (pkg in pkgs) loadNamespace(pkg, lib.loc = lib)
  on.exit(for (pkg in pkgs) unloadNamespace(pkg))
  defs <- lapply(pkgs, function(pkg) fx("fx_find_class", "qvPoint", pkg))
  expect_identical(vapply(defs, function(d) d@package, ""), c("qvFastA", "qvFastB"))
  made <- lapply(defs, function(d) fx("fx_create_from_class", 0L, d, "qvPoint"))
  expect_identical(vapply(made, function(x) x@origin, ""), c("qvFastA", "qvFastB"))
  expect_identical(vapply(made, function(x) attr(class(x), "package"), ""),
                   c("qvFastA", "qvFastB"))
  expect_identical(lapply(made, fx, name = "fx_fast_resolve", typeName = "qvPoint"),
                   list(fast_cell(0L), fast_cell(0L)))
  expect_error(fx("fx_find_class", "qvPoint", "Quorvel"), "Can't find class qvPoint",
               fixed = TRUE)
})
