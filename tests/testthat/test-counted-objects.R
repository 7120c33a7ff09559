# Counted native objects and objects given to the library, at the run-time's interface: the
# fixture's counted cells keep their own count (freed at zero, logging their id), and what a
# call takes over is kept by a fixture list until it drops it.

fx("fx_cnt_register")
counted <- function(id, given = TRUE) fx("fx_cnt_new", id, given)
counts <- function(x) fx("fx_cnt_counts", x)
freed <- function() {
  gc()
  fx("fx_cnt_freed_ids")
}
msg <- function(expr) tryCatch({ expr; "no error" }, error = conditionMessage)

test_that("R holds its counts of one object whatever its references, and releases them all", {
  freed()
  a <- counted(1L)
  expect_identical(counts(a), c(1L, 1L))
  b <- fx("fx_cnt_alias", a, TRUE)
  expect_identical(counts(a), c(2L, 2L))
  borrowed <- fx("fx_cnt_alias", a, FALSE)
  expect_identical(counts(borrowed), c(2L, 2L))
  fx("fx_cnt_unref", b)
  expect_identical(counts(a), c(1L, 1L))
  expect_identical(counts(b), c(1L, 1L))
  rm(a, b, borrowed)
  expect_identical(freed(), 1L)
  # A borrowed address takes a count of R's own; R's last, released by hand, ends R's
  # references while the library's count keeps the object.
  x <- counted(2L, given = FALSE)
  expect_identical(counts(x), c(2L, 1L))
  fx("fx_cnt_unref", x)
  expect_identical(msg(counts(x)),
                   "argument 'x' refers to a fx_counted that was ended by fx_cnt_unref(): it can no longer be used")
  rm(x)
  expect_identical(freed(), integer())
  fx("fx_cnt_drop_taken")
  expect_identical(freed(), 2L)
})

test_that("a counted object given away keeps a count of R's", {
  freed()
  a <- counted(3L)
  fx("fx_cnt_give", a, NULL)
  expect_identical(counts(a), c(2L, 1L))
  rm(a)
  expect_identical(freed(), integer())
  fx("fx_cnt_drop_taken")
  expect_identical(freed(), 3L)
})

test_that("a given object is a lent child of its owner, or ended when it cannot be one", {
  fx("fx_nobj_ended")
  o <- fx("fx_nobj_new", 10L, TRUE)
  k <- fx("fx_nobj_new", 11L, TRUE)
  fx("fx_cnt_give", k, o)
  expect_identical(fx("fx_nobj_info", k)[c("owned", "parent")], c(owned = 0L, parent = 1L))
  fx("fx_nobj_end", o)
  expect_match(msg(fx("fx_nobj_value", k)),
               "ended by the end of its parent fx_cell (fx_nobj_end())", fixed = TRUE)
  # Given to its own descendant: it cannot be its child's child, so it is ended.
  p <- fx("fx_nobj_new", 20L, TRUE)
  q <- fx("fx_nobj_new", 21L, TRUE)
  fx("fx_nobj_parent", q, p)
  fx("fx_cnt_give", p, q)
  expect_identical(msg(fx("fx_nobj_value", p)),
                   "argument 'x' refers to a fx_cell that was ended by fx_cnt_give(): it can no longer be used")
  expect_identical(fx("fx_nobj_value", q), 21L)
  rm(o, k, p, q)
  gc()
  # R ended only what it still owned; the library frees what it was given.
  expect_setequal(fx("fx_nobj_ended"), c(10L, 21L))
  fx("fx_cnt_drop_taken")
  # Memory R allocated is refused before anything changes.
  block <- fx("fx_nobj_block", 8L, FALSE)
  expect_error(fx("fx_cnt_give", block, NULL), "is memory that R allocated: it cannot be given",
               fixed = TRUE)
  expect_identical(fx("fx_nobj_info", block)[["ended"]], 0L)
})
