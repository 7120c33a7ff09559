# The C heap blocks that the library takes, counted by a preloaded allocator
# (helper-allocations.R): every path that claims to leak nothing gives back every block it
# took, the blocks handed to their owners are the ones counted, and no block is written past
# its end. Sizes are large (thousands of strings and addresses) so that a block allocated
# short by a factor is overrun whatever malloc's rounding.

setup <- c(
  "setClass('allocPtr', contains = 'RNativeReference')",
  # Cells made before counting starts, so that only the call under test is counted.
  "cells <- lapply(1:2000, function(i) addFinalizer(newInt()))",
  "null_ref <- new('allocPtr', ref = new('externalptr'))",
  # R's class lookup gives NULL for these two classes while no_classes is TRUE.
  "no_classes <- FALSE",
  "ns <- asNamespace('methods')",
  "lookup <- get('getClass', ns)",
  "unlockBinding('getClass', ns)",
  "assign('getClass', envir = ns, function(Class, ...)",
  "  if (no_classes && Class %in% c('intPtr', 'long_intPtr')) NULL else lookup(Class, ...))"
)

scenarios <- list(
  list("getRStringArray, when a copy is refused, frees the copies and the array",
       "fx('fx_string_copies', c('track 1', 'track 2', 'refuse this copy', 'track 3'))",
       held = 0L, made = 3L,
       value = "getRStringArray: cannot copy string 3 of 4"),
  list("getRStringArray, when R raises as it reads a string, frees the array",
       "fx('fx_string_copies', list('a', 'b'))", held = 0L, made = 1L),
  list("getRStringArray of 3000 strings: the caller frees each and the array",
       "fx('fx_string_copies', sprintf('string number %d of many', 1:3000))",
       held = 0L, made = 3001L, value = c(3000L, 1L, 1L, 1L)),
  list("newInt, when the class lookup gives NULL, leaks no cell",
       "no_classes <<- TRUE; on.exit(no_classes <<- FALSE); newInt()", held = 0L, made = 0L,
       value = "Can't find class intPtr"),
  list("newLongInt, when the class lookup gives NULL, leaks no cell",
       "no_classes <<- TRUE; on.exit(no_classes <<- FALSE); newLongInt()", held = 0L,
       made = 0L, value = "Can't find class long_intPtr"),
  list("a pointer list whose last element fails takes no memory",
       "pointerList(c(cells, null_ref))", held = 0L, made = 0L),
  list("a pointer list of 2000 addresses: its record and array, within their sizes",
       paste("p <- pointerList(cells);",
             "identical(fx('fx_arr_record', p)$els, vapply(cells, addressOf, ''))"),
       held = 2L, made = 2L, value = TRUE),
  list("a pointer list's blocks are the two that native code frees",
       "fx('fx_arr_free_record', pointerList(cells))", held = 0L, made = 2L),
  list("a copy of a null reference takes no memory",
       "duplicateArray(null_ref, 8)", held = 0L, made = 0L),
  list("a 16000-byte copy, with its finalizer, is freed when collected",
       paste("src <- fx('fx_mem_block', as.raw(rep(1:250, 64)), 'allocPtr', 'allocPtr', NULL);",
             "x <- addFinalizer(duplicateArray(src, 16000)); rm(x)"),
       held = 0L, made = 1L),
  list("cells with their finalizer are freed when collected",
       "for (i in 1:100) addFinalizer(newInt()); for (i in 1:100) addFinalizer(newLongInt())",
       held = 0L, made = 200L)
)

if (alloc_shim_usable()) {
  found <- run_counted(setNames(lapply(scenarios, `[[`, 2), vapply(scenarios, `[[`, "", 1)),
                       setup)
  for (case in scenarios) {
    local({
      case <- case
      test_that(case[[1]], {
        got <- found[[case[[1]]]]
        expect_identical(got$counts, c(held = case$held, made = case$made, overruns = 0L),
                         label = "blocks held, made and overrun")
        if (!is.null(case$value)) expect_identical(got$value, case$value)
      })
    })
  }
} else {
  test_that("blocks are counted by the preloaded allocator", {
    skip("a preloaded memory checker replaces malloc and free, and checks on its own")
  })
}
