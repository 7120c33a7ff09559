# The bad-input sweep: every .Call entry point and every R function of Quorvel, called with
# each wrong value of one table in place of each of its arguments (the others well-formed).
# Each case runs in a child R process, so that a crash fails that case and not the run. A
# case passes when the call ends in an R error whose message says what was wrong, or returns
# the result that its row documents, and the child then still makes, resolves and collects
# reference objects.
#
# QUORVEL_SWEEP_BATCH=1 runs all cases of one function in one child instead (valgrind does,
# where each child costs seconds); a batch that does not end cleanly is run again one case
# per child, so a crash is still pinned on its case.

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
  "doubles <- function() fx('fx_sweep_ref', 'sweepDoubles', 'doublePtr')",
  "sweep_health <- function() tryCatch({",
  "  r <- doubles()",
  "  stopifnot(!isNilPointer(r), fx('fx_sweep_resolves', r, 'doublePtr'),",
  "            identical(fx('fx_sweep_element', 1L), 1.5))",
  "  invisible(gc())",
  "  'ok'",
  "}, error = function(e) paste('after the case:', conditionMessage(e)))"
)

# One function of the table. call is "entry" (.Call of Quorvel's native symbol) or "wrapper"
# (an R function of Quorvel, called with named arguments); args gives each argument's good
# value as R source. errors gives, per argument, the pattern that every error message for a
# wrong value there must match; results names the wrong values for which a value is the
# documented answer, with an R expression of `value` that must be TRUE.
sweep_target <- function(name, call, args = character(), errors = list(), results = list()) {
  list(name = name, call = call, args = args, errors = errors, results = results)
}

sweep_call_text <- function(target) {
  vars <- paste0("arg_", names(target$args))
  if (target$call == "entry") {
    sprintf(".Call(Quorvel:::%s%s)", target$name,
            paste0(if (length(vars)) ", ", paste(vars, collapse = ", ")))
  } else {
    sprintf("Quorvel::%s(%s)", target$name,
            paste(names(target$args), vars, sep = " = ", collapse = ", "))
  }
}

# The cases of one target: one per argument and wrong value, or one plain call when the
# function takes no argument.
sweep_cases <- function(target, dir) {
  rows <- if (length(target$args)) {
    expand.grid(arg = names(target$args), bad = names(wrong_values), stringsAsFactors = FALSE)
  } else {
    data.frame(arg = NA_character_, bad = NA_character_)
  }
  lapply(seq_len(nrow(rows)), function(i) {
    arg <- rows$arg[i]
    bad <- rows$bad[i]
    sources <- target$args
    if (!is.na(arg)) sources[[arg]] <- wrong_values[[bad]]
    check <- if (is.na(arg)) "TRUE" else target$results[[arg]][bad]
    check <- if (is.null(check) || is.na(check)) NA_character_ else check
    id <- if (is.na(arg)) sprintf("%s()", target$name) else
      sprintf("%s with %s = %s", target$name, arg, bad)
    file <- file.path(dir, sprintf("%s-%d.rds", target$name, i))
    code <- c(
      "local({",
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
         error = if (!is.na(arg)) target$errors[[arg]], code = code, file = file)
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
# ended its child, the child's exit status and the end of its standard error.
sweep_outcomes <- function(cases) {
  batch <- identical(Sys.getenv("QUORVEL_SWEEP_BATCH"), "1")
  groups <- if (batch) unname(split(cases, vapply(cases, `[[`, "", "target"))) else
    lapply(cases, list)
  children <- sweep_run_groups(groups)
  ended <- function(child) !is.list(child) || !identical(child$status, 0L)
  if (batch) {
    # A batch whose child did not end cleanly: every one of its cases runs again alone.
    again <- unlist(groups[vapply(children, ended, TRUE)], recursive = FALSE)
    unlink(vapply(again, `[[`, "", "file"))
    names(again) <- NULL
    retried <- sweep_run_groups(lapply(again, list))
    children <- c(children, retried)
    groups <- c(groups, lapply(again, list))
  }
  last_child <- list()
  for (g in seq_along(groups)) {
    for (case in groups[[g]]) last_child[[case$id]] <- children[[g]]
  }
  lapply(cases, function(case) {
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
# position passed (0, 1, TRUE, and the zeros of the long vector) lies inside it.
no_slot <- "no slot of name \"ref\"|get a slot \\(\"ref\"\\)|slot \"ref\""
not_extptr <- "must be an external pointer"

sweep_targets <- list(
  sweep_target("R_isNativeNull", "entry", c(pointer = "doubles()@ref"),
               errors = list(pointer = not_extptr),
               results = list(pointer = c(
                 "an external pointer with a null address" = "isTRUE(value)"))),
  sweep_target("R_isNilPointer", "entry", c(x = "doubles()"),
               errors = list(x = paste(no_slot, not_extptr, sep = "|")),
               results = list(x = c(
                 "an external pointer with a null address" = "isTRUE(value)",
                 "a reference of the wrong type" = "isFALSE(value)"))),
  sweep_target("R_addressOfPointer", "entry", c(pointer = "doubles()@ref"),
               errors = list(pointer = not_extptr),
               results = list(pointer = c(
                 "an external pointer with a null address" = "identical(value, '0x0')"))),
  sweep_target("isNilPointer", "wrapper", c(x = "doubles()"),
               errors = list(x = paste(no_slot, not_extptr, sep = "|")),
               results = list(x = c(
                 "an external pointer with a null address" = "isTRUE(value)",
                 "a reference of the wrong type" = "isFALSE(value)"))),
  sweep_target("isNativeNull", "wrapper", c(ptr = "doubles()@ref"),
               errors = list(ptr = "'ptr' must be an external pointer"),
               results = list(ptr = c(
                 "an external pointer with a null address" = "isTRUE(value)"))),
  sweep_target("addressOf", "wrapper", c(x = "doubles()"),
               errors = list(x = "'x' must be a reference object or an external pointer"),
               results = list(x = c(
                 "an external pointer with a null address" = "identical(value, '0x0')",
                 "a reference of the wrong type" = "grepl('^0x[0-9a-f]+$', value)")))
)

entry_points <- Quorvel:::.entry_points
# Exported R functions; S4 generics (show) are R's own, with methods that print.
exported_functions <- Filter(function(name) {
  f <- getExportedValue("Quorvel", name)
  is.function(f) && !methods::is(f, "genericFunction")
}, getNamespaceExports("Quorvel"))
target_names <- vapply(sweep_targets, `[[`, "", "name")

test_that("the sweep covers every .Call entry point and every exported function", {
  expect_length(entry_points, 13)
  expect_identical(setdiff(entry_points, target_names), character())
  expect_identical(setdiff(exported_functions, target_names), character())
})

# Entry points not in the loaded library (families still to come) are left out.
sweep_loaded <- Filter(function(target) {
  target$call != "entry" || !is.null(get(target$name, envir = asNamespace("Quorvel")))
}, sweep_targets)

sweep_dir <- tempfile("quorvel-sweep-")
dir.create(sweep_dir)
sweep_all <- unlist(lapply(sweep_loaded, sweep_cases, dir = sweep_dir), recursive = FALSE)
sweep_results <- sweep_outcomes(sweep_all)
for (i in seq_along(sweep_all)) sweep_expect(sweep_all[[i]], sweep_results[[i]])
unlink(sweep_dir, recursive = TRUE)
