# The Quorvel benchmark suite: builds the benchmark fixture against the installed Quorvel
# (and the peer fixtures when Rcpp or cpp11 is installed), times every case against its
# floor in this one R process, and reports medians, spreads and ratios.
#
# Usage: Rscript bench/run.R [--quick] [--reps N] [--out DIR] [--only REGEX] [--no-peers]
#   --quick     a few seconds: smaller sizes, three repetitions, short blocks (CI)
#   --out DIR   also write DIR/results.csv, DIR/results.md and DIR/ratios.png
# It fails (non-zero exit) when the fixture does not build or a case's check fails; it never
# fails on a timing.

args <- commandArgs(trailingOnly = TRUE)
options(width = 200)
opt <- function(flag) flag %in% args
opt_value <- function(flag, default) {
  i <- match(flag, args)
  if (is.na(i) || i == length(args)) default else args[i + 1]
}
quick <- opt("--quick")
reps <- as.integer(opt_value("--reps", if (quick) 3 else 21))
out_dir <- opt_value("--out", NA)
only <- opt_value("--only", NA)
budget <- if (quick) 0.001 else 0.02

file_arg <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
bench_dir <- normalizePath(dirname(file_arg[1]))
for (f in c("build.R", "timing.R", "cases.R", "report.R")) {
  source(file.path(bench_dir, "R", f))
}

suppressPackageStartupMessages(library(Quorvel))
work <- file.path(tempdir(), "quorvel-bench")

sz <- bench_sizes(quick)

machine <- function() {
  cpu <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
  cpu <- if (length(cpu)) trimws(sub(".*:", "", cpu[1])) else "unknown CPU"
  aff <- tryCatch(system2("taskset", c("-cp", Sys.getpid()), stdout = TRUE, stderr = TRUE),
                  error = function(e) "unknown", warning = function(w) "unknown")
  gxx <- tryCatch(system2("g++", "--version", stdout = TRUE)[1], error = function(e) "?")
  c(sprintf("machine: %s, %d cores; load average %s", cpu, parallel::detectCores(),
            paste(readLines("/proc/loadavg"), collapse = "")),
    sprintf("R %s; %s; Quorvel %s; affinity: %s", getRversion(), gxx,
            utils::packageVersion("Quorvel"), sub(".*: ", "", aff[length(aff)])),
    sprintf("mode: %s; %d repetitions per pair; blocks of about %g ms", if (quick)
      "quick" else "full", reps, budget * 1e3))
}

cat(machine(), sep = "\n")

# The fixture and its classes.
loaded <- load_fixture(bench_dir, work)
for (fam in names(loaded$missing)) {
  cat(sprintf("skipped %s: Quorvel.so lacks %s\n", fam,
              paste(loaded$missing[[fam]], collapse = ", ")))
}
fx <- loaded$fx
families <- loaded$families

peers <- list()
if (!opt("--no-peers")) {
  for (pkg in c("Rcpp", "cpp11")) {
    peers[[pkg]] <- build_peer(bench_dir, work, pkg)
    if (is.character(peers[[pkg]])) cat(sprintf("peer %s skipped: %s\n", pkg, peers[[pkg]]))
  }
} else {
  cat("peers skipped: --no-peers\n")
}

pairs <- list()
for (fam in families) {
  maker <- get(paste0("cases_", fam))
  pairs <- c(pairs, maker(fx, sz))
}
pairs <- c(pairs, cases_peers(fx, peers, families))
if (!is.na(only)) pairs <- Filter(function(p) grepl(only, p$id), pairs)
if (!length(pairs)) stop("no case to run", if (!is.na(only)) paste0(" matches '", only, "'"),
                         call. = FALSE)

started <- Sys.time()
res <- do.call(rbind, lapply(pairs, function(p) {
  row <- bq_time_pair(p, reps, budget)
  cat(sprintf("  %-28s %8s x floor (%s-%s)\n", p$id, fmt_ratio(row$ratio),
              fmt_ratio(row$ratio_lo), fmt_ratio(row$ratio_hi)))
  row
}))
elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))

cat("\n")
print_results(res)
g <- growth_table(res)
if (!is.null(g) && nrow(g)) {
  cat("\ncost per unit as the size grows (case time per unit / the same at the smallest size)\n")
  print(transform(g, case_ns = fmt_time(case_ns), floor_ns = fmt_time(floor_ns),
                  growth = fmt_ratio(growth)), row.names = FALSE, right = FALSE)
}
pt <- peer_table(res)
if (!is.null(pt)) {
  cat("\npeers\n")
  print(pt, row.names = FALSE, right = FALSE)
}
if (!is.na(out_dir)) {
  dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
  utils::write.csv(res, file.path(out_dir, "results.csv"), row.names = FALSE)
  write_markdown(res, file.path(out_dir, "results.md"), machine())
  write_chart(res, file.path(out_dir, "ratios.png"))
  cat(sprintf("\nwrote %s/results.csv, results.md and ratios.png\n", out_dir))
}
judged <- res$kind == "target"
cat(sprintf("\nbench: %d pairs in %.1f s; %d of %d targets met, %d missed (timings never fail the run)\n",
            nrow(res), elapsed, sum(res$met[judged]), sum(judged), sum(!res$met[judged])))
