# Objects a C++ library lends an R method (an override's reference and pointer arguments):
# usable during the call, ended after it (R's own references to them stay as they were).

skip_on_cran()  # generates and installs a package

lent_binding <- local({
  made <- NULL
  function() {
    if (!is.null(made)) return(made)
    made <<- make_cpp_test_binding("lentbind", "lent.hpp")
    made
  }
})

test_that("an argument an R method keeps is ended when the method returns; R's own references stay", {
  b <- lent_binding()
  out <- run_binding_code(b, c(
    "suppressMessages(library(lentbind, lib.loc = %s))",
    "msg <- function(expr) tryCatch({ expr; 'no error' }, error = conditionMessage)",
    "out <- list(); kept <- NULL",
    "v <- lent_Visitor_R(list(visit = function(item) {",
    "  out$during <<- c(item$text(), item$tag()$weight()); kept <<- item; tag <<- item$tag()",
    "}))",
    "lent_run(v, 'transient'); invisible(gc())",
    "out$after <- msg(kept$text()); out$tag <- msg(tag$weight())",
    # Kept before an R error ends the method: ended all the same.
    "w <- lent_Visitor_R(list(visit = function(item) { kept <<- item; stop('in visit') }))",
    "out$error <- msg(lent_run(w, 'again'))",
    "out$after_error <- msg(kept$text())",
    # An object R holds, passed back to an R method, is R's reference as it was.
    "shelf <- lent_Shelf(); got <- NULL",
    "s <- lent_Visitor_R(list(visit = function(item) NULL, stock = function(shelf) { shelf$add(); got <<- shelf }))",
    "lent_restock(s, shelf); lent_restock(s, shelf)",
    "out$shelf <- c(shelf$count(), msg(got$count()))",
    "out$class <- tryCatch(kept$text(), error = function(e) c(class(e)[1], e$lent_to))",
    "saveRDS(out, %s)"))
  expect_identical(out$during, c("transient", "7"))
  # A reference the method took into the lent object ends with it.
  expect_match(out$tag, "that the library lent to the R method visit() for the length of its call",
               fixed = TRUE)
  expect_identical(out$after,
                   "argument 'self' refers to a lent::Item that the library lent to the R method visit() for the length of its call: it can no longer be used")
  expect_identical(out$class, c("endedReferenceError", "visit"))
  expect_identical(out$error, "in visit")
  expect_match(out$after_error, "lent to the R method visit() for the length of its call", fixed = TRUE)
  # R's own shelf keeps working; the reference the method kept of it was lent, and ended.
  expect_identical(out$shelf[1], "2")
  expect_match(out$shelf[2], "lent to the R method stock() for the length of its call", fixed = TRUE)
})
