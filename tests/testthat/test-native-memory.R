# Native int and long cells, byte copies and finalizers, through the R wrappers, the .Call
# entry points and the glue fixture. Finalizers run by gc() are watched in child processes.

row3 <- paste0("NULL value passed to R_getNativeReference. This may not be an error, but it ",
               "could be.\n      Have you loaded an object from a previous R session?")

setClass("bytesPtr", contains = "RNativeReference", where = globalenv())

# A malloc block holding bytes, as a "bytesPtr" reference freed when R collects it.
block <- function(bytes, prot = NULL) {
  addFinalizer(fx("fx_mem_block", as.raw(bytes), "bytesPtr", "bytesPtr", prot))
}
bytes_of <- function(x, n) fx("fx_mem_bytes", x, n)
null_ref <- function(class = "bytesPtr") new(class)
dup <- function(x, count) .Call(Quorvel:::R_duplicateArray, x, count)
add_fin <- function(x, fin) .Call(Quorvel:::R_RCppReference_addFinalizer, x, fin)
message_of <- function(expr) tryCatch({
  expr
  NA_character_
}, error = conditionMessage)

cells <- list(
  list("newInt", newInt, "intPtr", 4L, "fx_mem_set_int", -123456L),
  list("newLongInt", newLongInt, "long_intPtr", .Machine$sizeof.long, "fx_mem_set_long",
       -1234567L)
)

for (case in cells) {
  local({
    case <- case
    make <- case[[2]]
    type <- case[[3]]
    test_that(paste(case[[1]], "gives distinct cells that resolve against", type), {
      x <- addFinalizer(make())
      y <- addFinalizer(make())
      expect_s4_class(x, type)
      expect_identical(Quorvel:::ref_tag(x@ref), type)
      expect_false(isNilPointer(x))
      expect_false(identical(addressOf(x), addressOf(y)))
      expect_identical(fx("fx_resolve", x, type), addressOf(x))
      expect_identical(fx("fx_resolve", y, type), addressOf(y))
    })
    test_that(paste(case[[1]], "gives a cell of", case[[4]], "bytes that native code uses"), {
      x <- addFinalizer(make())
      fx(case[[5]], x, case[[6]])
      # Negative, so that every byte of the cell is set (sign extension for a long).
      expected <- writeBin(as.integer(case[[6]]), raw(), size = case[[4]])
      expect_identical(bytes_of(addFinalizer(duplicateArray(x, case[[4]])), case[[4]]), expected)
    })
  })
}

test_that("a class that R's lookup gives as NULL raises Can't find class, leaking nothing", {
  res <- run_child(c(
    "ns <- asNamespace('methods')",
    "lookup <- get('getClass', ns)",
    "unlockBinding('getClass', ns)",
    "assign('getClass', envir = ns, function(Class, ...)",
    "       if (Class %in% c('intPtr', 'long_intPtr')) NULL else lookup(Class, ...))",
    "cat(tryCatch(newInt(), error = conditionMessage), '\\n')",
    "cat(tryCatch(newLongInt(), error = conditionMessage), '\\n')"
  ))
  expect_identical(trimws(res$stdout), c("Can't find class intPtr",
                                         "Can't find class long_intPtr"))
})

test_that("duplicateArray copies the truncated count of bytes into an independent block", {
  src <- block(1:8)
  copy <- addFinalizer(duplicateArray(src, 2.9))
  expect_identical(typeof(copy), "externalptr")
  expect_false(identical(addressOf(copy), addressOf(src)))
  expect_identical(bytes_of(copy, 2), as.raw(1:2))
  fx("fx_mem_write", src, as.raw(c(9, 9)))
  expect_identical(bytes_of(copy, 2), as.raw(1:2))
  expect_identical(bytes_of(src, 3), as.raw(c(9, 9, 3)))
  # Integer counts are accepted and coerced.
  expect_identical(bytes_of(addFinalizer(duplicateArray(src, 5L)), 5), as.raw(c(9, 9, 3:5)))
})

test_that("a count of 0 copies nothing and still gives a new external pointer", {
  src <- block(1:4)
  for (copy in list(dup(src, 0), duplicateArray(src, 0L), dup(src, 0.7))) {
    addFinalizer(copy)
    expect_identical(typeof(copy), "externalptr")
    expect_false(isNativeNull(copy))
    expect_false(identical(addressOf(copy), addressOf(src)))
  }
})

test_that("the copy carries the source pointer's tag and protected value", {
  keep <- list("kept with the block")
  src <- block(1:4, prot = keep)
  copy <- addFinalizer(duplicateArray(src, 4))
  expect_identical(fx("fx_mem_tag", copy), "bytesPtr")
  expect_identical(fx("fx_mem_protected", copy), keep)
  # Stored in an instance of the source's class, it resolves against the same type name.
  wrapped <- src
  wrapped@ref <- copy
  expect_identical(fx("fx_resolve", wrapped, "bytesPtr"), addressOf(copy))
  expect_identical(bytes_of(wrapped, 4), as.raw(1:4))
})

test_that("a variable reference is copied from its inner object, tag included", {
  inner <- block(5:8, prot = "inner's")
  var <- new("VariableReference", ref = inner)
  nested <- new("VariableReference", ref = var)
  for (x in list(var, nested)) {
    copy <- addFinalizer(duplicateArray(x, 4))
    expect_identical(bytes_of(copy, 4), as.raw(5:8))
    expect_identical(fx("fx_mem_tag", copy), "bytesPtr")
    expect_identical(fx("fx_mem_protected", copy), "inner's")
  }
})

test_that("a null source address raises before anything is allocated", {
  # The count is one no allocation can give: resolution fails first.
  expect_identical(message_of(dup(null_ref(), 2^60)), row3)
  expect_identical(message_of(duplicateArray(null_ref(), 4)), row3)
  expect_identical(message_of(duplicateArray(new("VariableReference", ref = null_ref()), 4)),
                   row3)
})

test_that("a count too large to allocate raises the allocation message", {
  src <- block(1:4)
  msg <- "Cannot allocate 1152921504606846976.000000 bytes to copy native array"
  expect_identical(message_of(dup(src, 2^60)), msg)
  expect_identical(message_of(duplicateArray(src, 2^60)), msg)
  # The count is shown as given, before truncation.
  expect_identical(message_of(dup(src, 2^60 + 2^9 + 0.5)),
                   "Cannot allocate 1152921504606847488.000000 bytes to copy native array")
})

test_that("counts that no size can hold are refused before the source is resolved", {
  counts <- list(
    list(-1, "the byte count is negative (-1)", "'nbytes' must not be negative"),
    list(-0.5, "the byte count is negative (-0.5)", "'nbytes' must not be negative"),
    list(NA_real_, "the byte count is NA or NaN", "'nbytes' must not be NA"),
    list(NaN, "the byte count is NA or NaN", "'nbytes' must not be NA"),
    list(Inf, "the byte count is infinite", "'nbytes' must be finite"),
    list(-Inf, "the byte count is negative (-inf)", "'nbytes' must not be negative"),
    list(2^64, "the byte count 18446744073709551616 is too large for a size",
         "'nbytes' is too large for a size")
  )
  for (case in counts) {
    # A null-address source shows that the count is checked first.
    expect_identical(message_of(dup(null_ref(), case[[1]])), case[[2]])
    expect_identical(message_of(duplicateArray(null_ref(), case[[1]])), case[[3]])
  }
  for (bad in list(integer(0), 4L, "4", NULL)) {
    expect_match(message_of(dup(null_ref(), bad)),
                 "^the byte count must be a double vector of length 1 or more, not ")
  }
  expect_identical(message_of(duplicateArray(null_ref(), c(1, 2))),
                   "'nbytes' must be a single number, not an object of type double and length 2")
  expect_identical(message_of(duplicateArray(null_ref(), "4")),
                   "'nbytes' must be a single number, not an object of type character")
  expect_identical(message_of(duplicateArray(1, 4)),
                   "'x' must be a reference object, not an object of type double")
})

test_that("adding a finalizer to a null address raises, whatever the finalizer", {
  msg <- "attempting to add a finalizer to a NULL pointer"
  for (fin in list(42, NULL, sum, function(p) NULL, new("externalptr"),
                   Quorvel:::.simple_alloc_finalizer)) {
    expect_identical(message_of(add_fin(null_ref()@ref, fin)), msg)
    expect_identical(message_of(add_fin(null_ref(), fin)), msg)
  }
  expect_identical(message_of(addFinalizer(null_ref())), msg)
  expect_identical(message_of(addFinalizer(new("VariableReference", ref = null_ref()))), msg)
})

test_that("a first argument holding no external pointer is an error", {
  for (bad in list(1, NULL, "x", list())) {
    expect_match(message_of(add_fin(bad, NULL)),
                 "^the pointer to finalize must be an external pointer, not an object of type ")
    expect_match(message_of(addFinalizer(bad)),
                 "^'x' must be a reference object or an external pointer, not ")
  }
})

test_that("a native finalizer whose address is null is refused, not registered", {
  x <- addFinalizer(newInt())
  expect_identical(message_of(add_fin(x, new("externalptr"))),
                   "the native finalizer is an external pointer whose address is NULL")
  expect_identical(message_of(addFinalizer(x, new("externalptr"))),
                   "'finalizer' is an external pointer whose address is NULL")
})

test_that("addFinalizer returns its object; the entry point returns NULL", {
  x <- newInt()
  expect_invisible(addFinalizer(x, NULL))
  expect_identical(addFinalizer(x, NULL), x)
  expect_null(add_fin(x, NULL))
  expect_null(add_fin(x, 42))
  expect_null(add_fin(x@ref, Quorvel:::.simple_alloc_finalizer))  # frees x when collected
  expect_identical(message_of(addFinalizer(x, sum)), paste(
    "'finalizer' must be an R function, an external pointer to a native finalizer or NULL,",
    "not a built-in function"))
  expect_identical(message_of(addFinalizer(x, 42)), paste(
    "'finalizer' must be an R function, an external pointer to a native finalizer or NULL,",
    "not an object of type double"))
})

test_that("a native finalizer given as an external pointer runs when R collects the pointer", {
  before <- fx("fx_mem_finalizations")
  local({
    x <- newInt()
    addFinalizer(x, fx("fx_mem_counting_finalizer"))
    addFinalizer(duplicateArray(x, 4), fx("fx_mem_counting_finalizer"))
    NULL
  })
  invisible(gc())
  expect_identical(fx("fx_mem_finalizations") - before, 2L)
})

test_that("SimpleAllocFinalizer writes one line per block collected by gc()", {
  res <- run_child(c(
    "x <- newInt()",
    "addFinalizer(addFinalizer(x))", # twice: the second run finds a null address
    "y <- new('VariableReference', ref = newLongInt())",
    "addFinalizer(y)",
    "z <- addFinalizer(duplicateArray(x, 4))",
    "kept <- addFinalizer(newInt())",
    "cat(addressOf(x), addressOf(y), addressOf(z), addressOf(kept), sep = '\\n')",
    "rm(x, y, z)",
    "invisible(gc())",
    "cat('after gc\\n', file = stderr())",
    "cat(isNilPointer(kept), '\\n')"
  ))
  expect_identical(res$status, 0L)
  addresses <- res$stdout[1:4]
  lines <- grep("^Finalizing|^after gc", res$stderr, value = TRUE)
  expect_setequal(lines[1:3], paste("Finalizing", addresses[1:3]))
  expect_identical(lines[4:length(lines)], "after gc")
  expect_identical(trimws(res$stdout[5]), "FALSE")
})

test_that("an R function finalizer is called with the external pointer", {
  res <- run_child(c(
    "x <- newInt()",
    "addFinalizer(x, function(ptr) cat('collected', typeof(ptr), addressOf(ptr), '\\n'))",
    "cat(addressOf(x), '\\n')",
    "rm(x)",
    "invisible(gc())",
    "cat('done\\n')"
  ))
  expect_identical(res$status, 0L)
  address <- trimws(res$stdout[1])
  expect_identical(trimws(res$stdout), c(address, paste("collected externalptr", address),
                                         "done"))
  expect_false(any(grepl("^Finalizing", res$stderr)))
})

test_that("a NULL finalizer registers nothing", {
  res <- run_child(c(
    "x <- newInt()",
    "addFinalizer(x, NULL)",
    "cat(is.null(.Call(Quorvel:::R_RCppReference_addFinalizer, x@ref, NULL)), '\\n')",
    "rm(x)",
    "invisible(gc())"
  ))
  expect_identical(res$status, 0L)
  expect_identical(trimws(res$stdout), "TRUE")
  expect_false(any(grepl("^Finalizing", res$stderr)))
})

test_that("SimpleAllocFinalizer frees and clears once, and ignores a null address", {
  res <- run_child(c(
    "x <- newInt()",
    "cat(addressOf(x), '\\n')",
    "invisible(fx('fx_mem_run_finalizer', x@ref))",
    "cat(isNativeNull(x@ref), '\\n')",
    "cat('second run\\n', file = stderr())",
    "invisible(fx('fx_mem_run_finalizer', x@ref))",
    "invisible(fx('fx_mem_run_finalizer', new('externalptr')))",
    "cat('end\\n', file = stderr())"
  ))
  expect_identical(res$status, 0L)
  expect_identical(trimws(res$stdout[2]), "TRUE")
  expect_identical(res$stderr, c(paste("Finalizing", trimws(res$stdout[1])), "second run",
                                 "end"))
})
