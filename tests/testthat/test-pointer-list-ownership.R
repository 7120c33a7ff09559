# Pointer lists without an address (read back from a saved session, made by new()), which R's
# generic utilities must handle, and pointer lists that R owns: their finalizer frees both the
# record and its array of addresses.

row3 <- paste0("NULL value passed to R_getNativeReference. This may not be an error, but it ",
               "could be.\n      Have you loaded an object from a previous R session?")

test_that("a pointer list without an address has length 0 for R's generic utilities", {
  cell <- fx("fx_create_ref", 0L, "intPtr", "intPtr")
  saved <- unserialize(serialize(pointerList(list(cell, cell)), NULL))
  # The explicit length keeps its error: a null address, or no tag for new()'s pointer.
  cases <- list(list(lst = saved, error = row3),
                list(lst = new("RPointerList"), error = "Looking for RPointerList, got NULL"))
  for (case in cases) {
    lst <- case$lst
    expect_identical(length(lst), 0L)
    expect_identical(seq_along(lst), integer())
    expect_identical(lengths(list(lst)), 0L)
    expect_true(all.equal(lst, lst))
    expect_match(utils::capture.output(utils::str(lst))[1], "Formal class 'RPointerList'",
                 fixed = TRUE)
    expect_error(pointerListLength(lst), case$error, fixed = TRUE)
  }
  expect_identical(length(pointerList(list(cell, cell))), 2L)
})

test_that("pointerList() takes finalize = TRUE or FALSE only", {
  for (bad in list(NA, "yes", c(TRUE, TRUE), 1)) {
    expect_error(pointerList(list(), finalize = bad), "'finalize' must be TRUE or FALSE, not",
                 fixed = TRUE)
  }
})

test_that("RPointerListFinalizer frees the array of addresses and the record, once", {
  skip_if_not(fx("fx_own_heap_counted"), "malloc is not glibc's here (sanitizer or valgrind)")
  skip_if(gctorture_on(), "1000 resolutions take too long with a collection at every allocation")
  cells <- lapply(1:1000, function(i) fx("fx_create_ref", 0L, "intPtr", "intPtr"))
  lst <- pointerList(cells)
  # The 8000-byte array with its chunk header. The 16-byte record is freed too, but glibc
  # keeps a chunk that small in a per-thread cache, which its figures count as in use.
  freed <- fx("fx_own_freed_by_list_finalizer", lst@ref)
  expect_gte(freed, 1000 * .Machine$sizeof.pointer)
  expect_lt(freed, 1000 * .Machine$sizeof.pointer + 64)
  expect_true(isNilPointer(lst))
  # A second run finds the pointer cleared and frees nothing.
  expect_identical(fx("fx_own_freed_by_list_finalizer", lst@ref), 0)
  expect_identical(fx("fx_own_freed_by_list_finalizer", new("externalptr")), 0)
})

# R owns a list made with finalize = TRUE, and one given addFinalizer() with its default: once
# collected, the heap has its arrays back. A list made by default stays allocated.
test_that("pointer lists that R owns give their arrays back when collected", {
  skip_if_not(fx("fx_own_heap_counted"), "malloc is not glibc's here (sanitizer or valgrind)")
  # 40000 resolutions, each an is() call: hours with a collection at every allocation.
  skip_if(gctorture_on(), "heap figures need no GC torture, and would take hours under it")
  ways <- c(finalize = "pointerList(cells, finalize = TRUE)",
            addFinalizer = "addFinalizer(pointerList(cells))",
            unowned = "pointerList(cells)")
  for (way in names(ways)) {
    res <- run_child(c(
      "cells <- lapply(1:2000, function(i) fx('fx_create_ref', 0L, 'intPtr', 'intPtr'))",
      # Calls made before the first reading, so that loading and compiling code for them
      # (R compiles a function on its first calls) does not count.
      "for (i in 1:3) fx('fx_own_heap_in_use')",
      sprintf("lists <- lapply(1:20, function(i) %s)", ways[[way]]),
      "invisible(gc())",
      "before <- fx('fx_own_heap_in_use')",
      "rm(lists)",
      "invisible(gc())",
      "cat(before - fx('fx_own_heap_in_use'), '\\n')"))
    expect_identical(res$status, 0L, info = paste(res$stderr, collapse = "\n"))
    freed <- as.numeric(res$stdout[1])
    arrays <- 20 * 2000 * .Machine$sizeof.pointer
    # R's own allocations in between move the figure by a few kilobytes.
    if (way == "unowned") {
      expect_lt(freed, arrays / 4)
    } else {
      expect_gt(freed, arrays * 3 / 4)
    }
  }
})
