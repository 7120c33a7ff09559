# Timing pairs of blocks. A block is a function of n that runs its work n times and returns
# the elapsed seconds (measured inside the fixture with clock_gettime). A pair holds a case
# and its floor; both are calibrated once and then timed in alternating order, once per
# repetition, so that each repetition gives one ratio measured under the same load.

# A pair. kind is "target" (the case must be within target of its floor), "prescribed"
# (the algorithm demands more work than the floor; shown, not judged) or "peer".
bq_pair <- function(id, family, what, case, floor, floor_what, target = 1.10,
                    kind = "target", per = 1, unit = "call", group = NA_character_,
                    size = NA_real_, check = NULL, note = "", setup = NULL,
                    teardown = NULL, n_max = 1e9) {
  list(id = id, family = family, what = what, case = case, floor = floor,
       floor_what = floor_what, target = target, kind = kind, per = per, unit = unit,
       group = group, size = size, check = check, note = note, setup = setup,
       teardown = teardown, n_max = n_max)
}

# The count that makes block take about budget seconds, at most n_max (for loops whose
# untimed work between timed calls would otherwise grow without bound).
bq_calibrate <- function(block, budget, n_max = 1e9) {
  n <- 1
  repeat {
    t <- block(n)
    if (t >= budget / 5 || n >= n_max) break
    n <- min(n_max, n * min(100, max(2, ceiling(budget / 5 / max(t, 1e-8)))))
  }
  max(1, min(n_max, round(n * budget / max(t, 1e-9))))
}

# Times one pair: reps repetitions of case and floor; returns one row of results.
bq_time_pair <- function(p, reps, budget) {
  if (!is.null(p$setup)) p$setup()
  if (!is.null(p$teardown)) on.exit(p$teardown())
  if (!is.null(p$check)) p$check()
  invisible(gc(FALSE))
  nc <- bq_calibrate(p$case, budget, p$n_max)
  nf <- bq_calibrate(p$floor, budget, p$n_max)
  # Case, floor, floor, case in each repetition: a drift in speed (load, heap growth)
  # weighs on both alike. No collection is forced between blocks, so that neither starts on
  # a freshly emptied heap.
  tc <- tf <- numeric(reps)
  for (r in seq_len(reps)) {
    a <- p$case(nc)
    b <- p$floor(nf) + p$floor(nf)
    a <- a + p$case(nc)
    tc[r] <- a / (2 * nc)
    tf[r] <- b / (2 * nf)
  }
  ratio <- tc / tf
  med <- stats::median(ratio)
  data.frame(
    id = p$id, family = p$family, what = p$what, floor_what = p$floor_what,
    kind = p$kind, group = p$group, size = p$size, unit = p$unit,
    floor_ns = stats::median(tf) / p$per * 1e9,
    case_ns = stats::median(tc) / p$per * 1e9,
    ratio = med, ratio_q1 = unname(stats::quantile(ratio, 0.25)),
    ratio_q3 = unname(stats::quantile(ratio, 0.75)), ratio_lo = min(ratio),
    ratio_hi = max(ratio),
    reps = reps, n_case = nc, n_floor = nf, target = p$target,
    met = if (p$kind == "target") med <= p$target else NA,
    note = p$note, stringsAsFactors = FALSE
  )
}
