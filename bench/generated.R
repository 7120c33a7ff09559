# Generated bindings of SQLite and zlib, called from R:
# - a tiny function against the same function bound with Rcpp: SQLite's sqlite3_changes(db),
#   through the glue that generateBindings() writes (with the installed Quorvel) and through an
#   Rcpp function taking an XPtr (without the RNG scope that Rcpp adds by default);
# - each of a few ordinary generated R functions against a bare .Call of its registered entry
#   point with the same arguments (the same glue, without the R function around it), and
#   against R's own cost of calling a closure: an R function of the same formals that returns
#   NULL, timed beside the bare .Call;
# - what a returned handle costs: sqlite3_db_handle(stmt) and sqlite3_next_stmt(db, NULL), whose
#   results are objects R holds (the connection, a statement) and come back as the references
#   R has, against sqlite3_column_int;
# - sqlite3_exec with an R callback per row against a C callback under a bare R_UnwindProtect.
# Each pair runs in alternating repetitions (case, floor, floor, case) inside byte-compiled
# loops; reports the median ratio of the per-call times, its range, and the median times.
#
# Usage: Rscript bench/generated.R [--reps N] [--calls N] [--only REGEX]
# --calls is the loop of the Rcpp pair; the pairs against a bare .Call loop half as many.
# --only runs the pairs whose label matches (the labels are printed; the Rcpp pair is
# "sqlite3_changes / Rcpp", the callback one "sqlite3_exec / C floor").
# Needs castxml, xml2, Rcpp, libsqlite3-dev and zlib1g-dev; generates the bindings into a
# temporary folder.

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name, default) {
  i <- match(name, args)
  if (is.na(i)) default else as.numeric(args[i + 1])
}
reps <- opt("--reps", 21)
calls <- opt("--calls", 2e5)
only <- if ("--only" %in% args) args[match("--only", args) + 1] else ""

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
Quorvel::createBindingPackage(file.path(work, "benchzlib"), "zlib.h", "z",
                              annotations = file.path("inst", "bindings", "zlib",
                                                      "annotations.dcf"))
r <- file.path(R.home("bin"), "R")
for (p in c("benchsqlite", "benchzlib")) {
  if (system2(r, c("CMD", "INSTALL", "-l", shQuote(lib), shQuote(file.path(work, p))),
              stdout = FALSE, stderr = FALSE) != 0) {
    stop("the generated binding ", p, " did not install")
  }
}
library(benchsqlite, lib.loc = lib)
library(benchzlib, lib.loc = lib)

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
  int rcpp_changes(Rcpp::XPtr<sqlite3> db) { return sqlite3_changes(db.checked_get()); }

  // The floor of sqlite3_exec with an R callback: a C callback that converts the row as the
  // generated trampoline does and calls the R function under a bare R_UnwindProtect.
  #include <setjmp.h>
  struct exec_row { SEXP fn; SEXP token; int argc; char **values; char **names; int result;
                    jmp_buf stopped; };
  static SEXP exec_strings(int n, char **s) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; i++) SET_STRING_ELT(out, i, s[i] ? Rf_mkChar(s[i]) : NA_STRING);
    UNPROTECT(1);
    return out;
  }
  static SEXP exec_body(void *data) {
    exec_row *r = static_cast<exec_row *>(data);
    SEXP call = PROTECT(Rf_allocVector(LANGSXP, 4));
    SETCAR(call, r->fn);
    SEXP cell = CDR(call);
    SETCAR(cell, Rf_ScalarInteger(r->argc));
    cell = CDR(cell);
    SETCAR(cell, exec_strings(r->argc, r->values));
    cell = CDR(cell);
    SETCAR(cell, exec_strings(r->argc, r->names));
    r->result = Rf_asInteger(Rf_eval(call, R_GlobalEnv));
    UNPROTECT(1);
    return R_NilValue;
  }
  static void exec_cleanup(void *data, Rboolean jump) {
    if (jump) longjmp(static_cast<exec_row *>(data)->stopped, 1);
  }
  static int exec_callback(void *data, int argc, char **values, char **names) {
    exec_row *r = static_cast<exec_row *>(data);
    r->argc = argc; r->values = values; r->names = names;
    if (setjmp(r->stopped)) return 1;
    R_UnwindProtect(exec_body, r, exec_cleanup, r, r->token);
    return r->result;
  }
  // [[Rcpp::export(rng = false)]]
  int rcpp_exec(Rcpp::XPtr<sqlite3> db, SEXP sql, SEXP fn) {
    SEXP token = PROTECT(R_MakeUnwindCont());
    exec_row r;
    r.fn = fn;
    r.token = token;
    int rc = sqlite3_exec(db.checked_get(), CHAR(STRING_ELT(sql, 0)), exec_callback, &r, NULL);
    UNPROTECT(1);
    return rc;
  }
  // [[Rcpp::export(rng = false)]]
  void rcpp_sql(Rcpp::XPtr<sqlite3> db, SEXP sql) {
    sqlite3_exec(db.checked_get(), CHAR(STRING_ELT(sql, 0)), NULL, NULL, NULL);
  }')

db <- sqlite3_open(":memory:")
rdb <- rcpp_open()
stopifnot(identical(sqlite3_changes(db), 0L), identical(rcpp_changes(rdb), 0L))

# mk() makes a byte-compiled loop of n evaluations of an expression whose .() parts are
# inlined as values (the registered entry point objects, as the generated function finds them
# in its namespace). now() evaluates such an expression once.
mk <- function(expr) {
  body <- eval(call("bquote", substitute(expr)))
  f <- eval(call("function", as.pairlist(alist(n = )),
                 call("for", quote(i), quote(seq_len(n)), body)))
  environment(f) <- parent.frame()
  compiler::cmpfun(f)
}
mk_quoted <- function(expr) eval(call("mk", expr), parent.frame())
now <- function(expr) eval(eval(call("bquote", expr)), parent.frame())
entry <- function(pkg, name) get(paste0("C_", pkg, "_", name), asNamespace(pkg))

# Times case(n) and floor(n), each n calls of what it measures, in alternating repetitions
# (case, floor, floor, case) after a warm-up; gives the median times per call of each and the
# ratios of the repetitions.
alternate <- function(case, floor, n) {
  # Sys.time() reads the clock to the microsecond; system.time() to the millisecond.
  time <- function(f) {
    start <- Sys.time()
    f(n)
    as.numeric(Sys.time() - start, units = "secs") / n
  }
  case(10)
  floor(10)
  ratios <- tc <- tf <- numeric()
  for (k in seq_len(reps)) {
    c1 <- time(case)
    f1 <- time(floor)
    f2 <- time(floor)
    c2 <- time(case)
    tc <- c(tc, (c1 + c2) / 2)
    tf <- c(tf, (f1 + f2) / 2)
    ratios <- c(ratios, (c1 + c2) / (f1 + f2))
  }
  list(case = stats::median(tc) * 1e9, floor = stats::median(tf) * 1e9,
       ratio = stats::median(ratios), low = min(ratios), high = max(ratios))
}
wanted <- function(id) grepl(only, id)

# sqlite3_changes(db) from R through the generated binding and through Rcpp.
if (wanted("sqlite3_changes / Rcpp")) {
  t <- alternate(mk(sqlite3_changes(db)), mk(rcpp_changes(rdb)), calls)
  cat(sprintf(paste("sqlite3_changes(db) from R: generated binding %.0f ns per call, Rcpp %.0f ns",
                    "(medians); ratio generated / Rcpp: median %.2f (%.2f to %.2f), %d repetitions",
                    "of %.0f calls\n"),
              t$case, t$floor, t$ratio, t$low, t$high, reps, calls))
}

# sqlite3_exec with an R callback per row: the generated binding against the C floor above, on
# the same table of rows; one call of each goes over all the rows.
nrows <- 2e4
fill <- sprintf(paste("create table t(a, b); with recursive s(v) as (select 1 union all",
                      "select v + 1 from s where v < %d) insert into t select v, 'x' || v from s"),
                nrows)
invisible(sqlite3_exec(db, fill, NULL))
rcpp_sql(rdb, fill)
row_fn <- function(n, values, names) 0L
seen <- 0L
invisible(sqlite3_exec(db, "select a, b from t", function(n, values, names) {
  seen <<- seen + 1L
  0L
}))
stopifnot(identical(seen, as.integer(nrows)), identical(rcpp_exec(rdb, "select a, b from t", row_fn), 0L))
if (wanted("sqlite3_exec / C floor")) {
  t <- alternate(function(n) sqlite3_exec(db, "select a, b from t", row_fn),
                 function(n) rcpp_exec(rdb, "select a, b from t", row_fn), nrows)
  cat(sprintf(paste("sqlite3_exec with an R callback, per row: generated binding %.0f ns, C floor",
                    "(bare R_UnwindProtect) %.0f ns (medians); ratio: median %.2f (%.2f to %.2f),",
                    "%d repetitions of %d rows\n"),
              t$case, t$floor, t$ratio, t$low, t$high, reps, nrows))
}

# Each generated R function against a bare .Call of its own registered entry point with the
# same arguments (the same glue, without the R function around it): what the R function adds
# to the glue's own work. Rows: the label, the generated call, the floor. par and sel are
# statements of a connection of their own, stmt one on the table above.
gdb <- sqlite3_open(":memory:")
sel <- sqlite3_prepare_v2(gdb, "select 42, 'hello'")$ppStmt
stopifnot(identical(sqlite3_step(sel), 100L))
par <- sqlite3_prepare_v2(gdb, "select ?1, ?2")$ppStmt
stmt <- sqlite3_prepare_v2(db, "select a from t where a = ?")$ppStmt
stopifnot(identical(sqlite3_column_int(sel, 0L), 42L),
          identical(sqlite3_column_text(sel, 1L), "hello"),
          identical(sqlite3_bind_int(par, 1L, 7L), 0L),
          identical(sqlite3_bind_text(par, 2L, "abc"), 0L),
          identical(sqlite3_bind_int(stmt, 1L, 1L), 0L),
          as.character(bit64::as.integer64(crc32(0, charToRaw("abc")))) == "891568578")
bytes <- charToRaw("abcdefgh")
e <- function(name) entry("benchsqlite", name)
# R's own cost of a closure call: the bare .Call plus a call of an R function with the same
# formals that returns NULL, the least any R function around the entry point can cost.
nothing3 <- compiler::cmpfun(function(arg1, arg2, arg3) NULL)
nothing2 <- compiler::cmpfun(function(arg1, iCol) NULL)
vs_entry <- list(
  list("sqlite3_bind_int / .Call", quote(sqlite3_bind_int(par, 1L, 7L)),
       quote(.Call(.(e("sqlite3_bind_int")), par, 1L, 7L))),
  list("sqlite3_bind_text / .Call", quote(sqlite3_bind_text(par, 2L, "abc")),
       quote(.Call(.(e("sqlite3_bind_text")), par, 2L, "abc", NULL))),
  list("sqlite3_column_int / .Call", quote(sqlite3_column_int(sel, 0L)),
       quote(.Call(.(e("sqlite3_column_int")), sel, 0L))),
  list("sqlite3_column_text / .Call", quote(sqlite3_column_text(sel, 1L)),
       quote(.Call(.(e("sqlite3_column_text")), sel, 1L))),
  list("crc32 / .Call", quote(crc32(0, bytes)),
       quote(.Call(.(entry("benchzlib", "crc32")), 0, bytes, NULL))),
  list("sqlite3_bind_int / .Call+closure", quote(sqlite3_bind_int(par, 1L, 7L)), quote({
    nothing3(par, 1L, 7L)
    .Call(.(e("sqlite3_bind_int")), par, 1L, 7L)
  })),
  list("sqlite3_column_int / .Call+closure", quote(sqlite3_column_int(sel, 0L)), quote({
    nothing2(sel, 0L)
    .Call(.(e("sqlite3_column_int")), sel, 0L)
  })),
  list("sqlite3_changes(db) / .Call", quote(sqlite3_changes(db)),
       quote(.Call(.(e("sqlite3_changes")), db))),
  list("sqlite3_bind_int(stmt) / .Call", quote(sqlite3_bind_int(stmt, 1L, 1L)),
       quote(.Call(.(e("sqlite3_bind_int")), stmt, 1L, 1L))),
  list("sqlite3_column_int(stmt) / .Call", quote(sqlite3_column_int(stmt, 0L)),
       quote(.Call(.(e("sqlite3_column_int")), stmt, 0L))),
  list("sqlite3_reset(stmt) / .Call", quote(sqlite3_reset(stmt)), quote(.Call(.(e("sqlite3_reset")), stmt))),
  # A returned handle: an object R holds (the connection, the connection's first statement),
  # given back as the reference R has; against a call that returns a number.
  list("sqlite3_db_handle / column_int", quote(sqlite3_db_handle(sel)),
       quote(sqlite3_column_int(sel, 0L))),
  list("sqlite3_next_stmt / column_int", quote(sqlite3_next_stmt(gdb, NULL)),
       quote(sqlite3_column_int(sel, 0L))),
  # Last, since it leaves sel before its row, which the rows above read.
  list("sqlite3_step+reset / .Call", quote({
    sqlite3_step(sel)
    sqlite3_reset(sel)
  }), quote({
    .Call(.(e("sqlite3_step")), sel)
    .Call(.(e("sqlite3_reset")), sel)
  })))
stopifnot(identical(Quorvel::addressOf(sqlite3_db_handle(sel)), Quorvel::addressOf(gdb)),
          identical(Quorvel::addressOf(sqlite3_next_stmt(gdb, NULL)), Quorvel::addressOf(par)))
gcalls <- max(1, round(calls / 2))
cat(sprintf(paste("Generated R functions against a bare .Call of their entry point, %d repetitions",
                  "of %.0f calls:\n"), reps, gcalls))
for (row in vs_entry) {
  # Both sides give the same result where the floor is the same call without its R function.
  if (grepl("/ .Call$", row[[1]])) stopifnot(identical(now(row[[2]]), now(row[[3]])))
  if (!wanted(row[[1]])) next
  t <- alternate(mk_quoted(row[[2]]), mk_quoted(row[[3]]), gcalls)
  cat(sprintf("%-34s case %6.0f ns, floor %6.0f ns; ratio: median %.2f (%.2f to %.2f)\n",
              row[[1]], t$case, t$floor, t$ratio, t$low, t$high))
}
