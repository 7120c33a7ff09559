# The bad-input sweep: every .Call entry point and every R function of Quorvel, called with
# each wrong value of one table in place of each of its arguments (the others well-formed).
# Each case runs in a child R process, so that a crash fails that case and not the run. A
# case passes when the call ends in an R error whose message says what was wrong, or returns
# the result that its row documents, and the child then still makes, resolves and collects
# reference objects.
#
# QUORVEL_SWEEP_BATCH=1 runs all cases of one function in one child instead (make test and
# the checker stages do, where each child costs time); a batch that does not end cleanly is
# run again one case per child, so a crash is still pinned on its case.
# QUORVEL_SWEEP_CHUNKS=k, with it, spreads the functions' batches over k children (the
# sanitizers stage does).

skip_on_cran()  # thousands of cases in child R processes (CI runs it)

# The wrong values, as R source evaluated in the child.
wrong_values <- c(
  "NULL" = "NULL",
  "TRUE" = "TRUE",
  "NA" = "NA",
  "1L" = "1L",
  "1.5" = "1.5",
  "\"a\"" = "\"a\"",
  "list()" = "list()",
  "a closure" = "function(x) x",
  "a primitive" = "sum",
  "an environment" = "new.env()",
  "an external pointer with a null address" = "new(\"externalptr\")",
  "an S4 object without slot ref" = "new(\"sweepNoRef\")",
  "an S4 object whose ref is not an external pointer" = "new(\"sweepCharRef\", ref = \"a\")",
  "a reference of the wrong type" = "fx(\"fx_sweep_ref\", \"sweepPtr\", \"sweepPtr\")",
  "a very long vector" = "integer(1e7)"
)

# Defined in every child: the classes that the wrong values and the good arguments need,
# and the check that the session still works after a case.
sweep_prelude <- c(
  "setClass('sweepPtr', contains = 'RNativeReference')",
  "setClass('sweepDoubles', contains = 'RNativeReference')",
  "setClass('sweepNoRef', representation(x = 'numeric'))",
  "setClass('sweepCharRef', representation(ref = 'character'))",
  "setClass('sweepDerivedPtr', contains = 'RNativeReference')",
  "doubles <- function() fx('fx_sweep_ref', 'sweepDoubles', 'doublePtr')",
  "sweep_health <- function() tryCatch({",
  "  r <- doubles()",
  "  stopifnot(!isNilPointer(r), fx('fx_sweep_resolves', r, 'doublePtr'))",
  "  invisible(gc())",
  "  'ok'",
  "}, error = function(e) paste('after the case:', conditionMessage(e)))"
)

# One function of the table. call is "entry" (.Call of Quorvel's native symbol), "wrapper"
# (an R function of Quorvel, called with named arguments) or "fixture" (an entry point of the
# glue fixture, through fx(), for the functions that only glue calls); args gives each argument's good
# value as R source, and vary the arguments that take the wrong values (all by default).
# errors gives, per argument, the pattern that every error message for a wrong value there
# must match; results names the wrong values for which a value is the documented answer,
# with an R expression of `value` that must be TRUE; undefined names the wrong values that
# the function documents as the caller's fault, which are not run. A function without
# arguments has one case, whose result is checked by results$none.
sweep_target <- function(name, call, args = character(), vary = names(args), errors = list(),
                         results = list(), undefined = list()) {
  list(name = name, call = call, args = args, vary = vary, errors = errors, results = results,
       undefined = undefined)
}

sweep_call_text <- function(target) {
  vars <- if (length(target$args)) paste0("arg_", names(target$args)) else character()
  if (target$call == "entry") {
    sprintf(".Call(Quorvel:::%s)", paste(c(target$name, vars), collapse = ", "))
  } else if (target$call == "fixture") {
    sprintf("fx(%s)", paste(c(deparse(target$name), vars), collapse = ", "))
  } else {
    sprintf("Quorvel::`%s`(%s)", target$name,
            if (length(vars)) paste(names(target$args), vars, sep = " = ", collapse = ", ")
            else "")
  }
}

# The cases of one target: one per varied argument and wrong value, or one plain call when
# the function takes no argument. Each case saves its outcome in dir.
sweep_cases <- function(target, dir) {
  rows <- if (length(target$vary)) {
    expand.grid(arg = target$vary, bad = names(wrong_values), stringsAsFactors = FALSE)
  } else {
    data.frame(arg = NA_character_, bad = NA_character_)
  }
  lapply(seq_len(nrow(rows)), function(i) {
    arg <- rows$arg[i]
    bad <- rows$bad[i]
    sources <- target$args
    if (!is.na(arg)) sources[[arg]] <- wrong_values[[bad]]
    check <- if (is.na(arg)) target$results$none else target$results[[arg]][bad]
    check <- if (is.null(check) || is.na(check)) NA_character_ else check
    id <- if (is.na(arg)) sprintf("%s()", target$name) else
      sprintf("%s with %s = %s", target$name, arg, bad)
    file <- tempfile("case-", tmpdir = dir, fileext = ".rds")
    code <- c(
      "local({",
      "  fx('fx_sweep_reset')",
      if (length(sources)) sprintf("  arg_%s <- %s", names(sources), sources),
      sprintf("  outcome <- tryCatch(list(value = %s),", sweep_call_text(target)),
      "                      error = function(e) list(error = conditionMessage(e)))",
      "  if (is.null(outcome$error)) {",
      "    value <- outcome$value",
      sprintf("    outcome$check <- isTRUE(tryCatch(%s, error = function(e) FALSE))",
              if (is.na(check)) "FALSE" else check),
      "    outcome$shown <- paste(utils::capture.output(utils::str(value)), collapse = ' ')",
      "    outcome$value <- NULL",
      "  }",
      "  outcome$health <- sweep_health()",
      sprintf("  saveRDS(outcome, %s)", deparse(file)),
      "})"
    )
    list(id = id, target = target$name, arg = arg, bad = bad, check = check,
         error = if (!is.na(arg)) target$errors[[arg]], code = code, file = file,
         undefined = !is.na(arg) && bad %in% target$undefined[[arg]])
  })
}

sweep_jobs <- function() {
  jobs <- suppressWarnings(as.integer(Sys.getenv("QUORVEL_SWEEP_JOBS", "")))
  if (is.na(jobs) || jobs < 1L) jobs <- min(parallel::detectCores(), 8L)
  if (nzchar(Sys.getenv("_R_CHECK_LIMIT_CORES_"))) jobs <- min(jobs, 2L)
  jobs
}

# Runs groups of cases, each group in one child; returns each group's child result.
sweep_run_groups <- function(groups) {
  run <- function(group) {
    run_child(c(sweep_prelude, unlist(lapply(group, `[[`, "code"), use.names = FALSE)))
  }
  # Built here, once: the forked workers would otherwise each build it at the same time.
  fixture_path()
  if (.Platform$OS.type == "unix" && sweep_jobs() > 1L) {
    parallel::mclapply(groups, run, mc.cores = sweep_jobs(), mc.preschedule = FALSE)
  } else {
    lapply(groups, run)
  }
}

# Runs every case and gives each its outcome: what the child saved, or, for a case that
# ended its child, the child's exit status and R's or the checker's report. In batch mode
# the outcomes carry the batches that did not end cleanly, as attribute "batch_crashes".
sweep_outcomes <- function(cases) {
  batch <- identical(Sys.getenv("QUORVEL_SWEEP_BATCH"), "1")
  ended <- function(child) !is.list(child) || !identical(child$status, 0L)
  crashed <- character()
  if (!batch) {
    groups <- lapply(cases, list)
    children <- sweep_run_groups(groups)
  } else {
    by_function <- unname(split(cases, vapply(cases, `[[`, "", "target")))
    # QUORVEL_SWEEP_CHUNKS=k spreads the functions' batches over k children (fewer children,
    # for checkers whose every child costs seconds); a chunk that does not end cleanly is
    # recorded and has its functions run again one batch per child.
    chunks <- suppressWarnings(as.integer(Sys.getenv("QUORVEL_SWEEP_CHUNKS", "")))
    if (!is.na(chunks) && chunks >= 1L && chunks < length(by_function)) {
      chunk_of <- rep_len(seq_len(chunks), length(by_function))
      chunked <- lapply(split(by_function, chunk_of), unlist, recursive = FALSE)
      chunk_children <- sweep_run_groups(unname(chunked))
      failed <- vapply(chunk_children, ended, TRUE)
      crashed <- vapply(unname(chunked)[failed], function(chunk) {
        paste("the chunk of", paste(unique(vapply(chunk, `[[`, "", "target")), collapse = ", "))
      }, "")
      again <- unlist(lapply(unname(chunked)[failed], function(chunk) {
        unname(split(chunk, vapply(chunk, `[[`, "", "target")))
      }), recursive = FALSE)
      unlink(vapply(unlist(again, recursive = FALSE), `[[`, "", "file"))
      groups <- c(unname(chunked)[!failed], again)
      children <- c(chunk_children[!failed], sweep_run_groups(again))
    } else {
      groups <- by_function
      children <- sweep_run_groups(groups)
    }
    # A function's batch that did not end cleanly: every one of its cases runs again alone.
    failed <- vapply(children, ended, TRUE)
    crashed <- c(crashed, vapply(groups[failed], function(g) g[[1]]$target, ""))
    again <- unlist(groups[failed], recursive = FALSE)
    unlink(vapply(again, `[[`, "", "file"))
    children <- c(children, sweep_run_groups(lapply(again, list)))
    groups <- c(groups, lapply(again, list))
  }
  last_child <- list()
  for (g in seq_along(groups)) {
    for (case in groups[[g]]) last_child[[case$id]] <- children[[g]]
  }
  outcomes <- lapply(cases, function(case) {
    child <- last_child[[case$id]]
    if (file.exists(case$file) && !ended(child)) return(readRDS(case$file))
    if (!is.list(child)) return(list(crash = paste("the child could not run:", child)))
    # R's report of a crash, or the checker's, without the code that R prints with it.
    shown <- grep("caught|cause|address|Sanitizer|runtime error|Invalid|Segmentation|Abort",
                  child$stderr, value = TRUE)
    if (!length(shown)) shown <- utils::tail(child$stderr, 3)
    list(crash = sprintf("the child ended with status %s: %s", child$status,
                         paste(substr(utils::head(shown, 6), 1, 200), collapse = "\n")))
  })
  attr(outcomes, "batch_crashes") <- crashed
  outcomes
}

# Each case's verdict, as one test.
sweep_expect <- function(case, outcome) {
  test_that(paste("bad input:", case$id), {
    expect_null(outcome$crash)
    if (!is.null(outcome$crash)) return()
    if (!is.na(case$check)) {
      expect_null(outcome$error)
      expect_true(isTRUE(outcome$check), label = paste("the documented result:", case$check,
                                                         "\n  got:", outcome$shown))
    } else if (!is.na(case$arg)) {
      expect_true(!is.null(outcome$error),
                  label = paste("an R error, not a value:", outcome$shown))
      if (!is.null(outcome$error)) expect_match(outcome$error, case$error)
    }
    expect_identical(outcome$health, "ok")
  })
}

# The table. Good arguments point to the fixture's native array of 8 doubles, so that every
# position passed (0, 1, TRUE, and the zeros of the long vector) lies inside it; a finalizer
# is only ever registered on a block that can be freed.
no_slot <- "no slot of name \"ref\"|get a slot \\(\"ref\"\\)|slot \"ref\""
not_extptr <- "must be an external pointer"
not_reference <- paste(no_slot, not_extptr, sep = "|")
null_address <- "NULL value passed to R_getNativeReference"
wrong_type <- "Looking for (doublePtr|RPointerList), got sweepPtr"
null_ptr <- "an external pointer with a null address"
other_type <- "a reference of the wrong type"
the_list <- "a list \\(\"list\\(\\)\"\\)"

# For the functions that test for null and give the address: every R value goes through.
null_tests <- list(
  c(null_ptr = "isTRUE(value)"),
  c(null_ptr = "isTRUE(value)", other_type = "isFALSE(value)"),
  c(null_ptr = "identical(value, '0x0')", other_type = "grepl('^0x[0-9a-f]+$', value)")
)
named <- function(x) {
  names(x) <- c(null_ptr = null_ptr, other_type = other_type)[names(x)]
  x
}
not_cell <- "a cell must be|the cell's address is NULL"
not_int64 <- "a 64-bit integer must be one integer64, integer or double value"
not_buffer <- "a native buffer must be a reference object|not a native buffer"
wrong_cell <- "Looking for RPointerCell, got"
buffer_made <- c("1L" = "is(value, 'RNativeBuffer')", "1.5" = "is(value, 'RNativeBuffer')",
                 "a very long vector" = "length(value) == 1e7")
bad_buffer_positions <- paste("positions must be an integer or double vector",
                              "positions\\[1\\] \\([-0-9.]+\\) is (outside|not a whole)",
                              sep = "|")
buffer_lengths <- "values \\(length [0-9]+\\) must be as long as positions"
noop_destroy <- "getNativeSymbolInfo('fx_noop_destroy', fixture)$address"
every_false <- setNames(rep("isFALSE(value)", length(wrong_values)), names(wrong_values))
a_copy <- "typeof(value) == 'externalptr' && !isNativeNull(value)"

sweep_targets <- list(
  # Reference objects.
  sweep_target("R_isNativeNull", "entry", c(pointer = "doubles()@ref"),
               errors = list(pointer = not_extptr),
               results = list(pointer = named(null_tests[[1]]))),
  sweep_target("R_isNilPointer", "entry", c(x = "doubles()"),
               errors = list(x = not_reference),
               results = list(x = named(null_tests[[2]]))),
  sweep_target("R_addressOfPointer", "entry", c(pointer = "doubles()@ref"),
               errors = list(pointer = not_extptr),
               results = list(pointer = named(null_tests[[3]][1]))),
  sweep_target("R_typeNameOfPointer", "entry", c(pointer = "doubles()@ref"),
               errors = list(pointer = not_extptr),
               results = list(pointer = c("an external pointer with a null address" =
                                            "identical(value, 'NULL')"))),
  sweep_target("isNilPointer", "wrapper", c(x = "doubles()"),
               errors = list(x = paste(not_reference,
                                       "'x' must be a reference object or an external pointer",
                                       sep = "|")),
               results = list(x = named(null_tests[[2]]))),
  sweep_target("isNativeNull", "wrapper", c(ptr = "doubles()@ref"),
               errors = list(ptr = "'ptr' must be an external pointer"),
               results = list(ptr = named(null_tests[[1]]))),
  sweep_target("addressOf", "wrapper", c(x = "doubles()"),
               errors = list(x = "'x' must be a reference object or an external pointer"),
               results = list(x = named(null_tests[[3]]))),
  # Fast references, through the glue fixture: the R values vary, the C strings that glue
  # passes stay well-formed.
  sweep_target("fx_fast_resolve", "fixture", c(object = "doubles()", typeName = "'doublePtr'"),
               vary = "object",
               errors = list(object = paste(not_reference, null_address, wrong_type, sep = "|"))),
  sweep_target("fx_create_from_class", "fixture",
               c(index = "0L", classDef = "getClass('sweepPtr')", typeName = "'sweepPtr'"),
               vary = "classDef",
               errors = list(classDef = paste("the class definition must be an S4 class",
                                              "no slot of name \"virtual\"", sep = "|"))),
  sweep_target("fx_create_array_from_class", "fixture",
               c(index = "0L", classDef = "getClass('RArrayReference')",
                 typeName = "'doublePtr'", dims = "c(2L, 4L)"),
               vary = "classDef",
               errors = list(classDef = paste("the class definition must be an S4 class",
                                              "no slot of name \"virtual\"", sep = "|"))),
  sweep_target("fx_prepare_class", "fixture", c(classDef = "getClass('sweepPtr')"),
               errors = list(classDef = paste("the class definition must be an S4 class",
                                              "no slot of name \"virtual\"", sep = "|"))),
  sweep_target("fx_create_from_prepared", "fixture",
               c(index = "0L", prepared = "fx('fx_prepare_class', getClass('sweepPtr'))",
                 typeName = "'sweepPtr'"),
               vary = "prepared",
               errors = list(prepared = "the prepared class must come from R_prepareReferenceClass")),
  sweep_target("fx_create_array_from_prepared", "fixture",
               c(index = "0L", prepared = "fx('fx_prepare_class', getClass('RArrayReference'))",
                 typeName = "'doublePtr'", dims = "c(2L, 4L)"),
               vary = "prepared",
               errors = list(prepared = "the prepared class must come from R_prepareReferenceClass")),

  # Native memory and finalizers.
  sweep_target("R_new_int", "entry", results = list(none = "is(value, 'intPtr')")),
  sweep_target("R_new_long_int", "entry", results = list(none = "is(value, 'long_intPtr')")),
  sweep_target("newInt", "wrapper", results = list(none = "is(value, 'intPtr')")),
  sweep_target("newLongInt", "wrapper", results = list(none = "is(value, 'long_intPtr')")),
  sweep_target("R_duplicateArray", "entry", c(object = "doubles()", count = "8"),
               errors = list(object = paste(not_reference, null_address, sep = "|"),
                             count = "the byte count must be a double vector"),
               results = list(object = named(c(other_type = a_copy)),
                              count = c("1.5" = a_copy))),
  sweep_target("duplicateArray", "wrapper", c(x = "doubles()", nbytes = "8"),
               errors = list(x = paste("'x' must be a reference object", not_extptr,
                                       sep = "|"),
                             nbytes = "'nbytes' must be a single number"),
               results = list(x = named(c(other_type = a_copy)),
                              nbytes = c("1L" = a_copy, "1.5" = a_copy))),
  # The pointer varies under a finalizer that frees nothing; the finalizer varies on a block
  # that frees itself in any case.
  sweep_target("R_RCppReference_addFinalizer", "entry",
               c(pointer = "doubles()", finalizer = "function(p) NULL"), vary = "pointer",
               errors = list(pointer = paste("the pointer to finalize must be an external pointer",
                                             "attempting to add a finalizer to a NULL pointer",
                                             sep = "|")),
               results = list(pointer = named(c(other_type = "is.null(value)")))),
  sweep_target("R_RCppReference_addFinalizer", "entry",
               c(pointer = "fx('fx_sweep_block')",
                 finalizer = "Quorvel:::.simple_alloc_finalizer"), vary = "finalizer",
               errors = list(finalizer = "the native finalizer is an external pointer"),
               results = list(finalizer = setNames(
                 rep("is.null(value)", length(wrong_values) - 1),
                 setdiff(names(wrong_values), null_ptr)))),
  sweep_target("addFinalizer", "wrapper", c(x = "doubles()", finalizer = "function(p) NULL"),
               vary = "x",
               errors = list(x = paste("'x' must be a reference object or an external pointer",
                                       "attempting to add a finalizer to a NULL pointer",
                                       sep = "|")),
               results = list(x = named(c(other_type = "is(value, 'sweepPtr')")))),
  sweep_target("addFinalizer", "wrapper",
               c(x = "fx('fx_sweep_block')", finalizer = "Quorvel:::.simple_alloc_finalizer"),
               vary = "finalizer",
               errors = list(finalizer = paste("'finalizer' must be an R function",
                                               "'finalizer' is an external pointer whose",
                                               sep = "|")),
               results = list(finalizer = c("NULL" = "typeof(value) == 'externalptr'",
                                            "a closure" = "typeof(value) == 'externalptr'"))),

  # Arrays and pointer lists.
  sweep_target("R_getDoublePtr_els", "entry", c(ref = "doubles()", positions = "0:2"),
               errors = list(ref = paste(not_reference, null_address, wrong_type, sep = "|"),
                             positions = "positions must be an integer vector"),
               results = list(positions = c(
                 "1L" = "identical(value, 1.5)",
                 "a very long vector" = "length(value) == 1e7 && all(value == 0.5)"))),
  sweep_target("R_getDoublePtr_setEls", "entry",
               c(ref = "doubles()", positions = "0:1", values = "c(0.5, 1.5)"),
               errors = list(ref = paste(not_reference, null_address, wrong_type, sep = "|"),
                             positions = paste("positions must be an integer vector",
                                               "values \\(length 2\\) is shorter", sep = "|"),
                             values = paste("values must be a double vector",
                                            "values \\(length [01]\\) is shorter",
                                            sep = "|")),
               results = list(positions = c("1L" = "is(value, 'sweepDoubles')"))),
  sweep_target("doubleElements", "wrapper", c(x = "doubles()", i = "1:3"),
               errors = list(x = paste("'x' must be a reference object", not_extptr,
                                       null_address, wrong_type, sep = "|"),
                             i = paste("'i' must be an integer or double vector",
                                       "'i' must not hold NA", "'i' must hold positions from 1",
                                       sep = "|")),
               results = list(i = c("1L" = "identical(value, 0.5)",
                                    "1.5" = "identical(value, 0.5)"))),
  sweep_target("doubleElements<-", "wrapper",
               c(x = "doubles()", i = "1:2", value = "c(0.5, 1.5)"),
               errors = list(x = paste("'x' must be a reference object", not_extptr,
                                       null_address, wrong_type, sep = "|"),
                             i = paste("'i' must be an integer or double vector",
                                       "'i' must not hold NA", "'i' must hold positions from 1",
                                       "'value' must have length 1 or", sep = "|"),
                             value = paste("'value' must be a numeric vector",
                                           "'value' must have length 1 or 2", sep = "|")),
               results = list(value = c(
                 "NA" = "is(value, 'sweepDoubles')",
                 "1L" = "is(value, 'sweepDoubles')",
                 "1.5" = "is(value, 'sweepDoubles')"))),
  sweep_target("R_listToRefArray", "entry", c(list = "list(doubles(), doubles())"),
               errors = list(list = "the pointer list must be made from a list"),
               results = list(list = c("list()" = "is(value, 'RPointerList')"))),
  sweep_target("pointerList", "wrapper", c(refs = "list(doubles(), doubles())"),
               errors = list(refs = "'refs' must be a list of reference objects"),
               results = list(refs = c("list()" = "is(value, 'RPointerList')"))),
  sweep_target("pointerList", "wrapper",
               c(refs = "list(doubles(), doubles())", finalize = "FALSE"), vary = "finalize",
               errors = list(finalize = "'finalize' must be TRUE or FALSE"),
               results = list(finalize = c("TRUE" = "is(value, 'RPointerList')"))),
  sweep_target("R_RPointerList_length", "entry",
               c(ref = ".Call(Quorvel:::R_listToRefArray, list(doubles()))"),
               errors = list(ref = paste(not_reference, null_address, wrong_type, sep = "|"))),
  sweep_target("pointerListLength", "wrapper", c(x = "pointerList(list(doubles()))"),
               errors = list(x = paste("'x' must be a reference object", not_extptr,
                                       null_address, wrong_type, sep = "|"))),

  # Derived classes and the protected mark. The derived-class entry point resolves its
  # reference without a type test and documents any address but an RDerivedClass instance's
  # as the caller's fault.
  sweep_target("R_getDerivedClassMethods", "entry",
               c(ref = "fx('fx_sweep_derived', 'sweepDerivedPtr', 'sweepDerived')"),
               errors = list(ref = paste(not_reference, null_address, sep = "|")),
               undefined = list(ref = other_type)),
  sweep_target("derivedClassMethods", "wrapper",
               c(x = "fx('fx_sweep_derived', 'sweepDerivedPtr', 'sweepDerived')"),
               errors = list(x = paste(not_reference, null_address,
                                       "'x' must be a reference object", sep = "|")),
               undefined = list(x = other_type)),
  sweep_target("R_isProtectedNativeObject", "entry", c(object = "function() NULL"),
               results = list(object = every_false)),
  sweep_target("isProtected", "wrapper", c(x = "function() NULL"),
               results = list(x = every_false)),
  # Linking.
  sweep_target("quorvelLinkFlags", "wrapper",
               results = list(none = "grepl('-l:Quorvel.so', value, fixed = TRUE)")),
  # The binding generator, on a header that does not exist, so that generation ends at once
  # in castxml's error. A new folder's path would be a valid argument, so the path is not
  # varied.
  sweep_target("createBindingPackage", "wrapper",
               c(path = "tempfile('pkg')", headers = "'no-such-header.h'", libraries = "'z'",
                 package = "'zlibtest'", generate = "FALSE"),
               vary = c("headers", "libraries", "package", "generate"),
               errors = list(headers = "'headers' must be", libraries = "'libraries' must be",
                             package = "'package' must be",
                             generate = "'generate' must be|castxml|xml2"),
               results = list(headers = c("\"a\"" = "dir.exists(value)"),
                              libraries = c("\"a\"" = "dir.exists(value)"))),
  sweep_target("generateBindings", "wrapper", c(path = "tempfile('pkg')", quiet = "TRUE"),
               errors = list(path = "'path' must be|no quorvel-binding.dcf",
                             quiet = "'quiet' must be|no quorvel-binding.dcf")),
  # The C reference.
  sweep_target("quorvelReference", "wrapper",
               c(header = "system.file('include', 'Quorvel.h', package = 'Quorvel')",
                 format = "'markdown'"),
               errors = list(header = "'header' must be the path of a header file that exists",
                             format = "'format' must be \"data.frame\" or \"markdown\"")),

  # Cells, native buffers and native destructors.
  sweep_target("R_new_double", "entry", results = list(none = "is(value, 'doubleCell')")),
  sweep_target("newDouble", "wrapper", results = list(none = "is(value, 'doubleCell')")),
  sweep_target("R_cellValue", "entry", c(cell = "newDouble()"),
               errors = list(cell = not_cell)),
  sweep_target("cellValue", "wrapper", c(x = "newDouble()"),
               errors = list(x = paste("'x' must be a reference object", not_cell, sep = "|"))),
  sweep_target("R_setCellValue", "entry", c(cell = "newDouble()", value = "2.5"),
               errors = list(cell = not_cell, value = not_int64),
               results = list(value = c("1L" = "is(value, 'doubleCell')",
                                        "1.5" = "is(value, 'doubleCell')"))),
  sweep_target("cellValue<-", "wrapper", c(x = "newDouble()", value = "2.5"),
               errors = list(x = paste("'x' must be a reference object", not_cell, sep = "|"),
                             value = not_int64),
               results = list(value = c("1L" = "is(value, 'doubleCell')",
                                        "1.5" = "is(value, 'doubleCell')"))),
  sweep_target("R_new_pointer_cell", "entry", c(className = "'intPtr'", typeName = "'intPtr'"),
               errors = list(className = "the class name of a pointer cell must be one",
                             typeName = "the type name of a pointer cell must be one"),
               results = list(className = c("\"a\"" = "is(value, 'RPointerCell')"),
                              typeName = c("\"a\"" = "is(value, 'RPointerCell')"))),
  sweep_target("pointerCell", "wrapper", c(className = "'intPtr'", typeName = "'intPtr'"),
               errors = list(className = "'className' must be one non-empty string",
                             typeName = "'typeName' must be one non-empty string"),
               results = list(className = c("\"a\"" = "is(value, 'RPointerCell')"),
                              typeName = c("\"a\"" = "is(value, 'RPointerCell')"))),
  sweep_target("R_pointerCellValue", "entry", c(cell = "pointerCell('intPtr')"),
               errors = list(cell = paste("a pointer cell must be a reference object",
                                          not_buffer, wrong_cell, sep = "|"))),
  sweep_target("R_nativeBufferFromR", "entry", c(values = "c(0.5, 1.5)"),
               errors = list(values = "a native buffer is made from an integer, double or raw"),
               results = list(values = buffer_made)),
  sweep_target("nativeBuffer", "wrapper", c(x = "c(0.5, 1.5)"),
               errors = list(x = "'x' must be an integer, double or raw vector"),
               results = list(x = buffer_made)),
  sweep_target("R_nativeBufferLength", "entry", c(buffer = "nativeBuffer(c(0.5, 1.5))"),
               errors = list(buffer = not_buffer)),
  sweep_target("R_nativeBufferToR", "entry", c(buffer = "nativeBuffer(c(0.5, 1.5))"),
               errors = list(buffer = not_buffer)),
  sweep_target("bufferValues", "wrapper", c(b = "nativeBuffer(c(0.5, 1.5))"),
               errors = list(b = paste("'b' must be a reference object", not_buffer, sep = "|"))),
  sweep_target("R_nativeBuffer_els", "entry",
               c(buffer = "nativeBuffer(c(0.5, 1.5))", positions = "1:2"),
               errors = list(buffer = not_buffer, positions = bad_buffer_positions),
               results = list(positions = c("1L" = "identical(value, 0.5)"))),
  sweep_target("bufferElements", "wrapper", c(b = "nativeBuffer(c(0.5, 1.5))", i = "1:2"),
               errors = list(b = paste("'b' must be a reference object", not_buffer, sep = "|"),
                             i = paste("'i' must be an integer or double vector",
                                       bad_buffer_positions, sep = "|")),
               results = list(i = c("1L" = "identical(value, 0.5)"))),
  sweep_target("R_nativeBuffer_setEls", "entry",
               c(buffer = "nativeBuffer(c(0.5, 1.5))", positions = "1:2", values = "c(5, 6)"),
               errors = list(buffer = not_buffer,
                             positions = paste(bad_buffer_positions, buffer_lengths, sep = "|"),
                             values = paste("values must be a vector of type double",
                                            buffer_lengths, sep = "|"))),
  sweep_target("bufferElements<-", "wrapper",
               c(b = "nativeBuffer(c(0.5, 1.5))", i = "1:2", value = "c(5, 6)"),
               errors = list(b = paste("'b' must be a reference object", not_buffer, sep = "|"),
                             i = paste("'i' must be an integer or double vector",
                                       bad_buffer_positions, "'value' must have length 1 or",
                                       sep = "|"),
                             value = paste("'value' must be numbers exact as double",
                                           "'value' must have length 1 or 2", sep = "|")),
               results = list(value = c("NA" = "is(value, 'RNativeBuffer')",
                                        "1L" = "is(value, 'RNativeBuffer')",
                                        "1.5" = "is(value, 'RNativeBuffer')"))),
  # The object varies under a destructor that frees nothing (a wrong value may point to the
  # fixture's static array); the routine varies on a block that frees itself in any case.
  sweep_target("R_RCppReference_addDestructor", "entry",
               c(object = "doubles()", routine = noop_destroy), vary = "object",
               errors = list(object = paste("the object to destroy must be a reference object",
                                            "attempting to add a destructor to a NULL pointer",
                                            sep = "|")),
               results = list(object = named(c(other_type = "is(value, 'sweepPtr')")))),
  sweep_target("R_RCppReference_addDestructor", "entry",
               c(object = "fx('fx_sweep_block')", routine = noop_destroy), vary = "routine",
               errors = list(routine = paste("the native destructor must be an external pointer",
                                             "the native destructor is a null routine",
                                             sep = "|"))),
  sweep_target("addDestructor", "wrapper", c(x = "doubles()", routine = noop_destroy),
               vary = "x",
               errors = list(x = paste("'x' must be a reference object or an external pointer",
                                       "attempting to add a destructor to a NULL pointer",
                                       sep = "|")),
               results = list(x = named(c(other_type = "is(value, 'sweepPtr')")))),
  sweep_target("addDestructor", "wrapper", c(x = "fx('fx_sweep_block')", routine = noop_destroy),
               vary = "routine",
               errors = list(routine = paste("'routine' must be an external pointer",
                                             "'routine' is an external pointer whose address",
                                             sep = "|"))),
  sweep_target("addFinalizer", "wrapper", c(x = "fx('fx_sweep_block')", quiet = "TRUE"),
               vary = "quiet", errors = list(quiet = "'quiet' must be TRUE or FALSE"),
               results = list(quiet = c("TRUE" = "typeof(value) == 'externalptr'"))),

  # Safe callbacks and callables from R, through the glue fixture: R_newCallback (and a run
  # of the fake library with the context), R_fromCallable, R_callbackFromPointer.
  sweep_target("fx_cb_each", "fixture",
               c(f = "function(i) i", n = "3L", mode = "'data'", finish = "FALSE"), vary = "f",
               errors = list(f = "a callback must be an R function, not an object of type"),
               results = list(f = c(
                 "a closure" = "identical(value$sum, 6L) && value$failure == 'ok'",
                 "a primitive" = "identical(value$sum, 6L) && value$failure == 'ok'"))),
  sweep_target("fx_cb_from_callable", "fixture", c(x = "function(x) x", typeName = "NULL"),
               vary = "x",
               errors = list(x = paste("a callable must be an R function, a routine reference",
                                       "or its external pointer", sep = " ")),
               results = list(x = c(
                 "a closure" = "identical(value, list('closure', 1L))",
                 "an external pointer with a null address" = "identical(value, list('0x0', 0L))",
                 "a reference of the wrong type" = "grepl('^0x[0-9a-f]+$', value[[1]])"))),
  sweep_target("fx_cb_pointer_call", "fixture",
               c(ptr = "fx('fx_cb_pointer', function(i) i)", i = "1L"), vary = "ptr",
               errors = list(ptr = paste("a callback pointer must be an external pointer",
                                         "a callback pointer must be tagged RCallback",
                                         sep = "|")))
)

entry_points <- Quorvel:::.entry_points
# Exported R functions; S4 generics (show, length) are R's own, with methods that print.
exported_functions <- Filter(function(name) {
  f <- getExportedValue("Quorvel", name)
  is.function(f) && !methods::is(f, "genericFunction")
}, getNamespaceExports("Quorvel"))
target_names <- vapply(sweep_targets, `[[`, "", "name")

test_that("the sweep covers every .Call entry point and every exported function", {
  expect_length(entry_points, 13)
  expect_identical(setdiff(entry_points, target_names), character())
  expect_identical(setdiff(Quorvel:::.added_entry_points, target_names), character())
  expect_identical(setdiff(exported_functions, target_names), character())
})

sweep_dir <- tempfile("quorvel-sweep-")
dir.create(sweep_dir)
sweep_all <- unlist(lapply(sweep_targets, sweep_cases, dir = sweep_dir), recursive = FALSE)
sweep_run <- Filter(function(case) !case$undefined, sweep_all)
sweep_results <- sweep_outcomes(sweep_run)
for (i in seq_along(sweep_run)) sweep_expect(sweep_run[[i]], sweep_results[[i]])
# The cases documented as the caller's fault (undefined above) are listed but never run.

if (identical(Sys.getenv("QUORVEL_SWEEP_BATCH"), "1")) {
  test_that("every function's cases run one after another in one session without a crash", {
    expect_identical(attr(sweep_results, "batch_crashes"), character())
  })
}
unlink(sweep_dir, recursive = TRUE)
