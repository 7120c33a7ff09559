# Classed error conditions raised from native code, through the glue fixture.

catch <- function(expr) tryCatch(expr, condition = function(cnd) cnd)
raise_values <- function(names, values, null_value = rep(FALSE, length(names)),
                         class = "myError", message = "boom") {
  catch(fx("fx_raise_values", class, message, names, values, null_value))
}

test_that("raiseError gives a condition of message and call only", {
  cnd <- catch(fx("fx_raise", "myError", "boom"))
  expect_identical(class(cnd), c("myError", "error", "condition"))
  expect_identical(names(cnd), c("message", "call"))
  expect_identical(unclass(cnd), list(message = "boom", call = NULL))
  expect_identical(conditionMessage(cnd), "boom")
  expect_null(conditionCall(cnd))
})

test_that("the condition is caught by its class, by error and by condition", {
  for (cls in c("myError", "error", "condition")) {
    handlers <- list(function(cnd) "other", function(cnd) conditionMessage(cnd))
    names(handlers) <- c("otherError", cls)
    got <- do.call(tryCatch, c(list(quote(fx("fx_raise", "myError", "boom"))), handlers))
    expect_identical(got, "boom")
  }
  expect_error(fx("fx_raise", "myError", "boom"), "boom", class = "myError")
  expect_error(fx("fx_raise", "myError", "boom"), class = "error")
  seen <- NULL
  tryCatch(withCallingHandlers(fx("fx_raise", "myError", "boom"),
                               myError = function(cnd) seen <<- class(cnd)),
           error = function(cnd) NULL)
  expect_identical(seen, c("myError", "error", "condition"))
})

test_that("a handler for another class does not take the condition", {
  expect_error(tryCatch(fx("fx_raise", "myError", "boom"), otherError = function(cnd) "no"),
               "boom", class = "myError")
})

test_that("one pair gives a third element that is the very object passed", {
  env <- new.env()
  cnd <- raise_values("where", list(env))
  expect_identical(names(cnd), c("message", "call", "where"))
  expect_identical(cnd$where, env)
  expect_identical(class(cnd), c("myError", "error", "condition"))
})

# description, names (NA for a null pointer), values, null-pointer values, expected elements
# after message and call.
pair_cases <- list(
  list("a null pointer first gives no pairs", NA_character_, list(1), FALSE, list()),
  list("a name followed by a null pointer is dropped", "a", list(1), TRUE, list()),
  list("a name left without its value is dropped", c("a", "b"), list(1, 2), c(FALSE, TRUE),
       list(a = 1)),
  list("a null value ends the list", c("a", "b", "c"), list(1, 2, 3), c(FALSE, TRUE, FALSE),
       list(a = 1)),
  list("a null name ends the list", c("a", NA, "c"), list(1, 2, 3), c(FALSE, FALSE, FALSE),
       list(a = 1)),
  list("R NULL is a value", c("a", "b"), list(NULL, 2), c(FALSE, FALSE),
       list(a = NULL, b = 2)),
  list("four pairs stay in order", c("d", "c", "b", "a"), list(1L, "two", list(3), NULL),
       rep(FALSE, 4), list(d = 1L, c = "two", b = list(3), a = NULL)),
  list("a repeated name gives two elements", c("a", "a"), list(1, 2), c(FALSE, FALSE),
       list(a = 1, a = 2)),
  list("call is not compared with", "call", list(quote(f(x))), FALSE, list(call = quote(f(x))))
)

for (case in pair_cases) {
  local({
    case <- case
    test_that(paste("pairs:", case[[1]]), {
      cnd <- raise_values(case[[2]], case[[3]], case[[4]])
      expect_identical(unclass(cnd), c(list(message = "boom", call = NULL), case[[5]]))
      expect_identical(conditionMessage(cnd), "boom")
      expect_null(conditionCall(cnd))
      # R_raiseCondition reads its pairs the same way.
      cnd <- catch(fx("fx_raise_condition", c("myError", "baseError"), "boom", case[[2]],
                      case[[3]], case[[4]]))
      expect_identical(unclass(cnd), c(list(message = "boom", call = NULL), case[[5]]))
      expect_identical(class(cnd), c("myError", "baseError", "error", "condition"))
    })
  })
}

test_that("no pairs at all gives message and call", {
  cnd <- catch(fx("fx_raise_no_pairs", "myError"))
  expect_identical(unclass(cnd), list(message = "no pairs", call = NULL))
})

test_that("a second message element leaves conditionMessage with the message", {
  cnd <- raise_values("message", list("not this"))
  expect_identical(names(cnd), c("message", "call", "message"))
  expect_identical(cnd[[3]], "not this")
  expect_identical(conditionMessage(cnd), "boom")
})

test_that("the class name error gives error twice", {
  cnd <- raise_values(character(), list(), logical(), class = "error")
  expect_identical(class(cnd), c("error", "error", "condition"))
})

test_that("the message is kept as it stands, per-cent signs included", {
  expect_identical(conditionMessage(catch(fx("fx_raise", "myError", "100% %s %d %n"))),
                   "100% %s %d %n")
})

test_that("values that glue makes and protects reach the condition", {
  cnd <- catch(fx("fx_raise_fresh_values"))
  expect_identical(unclass(cnd),
                   list(message = "fresh values", call = NULL, a = 42L, b = "forty-two"))
  expect_s3_class(cnd, "freshError")
})

test_that("an uncaught condition reports its message with no call", {
  res <- run_child(c("fx('fx_raise', 'myError', 'boom: 50%')", "cat('not reached\\n')"))
  expect_false(res$status == 0L)
  expect_identical(res$stderr[1], "Error: boom: 50%")
  expect_identical(res$stdout, character())
})

test_that("a stop from the global environment that returns hands control back", {
  seen <- list()
  assign("stop", function(cnd) {
    seen[[length(seen) + 1]] <<- cnd
    "stop returned"
  }, envir = globalenv())
  on.exit(rm("stop", envir = globalenv()))
  # R's evaluator reports a .Call that leaves protections behind on the message stream; the
  # calls stand directly in the captured expressions so that it checks each one. The fixture
  # that leaves one protection on purpose shows that the check sees it; the error after it
  # unwinds to try(), which resets the protection stack, so no later check reports it again.
  sym <- function(name) getNativeSymbolInfo(name, fixture_dll())
  unbalanced <- sym("fx_unbalanced")
  expect_match(capture.output(try({
    invisible(.Call(unbalanced))
    stop("unwinding resets the protection stack")
  }, silent = TRUE), type = "message"), "stack imbalance in '.Call'", fixed = TRUE, all = FALSE)
  raise <- sym("fx_raise")
  raise_values <- sym("fx_raise_values")
  raise_fresh <- sym("fx_raise_fresh_values")
  value <- NULL
  msgs <- capture.output(value <- .Call(raise, "myError", "boom"), type = "message")
  expect_identical(value, "returned")
  expect_identical(msgs, character())
  value <- NULL
  msgs <- capture.output(
    value <- .Call(raise_values, "myError", "boom", c("a", "b"), list(1, NULL),
                   c(FALSE, FALSE)),
    type = "message")
  expect_identical(value, "returned")
  expect_identical(msgs, character())
  value <- NULL
  msgs <- capture.output(value <- .Call(raise_fresh), type = "message")
  expect_identical(value, "returned")
  expect_identical(msgs, character())
  expect_length(seen, 3)
  expect_identical(class(seen[[1]]), c("myError", "error", "condition"))
  expect_identical(unclass(seen[[2]]), list(message = "boom", call = NULL, a = 1, b = NULL))
})
