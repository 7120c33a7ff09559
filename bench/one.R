# Runs one block of one pair, for a profiler: Rscript bench/one.R CASE case|floor N [--quick].
# bench/callgrind.sh runs it under callgrind with collection limited to the fixture's timed
# loop (bq_time), so the instruction counts cover exactly what the suite times.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 3) stop("usage: one.R CASE case|floor N [--quick]", call. = FALSE)
all_args <- commandArgs()
file_arg <- sub("^--file=", "", grep("^--file=", all_args, value = TRUE))
if (!length(file_arg)) file_arg <- all_args[match("-f", all_args) + 1]
bench_dir <- normalizePath(dirname(file_arg[1]))
for (f in c("build.R", "timing.R", "cases.R")) source(file.path(bench_dir, "R", f))
suppressPackageStartupMessages(library(Quorvel))
loaded <- load_fixture(bench_dir, file.path(tempdir(), "quorvel-bench"))
sz <- bench_sizes("--quick" %in% args)
pairs <- unlist(lapply(loaded$families, function(fam) get(paste0("cases_", fam))(loaded$fx, sz)),
                recursive = FALSE)
p <- Filter(function(p) p$id == args[1], pairs)
if (!length(p)) stop("no case named ", args[1], call. = FALSE)
p <- p[[1]]
if (!is.null(p$setup)) p$setup()
if (!is.null(p$check)) p$check()
n <- as.numeric(args[3])
t <- p[[args[2]]](n)
cat(sprintf("%s %s: %d iterations, %.1f ns each (%g units per iteration)\n", args[1], args[2],
            as.integer(n), t / n * 1e9, p$per))
