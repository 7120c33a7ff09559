# The SQLite binding, generated from sqlite3.h with the annotations beside this folder:
# connections and statements, 64-bit integers, callbacks, errors and finalizers.

open_memory <- function() sqlite3_open(":memory:")
prepare <- function(db, sql) sqlite3_prepare_v2(db, sql)$ppStmt
exec <- function(db, sql, callback = NULL) sqlite3_exec(db, sql, callback)

test_that("a statement is prepared, bound, stepped and its columns read back", {
  db <- open_memory()
  exec(db, "create table t(id integer primary key, name text, score real, big integer)")
  ins <- prepare(db, "insert into t(name, score, big) values (?, ?, ?)")
  expect_identical(sqlite3_bind_parameter_count(ins), 3L)
  for (i in 1:3) {
    expect_identical(sqlite3_bind_text(ins, 1L, paste0("row", i)), SQLITE_OK)
    expect_identical(sqlite3_bind_double(ins, 2L, i / 4), SQLITE_OK)
    expect_identical(sqlite3_bind_int(ins, 3L, i * 1000L), SQLITE_OK)
    expect_identical(sqlite3_step(ins), SQLITE_DONE)
    sqlite3_reset(ins)
  }
  sel <- prepare(db, "select id, name, score, big from t order by id")
  expect_identical(sqlite3_column_count(sel), 4L)
  expect_identical(sqlite3_column_name(sel, 1L), "name")
  rows <- list()
  while (sqlite3_step(sel) == SQLITE_ROW) {
    rows[[length(rows) + 1L]] <- list(sqlite3_column_int(sel, 0L), sqlite3_column_text(sel, 1L),
                                      sqlite3_column_double(sel, 2L), sqlite3_column_int(sel, 3L))
  }
  expect_identical(rows, lapply(1:3, function(i) list(i, paste0("row", i), i / 4, i * 1000L)))
})

test_that("64-bit integers go in and come out exactly, 2^53 + 1 included", {
  skip_if_not_installed("bit64")
  db <- open_memory()
  exec(db, "create table t(v integer)")
  values <- bit64::as.integer64(c("9007199254740993", "-9223372036854775807",
                                  "9223372036854775807", "0"))
  ins <- prepare(db, "insert into t values (?)")
  for (k in seq_along(values)) {
    expect_identical(sqlite3_bind_int64(ins, 1L, values[k]), SQLITE_OK)
    sqlite3_step(ins)
    sqlite3_reset(ins)
  }
  sel <- prepare(db, "select v from t order by rowid")
  got <- character()
  while (sqlite3_step(sel) == SQLITE_ROW) got <- c(got, as.character(sqlite3_column_int64(sel, 0L)))
  expect_identical(got, as.character(values))
  # A double beyond 2^53 cannot say which integer it means: it is refused, not rounded.
  expect_error(sqlite3_bind_int64(ins, 1L, 2^53 + 2), "up to 2^53", fixed = TRUE)
  expect_identical(sqlite3_bind_int64(ins, 1L, 2^53), SQLITE_OK)
})

test_that("bound text and blobs are SQLite's copies: the R values may go before the step", {
  db <- open_memory()
  exec(db, "create table t(s text, b blob)")
  ins <- prepare(db, "insert into t values (?, ?)")
  local({
    sqlite3_bind_text(ins, 1L, paste(rep("text", 100), collapse = " "))
    sqlite3_bind_blob(ins, 2L, as.raw(1:200))
  })
  gc()
  gc()
  expect_identical(sqlite3_step(ins), SQLITE_DONE)
  sel <- prepare(db, "select s, length(b), hex(b) from t")
  sqlite3_step(sel)
  expect_identical(sqlite3_column_text(sel, 0L), paste(rep("text", 100), collapse = " "))
  expect_identical(sqlite3_column_int(sel, 1L), 200L)
  expect_identical(sqlite3_column_text(sel, 2L), toupper(paste(as.raw(1:200), collapse = "")))
})

test_that("NULL text columns are NA, and NA strings bind as NULL", {
  db <- open_memory()
  exec(db, "create table t(s text)")
  ins <- prepare(db, "insert into t values (?)")
  sqlite3_bind_text(ins, 1L, NA_character_)
  sqlite3_step(ins)
  sel <- prepare(db, "select s, s is null from t")
  sqlite3_step(sel)
  expect_identical(sqlite3_column_text(sel, 0L), NA_character_)
  expect_identical(sqlite3_column_int(sel, 1L), 1L)
})

test_that("sqlite3_exec calls an R function for each row", {
  db <- open_memory()
  exec(db, "create table t(a, b); insert into t values (1, 'x'), (2, NULL)")
  rows <- list()
  exec(db, "select a, b from t order by a", function(n, values, names) {
    rows[[length(rows) + 1L]] <<- stats::setNames(values, names)
    0L
  })
  expect_identical(rows, list(c(a = "1", b = "x"), c(a = "2", b = NA)))
})

test_that("an R error in the callback stops the query and is raised after it, intact", {
  db <- open_memory()
  exec(db, "create table t(a); insert into t values (1), (2), (3)")
  seen <- 0L
  e <- tryCatch(exec(db, "select a from t", function(n, values, names) {
    seen <<- seen + 1L
    stop(structure(class = c("myError", "error", "condition"),
                   list(message = "stop here", call = NULL)))
  }), myError = function(e) e)
  expect_s3_class(e, "myError")
  expect_identical(conditionMessage(e), "stop here")
  expect_identical(seen, 1L)
  # The connection still works, and the session with it.
  n <- 0L
  exec(db, "select a from t", function(...) { n <<- n + 1L; 0L })
  expect_identical(n, 3L)
  # A nonzero result aborts the query: SQLite's own error.
  e <- tryCatch(exec(db, "select a from t", function(...) 1L), sqliteError = function(e) e)
  expect_identical(e$code, SQLITE_ABORT)
  # A result that is no number is an error of its own, caught like one from the function.
  expect_error(exec(db, "select a from t", function(...) "yes"), "must be one number")
})

test_that("an interrupt, a jump or a nested query's error in the callback surfaces after the query", {
  db <- open_memory()
  exec(db, "create table t(a); insert into t values (1), (2), (3)")
  inner <- structure(class = c("myError", "error", "condition"),
                     list(message = "inner", call = quote(inner())))
  cases <- list(
    list(fail = function() { tools::pskill(Sys.getpid(), tools::SIGINT); Sys.sleep(10) },
         raised = "interrupt"),
    list(fail = function() invokeRestart("abort"), raised = "abort"),
    list(fail = function() exec(db, "select a from t", function(...) stop(inner)),
         raised = "myError inner inner()"))
  for (case in cases) {
    seen <- 0L
    got <- withRestarts(
      tryCatch(exec(db, "select a from t", function(...) { seen <<- seen + 1L; case$fail() }),
               interrupt = function(e) "interrupt",
               myError = function(e) paste(class(e)[1], conditionMessage(e),
                                           deparse(conditionCall(e)))),
      abort = function() "abort")
    expect_identical(got, case$raised)
    # The query stopped at the first row.
    expect_identical(seen, 1L, info = case$raised)
  }
  n <- 0L
  exec(db, "select a from t", function(...) { n <<- n + 1L; 0L })
  expect_identical(n, 3L)
})

test_that("a hook that the connection keeps is called by later queries, until replaced", {
  db <- open_memory()
  commits <- 0L
  sqlite3_commit_hook(db, function() { commits <<- commits + 1L; 0L })
  gc()
  exec(db, "create table t(a)")
  exec(db, "insert into t values (1)")
  expect_identical(commits, 2L)
  # A nonzero result turns the commit into a rollback.
  sqlite3_commit_hook(db, function() 1L)
  gc()
  e <- tryCatch(exec(db, "insert into t values (2)"), sqliteError = function(e) e)
  expect_identical(bitwAnd(e$code, 255L), SQLITE_CONSTRAINT)
  sqlite3_commit_hook(db, NULL)
  n <- 0L
  exec(db, "select a from t", function(...) { n <<- n + 1L; 0L })
  expect_identical(n, 1L)
  expect_identical(commits, 2L)
})

test_that("an R error in a kept hook reaches the caller of the later query, intact", {
  db <- open_memory()
  exec(db, "create table t(a)")
  cond <- structure(class = c("hookError", "error", "condition"),
                    list(message = "no commits today", call = NULL))
  calls <- 0L
  sqlite3_commit_hook(db, function() {
    calls <<- calls + 1L
    stop(cond)
  })
  e <- tryCatch(exec(db, "insert into t values (1)"), error = function(e) e)
  expect_identical(e, cond)
  expect_identical(calls, 1L)
  # The failed hook runs no R code again; the commit it refuses is a rollback.
  e <- tryCatch(exec(db, "insert into t values (2)"), sqliteError = function(e) e)
  expect_s3_class(e, "sqliteError")
  expect_identical(calls, 1L)
  sqlite3_commit_hook(db, NULL)
  n <- 0L
  exec(db, "select a from t", function(...) { n <<- n + 1L; 0L })
  expect_identical(n, 0L)
})

test_that("a constraint violation is a classed condition with its code and message", {
  db <- open_memory()
  exec(db, "create table t(k integer unique)")
  exec(db, "insert into t values (1)")
  e <- tryCatch(exec(db, "insert into t values (1)"), sqliteError = function(e) e)
  expect_s3_class(e, c("sqliteError", "error", "condition"))
  expect_identical(e$code, SQLITE_CONSTRAINT)
  expect_identical(e$detail, "UNIQUE constraint failed: t.k")
  expect_identical(conditionMessage(e), "sqlite3_exec failed: UNIQUE constraint failed: t.k")
  ins <- prepare(db, "insert into t values (1)")
  e <- tryCatch(sqlite3_step(ins), sqliteError = function(e) e)
  expect_identical(e$code, SQLITE_CONSTRAINT)
  expect_identical(e$`function`, "sqlite3_step")
  e <- tryCatch(prepare(db, "selec 1"), sqliteError = function(e) e)
  expect_identical(e$code, SQLITE_ERROR)
  expect_match(e$detail, "syntax error")
})

test_that("handles of the wrong type are refused", {
  db <- open_memory()
  expect_error(sqlite3_step(db), "Looking for qvsqlite:sqlite3_stmt, got qvsqlite:sqlite3",
               fixed = TRUE)
  # What R code can change takes no part in the type test.
  for (forged in c("sqlite3_stmt", "qvsqlite:sqlite3_stmt")) {
    attr(db, "classes") <- forged
    expect_error(sqlite3_step(db), "Looking for qvsqlite:sqlite3_stmt", fixed = TRUE)
  }
  expect_error(sqlite3_step(NULL), "argument 'arg1' must be a reference to a qvsqlite:sqlite3_stmt, not NULL",
               fixed = TRUE)
  expect_error(sqlite3_close(NULL), "not NULL", fixed = TRUE)
  closed <- open_memory()
  sqlite3_close(closed)
  expect_error(exec(closed, "select 1"), "was ended by sqlite3_close()", fixed = TRUE)
  expect_error(sqlite3_close(1), "must be a reference to a qvsqlite:sqlite3, not double", fixed = TRUE)
  expect_error(sqlite3_exec(db, "select 1", "not a function"), "must be an R function or NULL")
})

test_that("the collector finalizes statements and closes connections", {
  used <- function() {
    gc()
    gc()
    as.numeric(bit64::as.integer64(sqlite3_memory_used()))
  }
  skip_if_not_installed("bit64")
  make <- function() {
    db <- open_memory()
    exec(db, "create table t(a); insert into t values (randomblob(1000))")
    st <- prepare(db, "select a from t")
    sqlite3_step(st)
    invisible(NULL)
  }
  make()
  before <- used()
  # Fewer under GC torture, valgrind and the sanitizers, where each call costs far more.
  n <- switch(Sys.getenv("BINDING_QUICK"), gctorture = 5, valgrind = , asan = 50, 500)
  for (i in seq_len(n)) make()
  expect_identical(used(), before)
  # Closing by hand, with either function, leaves the finalizer nothing to close again; a
  # close that fails (a statement still open) leaves the connection to the finalizer.
  db <- open_memory()
  expect_identical(sqlite3_close(db), SQLITE_OK)
  db2 <- open_memory()
  expect_identical(sqlite3_close_v2(db2), SQLITE_OK)
  db3 <- open_memory()
  st <- prepare(db3, "select 1")
  expect_identical(sqlite3_finalize(st), SQLITE_OK)
  db4 <- open_memory()
  st4 <- prepare(db4, "select 1")
  e <- tryCatch(sqlite3_close(db4), sqliteError = function(e) e)
  expect_identical(e$code, SQLITE_BUSY)
  rm(db, db2, db3, st, db4, st4)
  expect_identical(used(), before)
})

test_that("lengths are checked against what R passed, and NA is no text", {
  db <- open_memory()
  exec(db, "create table t(s text, b blob)")
  ins <- prepare(db, "insert into t values (?, ?)")
  expect_error(sqlite3_bind_text(ins, 1L, "abc", 100000L),
               "argument 'arg4' (100000) is more than the 3 bytes of argument 'arg3'", fixed = TRUE)
  expect_error(sqlite3_bind_blob(ins, 2L, as.raw(1:4), 5L), "more than the 4 bytes", fixed = TRUE)
  expect_error(sqlite3_bind_text(ins, 1L, "abc", -1L), "must not be negative", fixed = TRUE)
  expect_error(sqlite3_prepare_v2(db, "select 1", 100L), "more than the 8 bytes", fixed = TRUE)
  # A shorter length binds that many bytes.
  sqlite3_bind_text(ins, 1L, "abcdef", 2L)
  sqlite3_bind_blob(ins, 2L, as.raw(1:4), 2L)
  sqlite3_step(ins)
  sel <- prepare(db, "select s, hex(b) from t")
  sqlite3_step(sel)
  expect_identical(sqlite3_column_text(sel, 0L), "ab")
  expect_identical(sqlite3_column_text(sel, 1L), "0102")
  # Where NULL is not allowed, NA is an error, never the text "NA".
  expect_error(exec(db, NA_character_), "argument 'sql' must not be NA", fixed = TRUE)
  expect_error(sqlite3_open_v2(NA_character_, SQLITE_OPEN_READWRITE, NA_character_),
               "argument 'filename' must not be NA", fixed = TRUE)
  # A length before its pointer, paired by the annotations.
  expect_length(sqlite3_randomness(NULL, raw(16)), 16L)
  expect_error(sqlite3_randomness(17L, raw(16)), "more than the 16 bytes", fixed = TRUE)
  # The coverage report lists no unchecked length, nor a pointer written with no length.
  cov <- read.csv(system.file("binding-coverage.csv", package = "qvsqlite"))
  expect_identical(grep("unchecked length|unbounded write", cov$detail, value = TRUE), character())
})

test_that("every reference to one handle shares its state: ended through any, all say so", {
  db <- open_memory()
  st <- prepare(db, "select 1")
  # sqlite3_next_stmt() gives back the statement R holds: one more reference, no new owner.
  alias <- sqlite3_next_stmt(db, NULL)
  expect_identical(sqlite3_finalize(alias), SQLITE_OK)
  expect_error(sqlite3_step(st),
               "argument 'arg1' refers to a qvsqlite:sqlite3_stmt that was ended by sqlite3_finalize()",
               fixed = TRUE)
  expect_error(sqlite3_step(alias), "ended by sqlite3_finalize()", fixed = TRUE)
  # Closed through an alias: the original is closed too, and no finalizer closes it again.
  st2 <- prepare(db, "select 2")
  db_alias <- sqlite3_db_handle(st2)
  expect_identical(sqlite3_finalize(st2), SQLITE_OK)
  expect_identical(sqlite3_close(db_alias), SQLITE_OK)
  expect_error(exec(db, "select 1"), "refers to a qvsqlite:sqlite3 that was ended by sqlite3_close()",
               fixed = TRUE)
  rm(db, st, alias, st2, db_alias)
  gc()
})

test_that("a hook set through an alias stays with the connection", {
  db <- open_memory()
  commits <- 0L
  local({
    st <- prepare(db, "select 1")
    sqlite3_commit_hook(sqlite3_db_handle(st), function() { commits <<- commits + 1L; 0L })
    sqlite3_finalize(st)
  })
  gc()
  exec(db, "create table t(a)")
  exec(db, "insert into t values (1)")
  expect_identical(commits, 2L)
})

test_that("a statement the collector takes with its connection is finalized first", {
  local({
    db <- open_memory()
    st <- prepare(db, "select 1")
    sqlite3_step(st)
  })
  # sqlite3_close (not _v2) of a connection with a statement left would be SQLITE_BUSY: the
  # order is the collector's, so only the checkers see a fault here.
  expect_silent(gc())
})

test_that("a trace callback runs for each statement, its context found through its second argument", {
  db <- open_memory()
  n <- 0L
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, function(type, stmt, sql) {
    n <<- n + 1L
    0L
  })
  exec(db, "create table t(v integer)")
  gc()
  exec(db, "insert into t values (1)")
  expect_identical(n, 2L)
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, function(type, stmt, sql) stop("in the trace"))
  expect_error(exec(db, "insert into t values (2)"), "in the trace")
  sqlite3_trace_v2(db, 0L, NULL)
  exec(db, "insert into t values (3)")
  expect_identical(n, 2L)
})
