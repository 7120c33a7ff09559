# Shared native objects: every reference to one native object sees one state (its owner, its
# end by hand, the values kept with it, its parent and children). The fixture's cells log
# their id when ended.

cell <- function(id, own = TRUE) fx("fx_nobj_new", id, own)
ended <- function() {
  gc()
  fx("fx_nobj_ended")
}
info <- function(x) fx("fx_nobj_info", x)
live <- function() fx("fx_nobj_live")

test_that("aliases share one state: ended through one, every reference says so", {
  ended()
  before <- live()
  a <- cell(1L)
  b <- fx("fx_nobj_alias", a)
  expect_false(attr(b, "new"))
  expect_identical(info(a)[["references"]], 2L)
  expect_identical(fx("fx_nobj_value", b), 1L)
  fx("fx_nobj_end", b)
  for (x in list(a, b)) {
    expect_error(fx("fx_nobj_value", x),
                 "argument 'x' refers to a fx_cell that was ended by fx_nobj_end(): it can no longer be used",
                 fixed = TRUE)
  }
  rm(a, b, x)
  # Ended once, by hand; the collector ends nothing more.
  expect_identical(ended(), 1L)
  expect_identical(live(), before)
})

test_that("the owner's end runs once, when the last reference is collected", {
  ended()
  a <- cell(2L)
  b <- fx("fx_nobj_alias", a)
  rm(a)
  expect_identical(ended(), integer())
  expect_identical(fx("fx_nobj_value", b), 2L)
  rm(b)
  expect_identical(ended(), 2L)
  # Many references, collected in any order: the record of references grows and shrinks.
  a <- cell(4L)
  more <- lapply(1:20, function(i) fx("fx_nobj_alias", a))
  expect_identical(info(a)[["references"]], 21L)
  more[c(TRUE, FALSE)] <- list(NULL)
  expect_identical(ended(), integer())
  expect_identical(info(a)[["references"]], 11L)
  rm(a)
  expect_identical(ended(), integer())
  rm(more)
  expect_identical(ended(), 4L)
  # A lent object is never ended by R.
  lent <- cell(3L, FALSE)
  addr <- lent
  rm(lent, addr)
  expect_identical(ended(), integer())
  fx("fx_nobj_free_lent")
})

test_that("values are kept with the native object, whichever reference kept them", {
  a <- cell(4L)
  local({
    b <- fx("fx_nobj_alias", a)
    fx("fx_nobj_keep", b, "hook", list("kept", 1:3))
    fx("fx_nobj_keep", b, "other", "x")
    fx("fx_nobj_keep", b, "other", "y")
  })
  gc()
  expect_identical(fx("fx_nobj_kept", a, "hook"), list("kept", 1:3))
  expect_identical(fx("fx_nobj_kept", a, "other"), "y")
  expect_null(fx("fx_nobj_kept", a, "none"))
  rm(a)
  expect_identical(ended(), 4L)
})

test_that("a lent child ends with its parent; an owned one stays usable", {
  ended()
  p <- cell(5L)
  lent <- cell(6L, FALSE)
  owned <- cell(7L)
  fx("fx_nobj_parent", lent, p)
  fx("fx_nobj_parent", owned, p)
  expect_identical(info(p)[["children"]], 2L)
  fx("fx_nobj_end", p)
  expect_error(fx("fx_nobj_value", lent),
               "refers to a fx_cell that was ended by the end of its parent fx_cell (fx_nobj_end())",
               fixed = TRUE)
  expect_identical(fx("fx_nobj_value", owned), 7L)
  rm(p, lent, owned)
  expect_identical(sort(ended()), c(5L, 7L))
  fx("fx_nobj_free_lent")
})

test_that("a child keeps its parent alive and is ended first when both are collected", {
  ended()
  p <- cell(8L)
  c <- cell(9L)
  fx("fx_nobj_parent", c, p)
  rm(p)
  expect_identical(ended(), integer())
  expect_identical(info(c)[["parent"]], 1L)
  rm(c)
  expect_identical(ended(), c(9L, 8L))
})

test_that("a reference R held before keeps its relations: no cycle, no second parent", {
  ended()
  p <- cell(10L)
  c <- cell(11L)
  fx("fx_nobj_parent", c, p)
  # p given back by a function of c: an alias, not a child of c.
  alias <- fx("fx_nobj_alias", p)
  fx("fx_nobj_parent", alias, c)
  expect_identical(info(p)[["parent"]], 0L)
  expect_identical(info(c)[["children"]], 0L)
  other <- cell(12L)
  fx("fx_nobj_parent", c, other)
  expect_identical(info(other)[["children"]], 0L)
  rm(p, c, alias, other)
  expect_identical(sort(ended()), 10:12)
})

test_that("a block R owns is ended, then freed, once", {
  ended()
  b <- fx("fx_nobj_block", 16L, TRUE)
  expect_identical(attr(b, "size"), 16)
  expect_identical(fx("fx_nobj_value", b), 99L)
  rm(b)
  expect_identical(ended(), 99L)
  b <- fx("fx_nobj_block", 0L, FALSE)
  rm(b)
  expect_identical(ended(), integer())
})

test_that("the reference R holds is given back, not a new one", {
  ended()
  a <- cell(30L)
  held <- replicate(5, fx("fx_nobj_held", a, ""), simplify = FALSE)
  for (h in held) expect_true(fx("fx_nobj_same", h, a))
  expect_identical(info(a)[["references"]], 1L)
  expect_true(fx("fx_nobj_same", fx("fx_nobj_held", a, "intPtr"), a))
  # Nothing for another class, an alias's own reference aside, or an object ended by hand.
  expect_null(fx("fx_nobj_held", a, "long_intPtr"))
  gone <- cell(31L)
  expect_null(fx("fx_nobj_end_held", gone))
  expect_identical(ended(), 31L)
  # Given back, its end waits for one collection more (see the test after the next), then
  # runs once.
  rm(held, h, a)
  live()
  expect_identical(ended(), integer())
  live()
  expect_identical(ended(), 30L)
  rm(gone)
  expect_identical(ended(), integer())
})

test_that("a reference R held before, given back by a function of a parent, is no child", {
  ended()
  p <- cell(32L)
  c <- cell(33L)
  again <- fx("fx_nobj_held", c, "")
  fx("fx_nobj_parent", again, p)
  expect_identical(info(p)[["children"]], 0L)
  expect_identical(info(c)[["parent"]], 0L)
  # A child asked for twice stays its parent's one child.
  n <- cell(34L, FALSE)
  fx("fx_nobj_parent", n, p)
  fx("fx_nobj_parent", fx("fx_nobj_held", n, ""), p)
  expect_identical(info(p)[["children"]], 1L)
  fx("fx_nobj_end", p)
  expect_error(fx("fx_nobj_value", fx("fx_nobj_held", c, "")), NA)
  expect_error(fx("fx_nobj_value", n), "ended by the end of its parent fx_cell", fixed = TRUE)
  rm(p, c, again, n)
  live()
  expect_identical(ended(), 32L)
  live()
  expect_identical(ended(), 33L)
  fx("fx_nobj_free_lent")
})

test_that("a reference given back while R collects it lives on, and is ended once later", {
  ended()
  before <- live()
  b <- fx("fx_nobj_revive", 35L)
  expect_identical(fx("fx_nobj_value", b), 35L)
  expect_identical(ended(), integer())
  expect_identical(fx("fx_nobj_value", b), 35L)
  rm(b)
  live()
  expect_identical(ended(), 35L)
  # Given back once more after that: its end waits for one more collection after that one.
  b <- fx("fx_nobj_revive", 37L)
  expect_true(fx("fx_nobj_same", fx("fx_nobj_held", b, ""), b))
  rm(b)
  live()
  expect_identical(ended(), integer())
  live()
  expect_identical(ended(), 37L)
  # Given back and dropped at once: ended at the next collection after it is watched again.
  fx("fx_nobj_revive", 36L)
  live()
  expect_identical(ended(), 36L)
  expect_identical(live(), before)
})

test_that("given back as owned or as lent, the reference keeps one owner whose end runs once", {
  ended()
  cases <- list(
    list(first = NA, again = TRUE, id = 40L),    # lent, then given to R
    list(first = TRUE, again = FALSE, id = 41L), # R's, then lent by a function
    list(first = TRUE, again = TRUE, id = 42L))  # R's, given again
  for (case in cases) {
    x <- cell(case$id, case$first)
    y <- fx("fx_nobj_take", x, case$again)
    expect_true(fx("fx_nobj_same", x, y), label = case$id)
    expect_identical(info(x)[c("references", "owned")], c(references = 1L, owned = 1L),
                     label = case$id)
    rm(x, y)
    # Ended once, over collections enough for a reference given back (one more than usual).
    ends <- integer()
    for (k in 1:3) {
      live()
      ends <- c(ends, ended())
    }
    expect_identical(ends, case$id, label = case$id)
  }
})
