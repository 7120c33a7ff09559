#!/usr/bin/env bash
# Builds Quorvel.so with -fsanitize=address,undefined into a library of its own, then runs
# the test suite against it with the sanitizer runtime preloaded into R; the glue fixture,
# compiled during the run, gets the same flags. The output of the test run and the standard
# error of each child R are kept; the run fails on any sanitizer report in them, and prints it.
# Usage: tools/asan.sh [test file filter]   (make asan)
# QUORVEL_ASAN_LIB names the library to install into (default: a temporary one). Packages
# that the tests need (testthat) are found through R_LIBS and R's default library.
set -uo pipefail
cd "$(dirname "$0")/.."

R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
lib=${QUORVEL_ASAN_LIB:-$(mktemp -d)}
log_dir=$(mktemp -d)  # the test run's output and each child's standard error
mkdir -p "$lib"
export R_MAKEVARS_USER=$PWD/tools/asan.Makevars

# R is not instrumented and the runtime must come first in the process, so R runs with it
# preloaded (the install skips its load test, which would run R without it).
libasan=$(${CXX:-g++} -print-file-name=libasan.so)
if [ ! -e "$libasan" ]; then
    echo "asan: no libasan.so for ${CXX:-g++}"
    exit 1
fi

# Built from a copy of the sources, so that no sanitized object is left in src/ for a later
# plain build to link.
build_dir=$(mktemp -d)
tar --exclude=./.git --exclude='*.o' --exclude='*.so' --exclude='*.Rcheck' \
    --exclude='*.tar.gz' -cf - . | tar -xf - -C "$build_dir"
"$R" CMD INSTALL --no-multiarch --no-test-load -l "$lib" "$build_dir" || exit 1
rm -rf "$build_dir"

export R_LIBS="$lib${R_LIBS:+:$R_LIBS}"
# R does not free its heap at exit, so leaks are valgrind's job; a malloc that cannot be
# served returns null, as the C library's does, so that the tests of that path run.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1"
# Tells the tests which checker runs them (helper-checker.R).
export QUORVEL_CHECKER=asan
# A child costs about a second under the sanitizers: the sweep runs its cases in four
# children (see test-bad-input.R for how a child that does not end cleanly is run again).
export QUORVEL_SWEEP_BATCH=${QUORVEL_SWEEP_BATCH:-1}
export QUORVEL_SWEEP_CHUNKS=${QUORVEL_SWEEP_CHUNKS:-4}

# Reports go to each process's standard error. The tests read a child's standard error
# themselves, so children are started (Rscript runs $RHOME/bin/R when RHOME is set) through
# an R that also keeps a copy of it here.
fake_home=$(mktemp -d)
mkdir -p "$fake_home/bin"
cat >"$fake_home/bin/R" <<EOF2
#!/bin/sh
err=\$(mktemp "$log_dir/child.XXXXXX")
"$("$R" RHOME)/bin/R" "\$@" 2>"\$err"
rc=\$?
cat "\$err" >&2
exit \$rc
EOF2
chmod +x "$fake_home/bin/R"

RHOME=$fake_home LD_PRELOAD=$libasan "$RSCRIPT" tools/run-tests.R "$@" 2>&1 |
    tee "$log_dir/tests"
rc=${PIPESTATUS[0]}
rm -rf "$fake_home"

pattern='ERROR: AddressSanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer'
bad=$(grep -lE "$pattern" "$log_dir"/* 2>/dev/null)
if [ -n "$bad" ]; then
    for f in $bad; do
        echo "=== sanitizer report: $f"
        grep -E -A40 "$pattern" "$f" | head -n 120
    done
    echo "asan: $(echo "$bad" | grep -c .) processes with reports"
    exit 1
fi
echo "asan: no sanitizer report in the test run or its $(ls "$log_dir" | grep -c '^child') children"
[ -n "${QUORVEL_ASAN_LIB:-}" ] || rm -rf "$lib"
rm -rf "$log_dir"
exit "$rc"
