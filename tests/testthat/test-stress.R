# Stress and lifetime, switched on by QUORVEL_STRESS=1 (make stress): it takes about a minute.
# Every scenario runs in one child R process, one after another, so that the lines that
# SimpleAllocFinalizer writes to standard error can be counted, and a crash ends only this
# file. The child saves what each scenario found; one test per scenario judges it.

stress_code <- function(file) c(
  "setClass('stressPtr', contains = 'RNativeReference')",
  "setClass('sweepDoubles', contains = 'RNativeReference')",
  "setClass('FixtureDerivedPtr', contains = 'RNativeReference')",
  "found <- list()",
  "mark <- function(text) { cat(text, '\\n', file = stderr()); flush(stderr()) }",

  # 1e6 reference objects, made and resolved by glue, all alive at once.
  "found$refs <- fx('fx_stress_refs', 1e6, 'stressPtr', 'stressPtr')",
  "invisible(gc())",

  # 1e5 cells, all alive, each given SimpleAllocFinalizer, then collected together.
  "mark('phase held')",
  "cells <- vector('list', 1e5)",
  "for (i in seq_along(cells)) cells[[i]] <- addFinalizer(newInt())",
  "found$held <- vapply(cells, addressOf, '')",
  "rm(cells); invisible(gc()); invisible(gc())",

  # 1e5 cells made one after another, collected whenever R's collector runs: addresses are
  # reused, so each must be freed as many times as it was handed out.
  "mark('phase churn')",
  "found$churn <- character(1e5)",
  "for (i in seq_along(found$churn)) found$churn[i] <- addressOf(addFinalizer(newInt()))",
  "invisible(gc()); invisible(gc())",

  # A finalizer registered twice on one pointer.
  "mark('phase twice')",
  "twice <- newInt()",
  "addFinalizer(twice); addFinalizer(twice)",
  "found$twice <- addressOf(twice)",
  "rm(twice); invisible(gc()); invisible(gc())",
  "mark('phase end')",

  # References saved and read back: a null address everywhere, errors and no crash.
  "file <- tempfile(fileext = '.rds')",
  "saveRDS(list(int = newInt(), long = newLongInt(),",
  "             doubles = fx('fx_sweep_ref', 'sweepDoubles', 'doublePtr'),",
  "             list = pointerList(list(newInt())),",
  "             derived = fx('fx_dc_new', NULL, NULL)), file)",
  "back <- readRDS(file)",
  "msg <- function(expr) tryCatch({ expr; 'no error' }, error = conditionMessage)",
  "found$restored <- list(",
  "  null = vapply(back, isNilPointer, TRUE),",
  "  resolve = vapply(back, function(x) msg(fx('fx_sweep_resolves', x, '')), ''),",
  "  calls = c(elements = msg(doubleElements(back$doubles, 1)),",
  "            length = msg(pointerListLength(back$list)),",
  "            copy = msg(duplicateArray(back$int, 4)),",
  "            finalizer = msg(addFinalizer(back$int)),",
  "            methods = msg(derivedClassMethods(back$derived))))",

  # 1e4 derived-class instances: each method list holds an environment whose finalizer counts
  # the list's collections. Lists that an instance holds must survive every collection;
  # lists that it released must be collected, each exactly once.
  "counts <- integer(3e4)",
  "method_list <- function(id) {",
  "  force(id)",
  "  e <- new.env()",
  "  reg.finalizer(e, function(e) counts[id] <<- counts[id] + 1L)",
  "  list(run = function() id, keep = e)",
  "}",
  "n <- 1e4",
  "objs <- lapply(seq_len(n), function(i) fx('fx_dc_new', method_list(i), NULL))",
  "invisible(gc())",
  "found$derived_first <- list(collected = sum(counts),",
  "  intact = all(vapply(seq_len(n), function(i) derivedClassMethods(objs[[i]])$run() == i, TRUE)))",
  "for (i in seq_len(n)) fx('fx_dc_set', objs[[i]], method_list(n + i))",
  "invisible(gc()); invisible(gc())",
  "found$derived_replaced <- list(first = counts[seq_len(n)], second = sum(counts[n + seq_len(n)]),",
  "  intact = all(vapply(seq_len(n), function(i) derivedClassMethods(objs[[i]])$run() == n + i, TRUE)))",
  # Setting the list an instance already holds keeps it held, once.
  "for (i in seq_len(n)) fx('fx_dc_set', objs[[i]], derivedClassMethods(objs[[i]]))",
  "invisible(gc())",
  "found$derived_same <- sum(counts[n + seq_len(n)])",
  "for (i in seq_len(n)) fx('fx_dc_set', objs[[i]], method_list(2 * n + i))",
  "for (i in seq_len(n)) fx('fx_dc_delete', objs[[i]], TRUE)",
  "invisible(gc()); invisible(gc())",
  "found$derived_released <- counts",
  sprintf("saveRDS(found, %s)", deparse(file))
)

stress_on <- identical(Sys.getenv("QUORVEL_STRESS"), "1")
if (stress_on) {
  stress_file <- tempfile(fileext = ".rds")
  stress_child <- run_child(stress_code(stress_file))
  stress <- if (file.exists(stress_file)) readRDS(stress_file) else list()
  unlink(stress_file)
  # The addresses that SimpleAllocFinalizer reported freeing, by phase.
  phase_of <- cumsum(grepl("^phase ", stress_child$stderr))
  phases <- c("held", "churn", "twice")
  freed <- lapply(setNames(seq_along(phases), phases), function(p) {
    lines <- stress_child$stderr[phase_of == p]
    sub("^Finalizing ", "", grep("^Finalizing 0x", lines, value = TRUE))
  })
}

# Without QUORVEL_STRESS=1 the file defines no test: the plain run has nothing to skip.
stress_test <- function(what, code) {
  if (stress_on) test_that(paste("stress:", what), code)
}

stress_test("the child ran every scenario and ended cleanly", {
  expect_identical(stress_child$status, 0L)
  expect_named(stress, c("refs", "held", "churn", "twice", "restored", "derived_first",
                         "derived_replaced", "derived_same", "derived_released"))
})

stress_test("1e6 reference objects each resolve to their own address", {
  expect_identical(stress$refs, 1e6)
})

stress_test("1e5 collected blocks are each freed once", {
  expect_length(stress$held, 1e5)
  expect_false(anyDuplicated(stress$held) > 0)
  expect_identical(sort(freed$held), sort(stress$held))
})

stress_test("1e5 blocks collected as they go are freed as often as they were handed out", {
  expect_length(freed$churn, 1e5)
  expect_identical(table(freed$churn), table(stress$churn))
})

stress_test("a finalizer registered twice frees its block once", {
  expect_identical(freed$twice, stress$twice)
})

stress_test("references read back from a file have a null address and fail cleanly", {
  row3 <- paste0("NULL value passed to R_getNativeReference. This may not be an error, ",
                 "but it could be.\n      Have you loaded an object from a previous R session?")
  expect_true(all(stress$restored$null))
  expect_identical(unname(stress$restored$resolve), rep(row3, 5))
  expect_identical(unname(stress$restored$calls[c("elements", "length", "copy", "methods")]),
                   rep(row3, 4))
  expect_identical(unname(stress$restored$calls["finalizer"]),
                   "attempting to add a finalizer to a NULL pointer")
})

stress_test("1e4 derived-class instances keep their lists and release each once", {
  n <- 1e4
  expect_identical(stress$derived_first, list(collected = 0L, intact = TRUE))
  expect_identical(stress$derived_replaced$first, rep(1L, n))
  expect_identical(stress$derived_replaced$second, 0L)
  expect_true(stress$derived_replaced$intact)
  expect_identical(stress$derived_same, 0L)
  expect_identical(stress$derived_released, rep(1L, 3 * n))
})
