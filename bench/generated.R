# A tiny function of a generated binding against the same function bound with Rcpp: SQLite's
# sqlite3_changes(db), called from R on an open connection, through the glue that
# generateBindings() writes (with the installed Quorvel) and through an Rcpp function taking
# an XPtr (without the RNG scope that Rcpp adds by default). Reports the median ratio of the per-call times over alternating repetitions.
#
# Usage: Rscript bench/generated.R [--reps N] [--calls N]
# Needs castxml, xml2, Rcpp and libsqlite3-dev; generates the binding into a temporary folder.

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default) {
  i <- match(name, args)
  if (is.na(i)) default else as.numeric(args[i + 1])
}
reps <- opt("--reps", 21)
calls <- opt("--calls", 2e5)

for (p in c("Quorvel", "Rcpp", "xml2")) {
  if (!requireNamespace(p, quietly = TRUE)) stop("bench/generated.R needs the package ", p)
}
work <- tempfile("bench-generated")
dir.create(work)
lib <- file.path(work, "lib")
dir.create(lib)
Quorvel::createBindingPackage(file.path(work, "benchsqlite"), "sqlite3.h", "sqlite3",
                              annotations = file.path("inst", "bindings", "sqlite",
                                                      "annotations.dcf"))
r <- file.path(R.home("bin"), "R")
if (system2(r, c("CMD", "INSTALL", "-l", shQuote(lib), shQuote(file.path(work, "benchsqlite"))),
            stdout = FALSE, stderr = FALSE) != 0) {
  stop("the generated binding did not install")
}
library(benchsqlite, lib.loc = lib)

Sys.setenv(PKG_LIBS = "-lsqlite3")
Rcpp::sourceCpp(code = '
  #include <Rcpp.h>
  #include <sqlite3.h>
  // [[Rcpp::export(rng = false)]]
  SEXP rcpp_open() {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    return Rcpp::XPtr<sqlite3>(db, false);
  }
  // [[Rcpp::export(rng = false)]]
  int rcpp_changes(Rcpp::XPtr<sqlite3> db) { return sqlite3_changes(db.checked_get()); }')

db <- sqlite3_open(":memory:")
rdb <- rcpp_open()
stopifnot(identical(sqlite3_changes(db), 0L), identical(rcpp_changes(rdb), 0L))

per_call <- function(f, x) {
  t <- system.time(for (i in seq_len(calls)) f(x))[["elapsed"]]
  t / calls
}
ratios <- numeric()
generated <- numeric()
rcpp <- numeric()
for (k in seq_len(reps)) {
  g1 <- per_call(sqlite3_changes, db)
  r1 <- per_call(rcpp_changes, rdb)
  r2 <- per_call(rcpp_changes, rdb)
  g2 <- per_call(sqlite3_changes, db)
  generated <- c(generated, (g1 + g2) / 2)
  rcpp <- c(rcpp, (r1 + r2) / 2)
  ratios <- c(ratios, (g1 + g2) / (r1 + r2))
}
cat(sprintf(paste("sqlite3_changes(db) from R: generated binding %.0f ns per call, Rcpp %.0f ns",
                  "(medians); ratio generated / Rcpp: median %.2f (%.2f to %.2f), %d repetitions",
                  "of %.0f calls\n"),
            stats::median(generated) * 1e9, stats::median(rcpp) * 1e9, stats::median(ratios),
            min(ratios), max(ratios), reps, calls))
