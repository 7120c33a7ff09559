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
#   R has, against sqlite3_column_int.
# Each pair runs in alternating repetitions (case, floor, floor, case) inside byte-compiled
# loops; reports the median ratio of the per-call times, its range, and the median times.
#
# Usage: Rscript bench/generated.R [--reps N] [--calls N] [--only REGEX]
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

# Generated R functions against a bare .Call of their entry point. mk() makes a byte-compiled
# loop of n evaluations of an expression whose .() parts are inlined as values (the registered
# entry point objects, as the generated function finds them in its namespace).
mk <- function(expr) {
  body <- eval(call("bquote", substitute(expr)))
  f <- eval(call("function", as.pairlist(alist(n = )),
                 call("for", quote(i), quote(seq_len(n)), body)))
  environment(f) <- parent.frame()
  compiler::cmpfun(f)
}
entry <- function(pkg, name) get(paste0("C_", pkg, "_", name), asNamespace(pkg))
pair <- function(id, case, floor, n) {
  if (!grepl(only, id)) return(invisible())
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
  cat(sprintf("%-34s case %6.0f ns, floor %6.0f ns; ratio: median %.2f (%.2f to %.2f)\n", id,
              stats::median(tc) * 1e9, stats::median(tf) * 1e9, stats::median(ratios),
              min(ratios), max(ratios)))
}
gdb <- sqlite3_open(":memory:")
sel <- sqlite3_prepare_v2(gdb, "select 42, 'hello'")$ppStmt
stopifnot(identical(sqlite3_step(sel), 100L))
par <- sqlite3_prepare_v2(gdb, "select ?1, ?2")$ppStmt
stopifnot(identical(sqlite3_column_int(sel, 0L), 42L),
          identical(sqlite3_column_text(sel, 1L), "hello"),
          identical(sqlite3_bind_int(par, 1L, 7L), 0L),
          identical(sqlite3_bind_text(par, 2L, "abc"), 0L),
          as.character(bit64::as.integer64(crc32(0, charToRaw("abc")))) == "891568578")
bytes <- charToRaw("abcdefgh")
gcalls <- max(1, round(calls / 2))
cat(sprintf(paste("Generated R functions against a bare .Call of their entry point, %d repetitions",
                  "of %.0f calls:\n"), reps, gcalls))
e <- function(name) entry("benchsqlite", name)
pair("sqlite3_bind_int / .Call", mk(sqlite3_bind_int(par, 1L, 7L)),
     mk(.Call(.(e("sqlite3_bind_int")), par, 1L, 7L)), gcalls)
pair("sqlite3_bind_text / .Call", mk(sqlite3_bind_text(par, 2L, "abc")),
     mk(.Call(.(e("sqlite3_bind_text")), par, 2L, "abc", NULL)), gcalls)
pair("sqlite3_step+reset / .Call", mk({
  sqlite3_step(sel)
  sqlite3_reset(sel)
}), mk({
  .Call(.(e("sqlite3_step")), sel)
  .Call(.(e("sqlite3_reset")), sel)
}), gcalls)
invisible(sqlite3_step(sel))
pair("sqlite3_column_int / .Call", mk(sqlite3_column_int(sel, 0L)),
     mk(.Call(.(e("sqlite3_column_int")), sel, 0L)), gcalls)
pair("sqlite3_column_text / .Call", mk(sqlite3_column_text(sel, 1L)),
     mk(.Call(.(e("sqlite3_column_text")), sel, 1L)), gcalls)
pair("crc32 / .Call", mk(crc32(0, bytes)), mk(.Call(.(entry("benchzlib", "crc32")), 0, bytes, NULL)),
     gcalls)
# R's own cost of a closure call: the bare .Call plus a call of an R function with the same
# formals that returns NULL, the least any R function around the entry point can cost.
nothing3 <- compiler::cmpfun(function(arg1, arg2, arg3) NULL)
nothing2 <- compiler::cmpfun(function(arg1, iCol) NULL)
pair("sqlite3_bind_int / .Call+closure", mk(sqlite3_bind_int(par, 1L, 7L)), mk({
  nothing3(par, 1L, 7L)
  .Call(.(e("sqlite3_bind_int")), par, 1L, 7L)
}), gcalls)
pair("sqlite3_column_int / .Call+closure", mk(sqlite3_column_int(sel, 0L)), mk({
  nothing2(sel, 0L)
  .Call(.(e("sqlite3_column_int")), sel, 0L)
}), gcalls)
# A returned handle: an object R holds (the connection, the connection's first statement);
# against a call that returns a number.
stopifnot(identical(Quorvel::addressOf(sqlite3_db_handle(sel)), Quorvel::addressOf(gdb)),
          identical(Quorvel::addressOf(sqlite3_next_stmt(gdb, NULL)), Quorvel::addressOf(par)))
pair("sqlite3_db_handle / column_int", mk(sqlite3_db_handle(sel)), mk(sqlite3_column_int(sel, 0L)),
     gcalls)
pair("sqlite3_next_stmt / column_int", mk(sqlite3_next_stmt(gdb, NULL)),
     mk(sqlite3_column_int(sel, 0L)), gcalls)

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

# sqlite3_exec with an R callback per row: the generated binding against the C floor above, on
# the same table of rows, in alternating repetitions.
nrows <- 2e4
fill <- sprintf(paste("create table t(a, b); with recursive s(v) as (select 1 union all",
                      "select v + 1 from s where v < %d) insert into t select v, 'x' || v from s"),
                nrows)
invisible(sqlite3_exec(db, fill, NULL))
rcpp_sql(rdb, fill)
row_fn <- function(n, values, names) 0L
per_row <- function(f, x) {
  t <- system.time(f(x, "select a, b from t", row_fn))[["elapsed"]]
  t / nrows
}
seen <- 0L
invisible(sqlite3_exec(db, "select a, b from t", function(n, values, names) {
  seen <<- seen + 1L
  0L
}))
stopifnot(identical(seen, as.integer(nrows)), identical(rcpp_exec(rdb, "select a, b from t", row_fn), 0L))
exec_ratios <- numeric()
exec_gen <- numeric()
exec_floor <- numeric()
for (k in seq_len(reps)) {
  g1 <- per_row(sqlite3_exec, db)
  f1 <- per_row(rcpp_exec, rdb)
  f2 <- per_row(rcpp_exec, rdb)
  g2 <- per_row(sqlite3_exec, db)
  exec_gen <- c(exec_gen, (g1 + g2) / 2)
  exec_floor <- c(exec_floor, (f1 + f2) / 2)
  exec_ratios <- c(exec_ratios, (g1 + g2) / (f1 + f2))
}
cat(sprintf(paste("sqlite3_exec with an R callback, per row: generated binding %.0f ns, C floor",
                  "(bare R_UnwindProtect) %.0f ns (medians); ratio: median %.2f (%.2f to %.2f),",
                  "%d repetitions of %d rows\n"),
            stats::median(exec_gen) * 1e9, stats::median(exec_floor) * 1e9,
            stats::median(exec_ratios), min(exec_ratios), max(exec_ratios), reps, nrows))

# Each generated R function against a bare .Call of its own entry point, with the same
# arguments: what the R function adds to the glue's own work.
ns <- asNamespace("benchsqlite")
entry <- function(name) get(paste0("C_benchsqlite_", name), envir = ns)
stmt <- sqlite3_prepare_v2(db, "select a from t where a = ?")$ppStmt
invisible(sqlite3_bind_int(stmt, 1L, 1L))
e_changes <- entry("sqlite3_changes")
e_bind <- entry("sqlite3_bind_int")
e_column <- entry("sqlite3_column_int")
e_reset <- entry("sqlite3_reset")
wrapped <- list(
  sqlite3_changes = list(quote(sqlite3_changes(db)), quote(.Call(e_changes, db))),
  sqlite3_bind_int = list(quote(sqlite3_bind_int(stmt, 1L, 1L)), quote(.Call(e_bind, stmt, 1L, 1L))),
  sqlite3_column_int = list(quote(sqlite3_column_int(stmt, 0L)), quote(.Call(e_column, stmt, 0L))),
  sqlite3_reset = list(quote(sqlite3_reset(stmt)), quote(.Call(e_reset, stmt))))
# The loop is compiled with the call written into it, as a user's own loop would be.
per_call0 <- function(expr) {
  loop <- compiler::cmpfun(eval(bquote(function() for (i in seq_len(calls)) .(expr))))
  t <- system.time(loop())[["elapsed"]]
  t / calls
}
for (name in names(wrapped)) {
  w <- wrapped[[name]]
  stopifnot(identical(eval(w[[1]]), eval(w[[2]])))
  rs <- numeric()
  bare <- numeric()
  for (k in seq_len(reps)) {
    a1 <- per_call0(w[[1]])
    b1 <- per_call0(w[[2]])
    b2 <- per_call0(w[[2]])
    a2 <- per_call0(w[[1]])
    rs <- c(rs, (a1 + a2) / (b1 + b2))
    bare <- c(bare, (b1 + b2) / 2)
  }
  cat(sprintf("%s(): generated R function / bare .Call of its entry (%.0f ns): median %.2f (%.2f to %.2f)\n",
              name, stats::median(bare) * 1e9, stats::median(rs), min(rs), max(rs)))
}
