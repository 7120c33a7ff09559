# The proof bindings: generates each binding of the table below from its headers with the
# installed Quorvel, installs it into a temporary library, and runs its hand-written tests
# (inst/bindings/<binding>/tests), its R CMD check --as-cran, and its tests under GC
# torture, valgrind and the sanitizers. Each binding's annotations are
# inst/bindings/<binding>/annotations.dcf (optional).
#
# Usage: Rscript tools/bindings.R [stage ...] [binding ...]
#   stages: generate test check gctorture valgrind asan (default: all of them, in that order;
#   generate always runs first); bindings: names from the table (default: all).
# BINDINGS_DIR keeps the generated packages and their logs there (default: a temporary folder).
# The bindings are generated, then their other stages run, BINDINGS_JOBS at a time (default:
# the CPUs this process may use, at most 4), the longest first; each stage's output is printed
# when it ends. Fails (exit status 1) when any stage of any binding fails, and prints each
# stage's time.

# One row per binding: its name (the folder under inst/bindings), the package generated, the
# headers and the libraries (comma-separated).
bindings <- utils::read.table(header = TRUE, stringsAsFactors = FALSE, text = "
binding  package   headers    libraries
zlib     qvzlib    zlib.h     z
sqlite   qvsqlite  sqlite3.h  sqlite3
snappy   qvsnappy  snappy.h,snappy-sinksource.h  snappy
jsoncpp  qvjson    jsoncpp/json/value.h,jsoncpp/json/reader.h,jsoncpp/json/writer.h  jsoncpp
yaml     qvyaml    yaml.h     yaml
expat    qvexpat   expat.h    expat
zstd     qvzstd    zstd.h,zstd_errors.h  zstd
uuid     qvuuid    uuid/uuid.h  uuid
tinyxml2 qvtinyxml2 tinyxml2.h tinyxml2
yamlcpp  qvyamlcpp yaml-cpp/yaml.h yaml-cpp
")

all_stages <- c("generate", "test", "check", "gctorture", "valgrind", "asan")
args <- commandArgs(trailingOnly = TRUE)
stages <- intersect(all_stages, args)
if (!length(stages)) stages <- all_stages
stages <- union("generate", stages)
wanted <- setdiff(args, all_stages)
unknown <- setdiff(wanted, bindings$binding)
if (length(unknown)) stop("no binding named ", paste(unknown, collapse = ", "), call. = FALSE)
if (length(wanted)) bindings <- bindings[bindings$binding %in% wanted, ]

root <- normalizePath(".")
work <- Sys.getenv("BINDINGS_DIR", tempfile("bindings"))
dir.create(work, recursive = TRUE, showWarnings = FALSE)
work <- normalizePath(work)
lib <- file.path(work, "lib")
dir.create(lib, showWarnings = FALSE)
r_bin <- file.path(R.home("bin"), "R")
libs_env <- paste(c(lib, .libPaths()), collapse = .Platform$path.sep)

# Runs a command with extra environment variables; its output goes to log (and is shown when
# it fails). TRUE on success.
run <- function(command, args, log, env = character(), wd = work) {
  old <- setwd(wd)
  on.exit(setwd(old))
  env <- c(sprintf("R_LIBS=%s", libs_env), env)
  status <- suppressWarnings(system2(command, args, stdout = log, stderr = log, env = env))
  if (status != 0) {
    cat(utils::tail(readLines(log), 60), sep = "\n")
  }
  status == 0
}

# The R code that runs a package's tests against what is installed: written once, when the
# package is generated, and read by the stages that run at the same time.
test_script <- function(pkg_dir, package) {
  script <- file.path(work, paste0(package, "-tests.R"))
  if (file.exists(script)) return(script)
  writeLines(c("library(testthat)", sprintf("library(%s)", package),
               sprintf("res <- as.data.frame(test_dir(%s, reporter = 'summary', stop_on_failure = FALSE))",
                       deparse(file.path(pkg_dir, "tests", "testthat"))),
               "if (any(res$failed > 0) || any(res$error)) quit(status = 1)"), script)
  script
}

stage_generate <- function(b, pkg_dir, log) {
  unlink(c(pkg_dir, file.path(work, paste0(b$package, "-tests.R"))), recursive = TRUE)
  test_script(pkg_dir, b$package)
  ann <- file.path(root, "inst", "bindings", b$binding, "annotations.dcf")
  Quorvel::createBindingPackage(pkg_dir, strsplit(b$headers, ",")[[1]],
                                strsplit(b$libraries, ",")[[1]], package = b$package,
                                annotations = if (file.exists(ann)) ann)
  # Generation is deterministic: a second run finds nothing to rewrite.
  second <- utils::capture.output(Quorvel::generateBindings(pkg_dir), type = "message")
  if (!any(grepl("^0 files written", second))) {
    message("a second generation rewrote files: ", paste(second, collapse = " "))
    return(FALSE)
  }
  tests <- list.files(file.path(root, "inst", "bindings", b$binding, "tests"), "\\.R$",
                      full.names = TRUE)
  file.copy(c(tests, file.path(root, "inst", "bindings", "helper-torture.R")),
            file.path(pkg_dir, "tests", "testthat"), overwrite = TRUE)
  run(r_bin, c("CMD", "INSTALL", "--no-multiarch", "-l", shQuote(lib), shQuote(pkg_dir)), log)
}

stage_test <- function(b, pkg_dir, log, env = character()) {
  run(file.path(R.home("bin"), "Rscript"), shQuote(test_script(pkg_dir, b$package)), log,
      env = c(sprintf("BINDING_PACKAGE=%s", b$package), env))
}

stage_check <- function(b, pkg_dir, log) {
  check_dir <- file.path(work, paste0(b$package, "-check"))
  unlink(check_dir, recursive = TRUE)
  dir.create(check_dir)
  ok <- run(r_bin, c("CMD", "build", "--no-build-vignettes", shQuote(pkg_dir)), log,
            wd = check_dir) &&
    run(r_bin, c("CMD", "check", "--as-cran", "--no-manual",
                 paste0(b$package, "_0.1.0.tar.gz")), log, wd = check_dir,
        env = c("_R_CHECK_CRAN_INCOMING_=false", "_R_CHECK_CRAN_INCOMING_REMOTE_=false",
                "_R_CHECK_SYSTEM_CLOCK_=false", "_R_CHECK_FORCE_SUGGESTS_=false"))
  status <- grep("^Status:", readLines(log), value = TRUE)
  if (!identical(utils::tail(status, 1), "Status: OK")) {
    message("R CMD check: ", paste(status, collapse = " "), " (expected Status: OK)")
    return(FALSE)
  }
  ok
}

# Under GC torture, valgrind and the sanitizers the tests make fewer objects in their loops
# (BINDING_QUICK): each call costs hundreds of times more there.
stage_gctorture <- function(b, pkg_dir, log) {
  stage_test(b, pkg_dir, log, env = c("BINDING_GCTORTURE=1", "BINDING_QUICK=gctorture"))
}

stage_valgrind <- function(b, pkg_dir, log) {
  vg_log <- file.path(work, paste0(b$package, "-vg.%p.log"))
  unlink(Sys.glob(file.path(work, paste0(b$package, "-vg.*.log"))))
  vg <- paste("--tool=memcheck --error-exitcode=42 --leak-check=full",
              "--show-leak-kinds=definite --errors-for-leak-kinds=definite",
              sprintf("--suppressions=%s", file.path(root, "tools", "valgrind.supp")),
              sprintf("--log-file=%s", vg_log))
  ok <- run(r_bin, c("-d", "valgrind", shQuote(paste0("--debugger-args=", vg)), "--vanilla",
                     "--no-echo", "-f", shQuote(test_script(pkg_dir, b$package))), log,
            env = c(sprintf("BINDING_PACKAGE=%s", b$package), "BINDING_QUICK=valgrind"))
  logs <- Sys.glob(file.path(work, paste0(b$package, "-vg.*.log")))
  logs <- logs[vapply(logs, function(f) any(grepl("ERROR SUMMARY:", readLines(f))), TRUE)]
  bad <- logs[!vapply(logs, function(f) any(grepl("ERROR SUMMARY: 0 errors", readLines(f))), TRUE)]
  for (f in bad) cat(readLines(f), sep = "\n")
  ok && length(logs) > 0 && !length(bad)
}

stage_asan <- function(b, pkg_dir, log) {
  asan_lib <- file.path(work, "lib-asan")
  dir.create(asan_lib, showWarnings = FALSE)
  cxx <- strsplit(system2(r_bin, c("CMD", "config", "CXX"), stdout = TRUE), " ")[[1]][1]
  libasan <- system2(cxx, "-print-file-name=libasan.so", stdout = TRUE)
  makevars <- c(sprintf("R_MAKEVARS_USER=%s", file.path(root, "tools", "asan.Makevars")))
  # Built from a copy, so that no sanitized object is left in the package for a later build.
  copy_dir <- file.path(work, paste0(b$package, "-asan"))
  unlink(copy_dir, recursive = TRUE)
  dir.create(copy_dir)
  file.copy(pkg_dir, copy_dir, recursive = TRUE)
  build <- file.path(copy_dir, basename(pkg_dir))
  ok <- run(r_bin, c("CMD", "INSTALL", "--no-multiarch", "--no-test-load", "-l",
                     shQuote(asan_lib), shQuote(build)), log, env = makevars)
  if (!ok) return(FALSE)
  script <- test_script(pkg_dir, b$package)
  ok <- run(file.path(R.home("bin"), "Rscript"), shQuote(script), log,
            env = c(sprintf("R_LIBS=%s", paste(c(asan_lib, lib, .libPaths()), collapse = ":")),
                    sprintf("LD_PRELOAD=%s", libasan), sprintf("BINDING_PACKAGE=%s", b$package),
                    "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1",
                    "UBSAN_OPTIONS=print_stacktrace=1", "BINDING_QUICK=asan"))
  reports <- grep("ERROR: AddressSanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer",
                  readLines(log), value = TRUE)
  if (length(reports)) cat(reports, sep = "\n")
  ok && !length(reports)
}

jobs <- suppressWarnings(as.integer(Sys.getenv("BINDINGS_JOBS")))
if (is.na(jobs) || jobs < 1L) {
  cpus <- suppressWarnings(as.integer(system2("nproc", stdout = TRUE, stderr = FALSE)))
  jobs <- if (length(cpus) == 1L && !is.na(cpus)) min(cpus, 4L) else 2L
}

# Runs one stage of one binding with its output in a file of its own; gives the stage's
# name, whether it passed and its output, headed by the line with its time.
run_stage <- function(task) {
  b <- bindings[task$row, ]
  s <- task$stage
  pkg_dir <- file.path(work, b$package)
  log <- file.path(work, sprintf("%s-%s.log", b$package, s))
  out <- file.path(work, sprintf("%s-%s.out", b$package, s))
  con <- file(out, "w")
  sink(con)
  sink(con, type = "message")
  start <- Sys.time()
  ok <- tryCatch(isTRUE(get(paste0("stage_", s))(b, pkg_dir, log)), error = function(e) {
    message(conditionMessage(e))
    FALSE
  })
  # R's warning that a call left the protection stack moved fails the stage, wherever it
  # was printed: the stage's log, or the test output kept by R CMD check.
  seen <- c(log, Sys.glob(file.path(work, paste0(b$package, "-check"), "*.Rcheck", "tests",
                                    "*.Rout*")))
  imbalance <- unlist(lapply(seen[file.exists(seen)], function(f) {
    grep("stack imbalance in ", readLines(f, warn = FALSE), value = TRUE)
  }))
  if (length(imbalance)) {
    cat("R reported a stack imbalance:", imbalance, sep = "\n")
    ok <- FALSE
  }
  sink(type = "message")
  sink()
  close(con)
  list(name = paste(b$binding, s), ok = ok,
       lines = c(sprintf("=== %s %s: %s (%.0f s)", b$binding, s, if (ok) "ok" else "FAILED",
                         as.numeric(difftime(Sys.time(), start, units = "secs"))),
                 readLines(out)))
}

run_all <- function(tasks) {
  results <- if (jobs > 1L && length(tasks) > 1L) {
    parallel::mclapply(tasks, run_stage, mc.cores = jobs, mc.preschedule = FALSE)
  } else {
    lapply(tasks, run_stage)
  }
  for (k in seq_along(results)) {
    r <- results[[k]]
    if (!is.list(r)) {
      r <- list(name = paste(bindings$binding[tasks[[k]]$row], tasks[[k]]$stage), ok = FALSE,
                lines = paste("the stage's process failed:", paste(r, collapse = " ")))
    }
    writeLines(r$lines)
    results[[k]] <- r
  }
  results
}

# Generation first (each later stage needs its package installed), then the other stages of
# every binding that generated, the slowest kinds first so that the last to start are short.
generated <- run_all(lapply(seq_len(nrow(bindings)), function(i) list(row = i, stage = "generate")))
ok_rows <- which(vapply(generated, `[[`, TRUE, "ok"))
order_of <- c("valgrind", "gctorture", "check", "asan", "test")
later <- order_of[order_of %in% setdiff(stages, "generate")]
tasks <- unlist(lapply(later, function(s) lapply(ok_rows, function(i) list(row = i, stage = s))),
                recursive = FALSE)
results <- c(generated, if (length(tasks)) run_all(tasks))
failed <- vapply(Filter(function(r) !r$ok, results), `[[`, "", "name")
if (length(failed)) {
  cat("bindings: failed:", paste(failed, collapse = ", "), "\n")
  quit(status = 1)
}
cat("bindings: all stages passed\n")
