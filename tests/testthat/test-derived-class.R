# The derived-class method bridge, through classes derived from RDerivedClass in the glue
# fixture: "Counting" counts how often its fallback list is asked for, "Overriding" overrides
# R_getMethods and "Throwing" throws from it. Between R and the fixture a logical NA stands
# for a null pointer.

setClass("FixtureDerivedPtr", contains = "RNativeReference", where = globalenv())

derived <- function(methods = NULL, defaults = NULL) fx("fx_dc_new", methods, defaults)
# Gives each instance's list back, then deletes it.
drop <- function(...) for (d in list(...)) fx("fx_dc_delete", d, TRUE)
lookup <- function(d, name) fx("fx_dc_lookup", d, name)

row3 <- paste0("NULL value passed to R_getNativeReference. This may not be an error, but it ",
               "could be.\n      Have you loaded an object from a previous R session?")
failed_call <- "problem when calling an R function as a method from a C++ class"

aba <- list(a = "first a", b = "b", a = "second a")
one_list <- list(
  list("a null list", NA, "a", NA),
  list("an R NULL list", NULL, "a", NA),
  list("a list without names", list(1, 2), "a", NA),
  list("an empty names attribute", structure(list(), names = character()), "a", NA),
  list("a, b, a: the first a", aba, "a", "first a"),
  list("a, b, a: b", aba, "b", "b"),
  list("a, b, a: a miss is a null pointer, not R NULL", aba, "c", NA),
  list("a name differing in case", list(Run = 1), "run", NA),
  list("run beside runAll", list(runAll = 1, run = 2), "run", 2),
  list("runAll beside run", list(run = 1, runAll = 2), "runAll", 2),
  list("a name that only begins a list name", list(runAll = 1), "run", NA),
  list("an element that is R NULL", list(a = NULL), "a", NULL)
)

for (case in one_list) {
  local({
    case <- case
    test_that(paste("lookup in one list:", case[[1]]), {
      # The instance's own list names everything, and is not searched.
      d <- derived(list(a = "own", b = "own", c = "own", run = "own", runAll = "own"))
      on.exit(drop(d))
      expect_identical(fx("fx_dc_lookup_in", d, case[[3]], case[[2]]), case[[4]])
    })
  })
}

test_that("lookup in one list gives the element itself", {
  d <- derived()
  on.exit(drop(d))
  f <- function(x) x
  expect_identical(fx("fx_dc_lookup_in", d, "f", list(g = sum, f = f)), f)
})

# Own list, fallback list, name, expected element, times the fallback list is asked for.
for_instance <- list(
  list("the own list has the name", list(a = "own"), list(a = "fallback"), "a", "own", 0L),
  list("the own list lacks the name", list(b = "own"), list(a = "fallback"), "a",
       "fallback", 1L),
  list("the own list is a null pointer", NA, list(a = "fallback"), "a", "fallback", 1L),
  list("the own list is R NULL", NULL, list(a = "fallback"), "a", "fallback", 1L),
  list("neither list has the name", list(b = 1), list(c = 2), "a", NA, 1L),
  list("no fallback list (null pointer)", list(b = 1), NA, "a", NA, 1L),
  list("no fallback list (R NULL)", list(b = 1), NULL, "a", NA, 1L),
  list("an R NULL element in the own list is found", list(a = NULL), list(a = "fallback"),
       "a", NULL, 0L)
)

for (case in for_instance) {
  local({
    case <- case
    test_that(paste("lookup for an instance:", case[[1]]), {
      d <- derived(case[[2]], case[[3]])
      on.exit(drop(d))
      expect_identical(lookup(d, case[[4]]), list(case[[5]], case[[6]]))
    })
  })
}

test_that("lookup for an instance caches nothing", {
  d <- derived(list(b = 1), list(a = "fallback"))
  on.exit(drop(d))
  expect_identical(lookup(d, "a"), list("fallback", 1L))
  expect_identical(lookup(d, "a"), list("fallback", 1L))
  fx("fx_dc_set", d, list(a = "own"))
  expect_identical(lookup(d, "a"), list("own", 0L))
})

test_that("the constructor stores the list as given, and R_getMethods returns it", {
  methods <- list(a = function() 1)
  d1 <- derived(methods)
  d2 <- derived(NULL)
  d3 <- derived(NA)
  on.exit(drop(d1, d2, d3))
  expect_identical(fx("fx_dc_get", d1), methods)
  expect_identical(fx("fx_dc_get", d2), NULL)
  expect_identical(fx("fx_dc_get", d3), NA)
  expect_identical(derivedClassMethods(d1), methods)
  expect_identical(derivedClassMethods(d2), NULL)
  # A null pointer reaches R as R NULL.
  expect_identical(derivedClassMethods(d3), NULL)
  fx("fx_dc_set", d3, methods)
  expect_identical(derivedClassMethods(d3), methods)
})

test_that("an override of R_getMethods decides what R reads; the lookup reads methodList", {
  own <- list(a = "own")
  shown <- list(z = "shown")
  d1 <- fx("fx_dc_new_overriding", own, shown)
  d2 <- fx("fx_dc_new_overriding", own, NA)
  on.exit(drop(d1, d2))
  expect_identical(derivedClassMethods(d1), shown)
  expect_identical(derivedClassMethods(d2), NULL)
  expect_identical(lookup(d1, "a"), list("own", NA_integer_))
  expect_identical(lookup(d1, "z"), list(NA, NA_integer_))
})

test_that("a C++ exception from R_getMethods becomes an R error", {
  d <- fx("fx_dc_new_throwing")
  on.exit(drop(d))
  expect_error(derivedClassMethods(d), "C++ exception in R_getMethods: no list here",
               fixed = TRUE)
})

test_that("derivedClassMethods fails on a null address and on what is not a reference", {
  d <- derived(list(a = 1))
  fx("fx_dc_delete", d, TRUE)
  expect_error(derivedClassMethods(d), row3, fixed = TRUE)
  expect_error(.Call(Quorvel:::R_getDerivedClassMethods, 1), 'slot ("ref")', fixed = TRUE)
  expect_error(derivedClassMethods(1), "'x' must be a reference object, not an object of type double",
               fixed = TRUE)
})

test_that("callMethod evaluates in the global environment", {
  d <- derived()
  on.exit(drop(d))
  assign("qv_where", function() "global", envir = globalenv())
  assign("qv_value", 42, envir = globalenv())
  on.exit(rm("qv_where", "qv_value", envir = globalenv()), add = TRUE)
  qv_where <- function() "local"
  qv_value <- 0
  expect_identical(fx("fx_dc_call", d, quote(qv_where())), "global")
  expect_identical(fx("fx_dc_call", d, quote(identity(qv_value))), 42)
  expect_identical(fx("fx_dc_calls_returned", d), 2L)
})

test_that("an R error in callMethod ends the call without returning to its caller", {
  d <- derived()
  on.exit(drop(d))
  expect_error(fx("fx_dc_call", d, quote(stop("boom in a method"))), "boom in a method",
               fixed = TRUE)
  expect_identical(fx("fx_dc_calls_returned", d), 0L)
  expect_identical(fx("fx_dc_call", d, quote(1 + 1)), 2)
  expect_identical(fx("fx_dc_calls_returned", d), 1L)
})

test_that("a method body finds, calls and reports its R function", {
  d <- derived(list(scale = function(x) x * 2), list(shift = function(x) x + 1))
  on.exit(drop(d))
  expect_identical(fx("fx_dc_invoke", d, "scale", 21), 42)
  expect_identical(fx("fx_dc_invoke", d, "shift", 41), 42)
  expect_error(fx("fx_dc_invoke", d, "missing", 1), failed_call, fixed = TRUE)
})

test_that("raiseRError raises its one fixed message", {
  d <- derived()
  on.exit(drop(d))
  e <- tryCatch(fx("fx_dc_raise", d), error = identity)
  expect_s3_class(e, "simpleError")
  expect_identical(conditionMessage(e), failed_call)
})

test_that("getMethodNames reports no names; R_GetMethodInfo a new empty vector", {
  expect_identical(fx("fx_dc_method_names", TRUE), list(0L, TRUE))
  expect_identical(fx("fx_dc_method_names", FALSE), list(-1L, TRUE))
  d <- derived()
  on.exit(drop(d))
  expect_identical(fx("fx_dc_method_info", d), list(character(), character(), TRUE))
})

# Preservation, seen through R's collector: a watched list is reachable only through the
# instances that preserve it; its one element is an environment whose finalizer counts in
# state$collected, so collected() tells whether a full gc() freed the list.
new_state <- function() {
  state <- new.env()
  state$collected <- 0L
  state
}
count_collection <- function(state) function(e) state$collected <- state$collected + 1L
watched_list <- function(state) {
  probe <- new.env()
  reg.finalizer(probe, count_collection(state))
  list(probe = probe)
}
collected <- function(state) {
  gc()
  state$collected
}

test_that("a list that only an instance holds outlives its last R binding", {
  # The watched list alone is collected once unbound: what the tests below count is R's
  # collector freeing the list, so a list an instance holds must not be counted.
  a <- new_state()
  l <- watched_list(a)
  rm(l)
  expect_identical(collected(a), 1L)
  b <- new_state()
  d <- derived(watched_list(b))
  on.exit(drop(d))
  expect_identical(collected(b), 0L)
  expect_identical(names(derivedClassMethods(d)), "probe")
})

nones <- list("R NULL" = NULL, "a null pointer" = NA)
for (i in seq_along(nones)) {
  local({
    none <- nones[[i]]
    test_that(paste("the constructor preserves a list once; setting", names(nones)[i],
                    "gives it back"), {
      a <- new_state()
      d <- derived(watched_list(a))
      on.exit(drop(d))
      expect_identical(collected(a), 0L)
      fx("fx_dc_set", d, none)
      expect_identical(collected(a), 1L)
    })
  })
}

test_that("replacing the list releases the old one and preserves the new one", {
  a <- new_state()
  b <- new_state()
  d <- derived(watched_list(a))
  on.exit(drop(d))
  fx("fx_dc_set", d, watched_list(b))
  expect_identical(c(collected(a), collected(b)), c(1L, 0L))
  fx("fx_dc_set", d, NULL)
  expect_identical(collected(b), 1L)
})

test_that("setting the list already held keeps one preservation", {
  a <- new_state()
  d <- derived(watched_list(a))
  on.exit(drop(d))
  fx("fx_dc_set", d, fx("fx_dc_get", d))
  fx("fx_dc_set", d, fx("fx_dc_get", d))
  expect_identical(collected(a), 0L)
  fx("fx_dc_set", d, NULL)
  expect_identical(collected(a), 1L)
})

test_that("two instances that share a list each hold a preservation of their own", {
  a <- new_state()
  l <- watched_list(a)
  d1 <- derived(l)
  d2 <- derived(NULL)
  fx("fx_dc_set", d2, l)
  rm(l)
  on.exit(drop(d1, d2))
  fx("fx_dc_set", d1, NULL)
  expect_identical(collected(a), 0L)
  fx("fx_dc_set", d2, NULL)
  expect_identical(collected(a), 1L)
})

test_that("a copy holds a preservation of its own and keeps the fallback list", {
  a <- new_state()
  d1 <- derived(watched_list(a), list(fb = "fallback"))
  d2 <- fx("fx_dc_copy", d1)
  on.exit(drop(d1, d2))
  expect_identical(fx("fx_dc_get", d2), fx("fx_dc_get", d1))
  expect_identical(lookup(d2, "fb"), list("fallback", 1L))
  fx("fx_dc_set", d2, NULL)
  expect_identical(collected(a), 0L)
  fx("fx_dc_set", d1, NULL)
  expect_identical(collected(a), 1L)
})

test_that("assignment releases the list replaced and preserves the other's again", {
  a <- new_state()
  b <- new_state()
  d1 <- derived(watched_list(a))
  d2 <- derived(watched_list(b))
  on.exit(drop(d1, d2))
  fx("fx_dc_assign", d2, d1)
  expect_identical(c(collected(a), collected(b)), c(0L, 1L))
  fx("fx_dc_assign", d1, d1)
  fx("fx_dc_set", d1, NULL)
  expect_identical(collected(a), 0L)
  fx("fx_dc_set", d2, NULL)
  expect_identical(collected(a), 1L)
})

test_that("deleting an instance does not give its list back", {
  # A second list that nothing holds shows that the child's gc() does collect.
  res <- run_child(c(
    "setClass('FixtureDerivedPtr', contains = 'RNativeReference')",
    "state <- new.env()",
    "watched <- function(name) local({",
    "  state[[name]] <- 0L",
    "  probe <- new.env()",
    "  reg.finalizer(probe, function(e) state[[name]] <- state[[name]] + 1L)",
    "  list(probe = probe)",
    "})",
    "d <- fx('fx_dc_new', watched('held'), NULL)",
    "free <- watched('free')",
    "invisible(fx('fx_dc_delete', d, FALSE))",
    "rm(d, free)",
    "invisible(gc())",
    "cat(state$held, state$free, '\\n')"
  ))
  expect_identical(res$status, 0L)
  expect_identical(trimws(res$stdout), "0 1")
})
