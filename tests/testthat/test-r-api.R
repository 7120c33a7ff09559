# The package's R side as users meet it: every export documented with an example, errors that
# name the argument that was wrong, and a printed form for every class.

test_that("every exported function and class has a help page with an example", {
  db <- tools::Rd_db("Quorvel")
  tags <- lapply(db, function(rd) vapply(rd, function(s) attr(s, "Rd_tag"), ""))
  has_example <- vapply(tags, function(t) "\\examples" %in% t, NA)
  aliases <- Map(function(rd, t) vapply(rd[t == "\\alias"], paste, "", collapse = ""), db, tags)
  documented <- unlist(aliases[has_example])
  expect_true(all(c("quorvelLinkFlags", "intPtr-class") %in% documented))
  ns <- asNamespace("Quorvel")
  exports <- c(getNamespaceExports(ns))
  # Functions of the package's own; show and length are generics of base and methods.
  functions <- exports[vapply(exports, function(n) {
    f <- get(n, ns)
    is.function(f) && !methods::is(f, "genericFunction")
  }, NA)]
  classes <- paste0(methods::getClasses(ns), "-class")
  expect_identical(setdiff(c(functions, classes), documented), character())
})

x <- addFinalizer(newInt())

wrong_arguments <- list(
  list(quote(isNilPointer(1)),
       "'x' must be a reference object or an external pointer, not an object of type double"),
  list(quote(isNativeNull(x)),
       "'ptr' must be an external pointer, not an object of class intPtr"),
  list(quote(addressOf("a")),
       "'x' must be a reference object or an external pointer, not an object of type character"),
  list(quote(addFinalizer(list())),
       "'x' must be a reference object or an external pointer, not an object of type list"),
  list(quote(addFinalizer(x, 1)), "'finalizer' must be an R function"),
  list(quote(duplicateArray(1, 1)), "'x' must be a reference object, not an object of type double"),
  list(quote(duplicateArray(x, "a")), "'nbytes' must be a single number"),
  list(quote(doubleElements(TRUE, 1)), "'x' must be a reference object"),
  list(quote(doubleElements(x, "a")), "'i' must be an integer or double vector"),
  list(quote(pointerList(1)), "'refs' must be a list of reference objects"),
  list(quote(pointerList(list(x, 1))), "'refs[[2]]' must be a reference object"),
  list(quote(pointerListLength(NULL)), "'x' must be a reference object"),
  list(quote(derivedClassMethods(1)),
       "'x' must be a reference object, not an object of type double"))

for (case in wrong_arguments) {
  local({
    case <- case
    test_that(paste(deparse(case[[1]]), "names the argument that was wrong"), {
      expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
    })
  })
}

test_that("every class of reference objects prints its class, type tag and address", {
  address <- addressOf(x)
  long <- addFinalizer(newLongInt())
  cases <- list(
    list(x, sprintf("<intPtr reference> type intPtr, address %s", address)),
    list(long, sprintf("<long_intPtr reference> type long_intPtr, address %s", addressOf(long))),
    list(new("VariableReference", ref = x),
         sprintf("<VariableReference variable reference> type intPtr, address %s", address)),
    list(new("RArrayReference", ref = x@ref, length = c(2L, 3L), elementSize = 4L),
         c(sprintf("<RArrayReference array reference> type intPtr, address %s", address),
           "  dimensions 2 x 3, element size 4")),
    list(pointerList(list(x, long)),
         "<RPointerList reference> type RPointerList, address 0x[0-9a-f]+"),
    list(unserialize(serialize(x, NULL)),
         c("<intPtr reference> type intPtr, address 0x0",
           paste("  The address is null; an object read back from a saved R session has",
                 "lost it."))))
  for (case in cases) {
    lines <- capture.output(show(case[[1]]))
    expect_identical(length(lines), length(case[[2]]))
    for (k in seq_along(lines)) expect_match(lines[k], case[[2]][k])
  }
})
