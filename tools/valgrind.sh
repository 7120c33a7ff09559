#!/usr/bin/env bash
# Runs the test suite under valgrind memcheck: the test process and every child R process
# that the tests start (run_child), each with its own log. Fails when any process reports an
# invalid read or write, a use of uninitialised memory, a bad free, or a definite leak that
# tools/valgrind.supp does not list, and prints the reports. Uses the Quorvel installed in
# R_LIBS (or R's default library).
# Usage: tools/valgrind.sh [test file filter]   (make valgrind)
set -uo pipefail
cd "$(dirname "$0")/.."

R=${R:-R}
r_home=$("$R" RHOME)
log_dir=${QUORVEL_VALGRIND_LOGS:-$(mktemp -d)}
mkdir -p "$log_dir"
rm -f "$log_dir"/vg.*.log

# --error-exitcode makes any report fail the process that has it; the logs are checked
# as well, since a child's exit status is only seen by the test that started it.
vg_args="--tool=memcheck --error-exitcode=42 --num-callers=40"
vg_args="$vg_args --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite"
vg_args="$vg_args --suppressions=$PWD/tools/valgrind.supp --gen-suppressions=all"
vg_args="$vg_args --log-file=$log_dir/vg.%p.log ${QUORVEL_VALGRIND_ARGS:-}"

# Children are started with Rscript, which runs $RHOME/bin/R when RHOME is set: this R
# runs the real one under valgrind.
fake_home=$(mktemp -d)
mkdir -p "$fake_home/bin"
cat >"$fake_home/bin/R" <<EOF
#!/bin/sh
exec "$r_home/bin/R" -d valgrind --debugger-args="$vg_args" "\$@"
EOF
chmod +x "$fake_home/bin/R"

# Starting a child costs seconds under valgrind, more than most of the cases it runs: the
# sweep runs its cases in four children (see test-bad-input.R for how a child that does not
# end cleanly is run again, down to one case per child).
export QUORVEL_SWEEP_BATCH=${QUORVEL_SWEEP_BATCH:-1}
export QUORVEL_SWEEP_CHUNKS=${QUORVEL_SWEEP_CHUNKS:-4}
# Tells the tests which checker runs them (helper-checker.R).
export QUORVEL_CHECKER=valgrind

RHOME=$fake_home "$R" -d valgrind --debugger-args="$vg_args" --vanilla --no-echo \
    -f tools/run-tests.R --args "$@"
rc=$?
rm -rf "$fake_home"

# A process that R forked and that then ran another program (a shell, the compiler) leaves a
# log without a summary; every R process ends its log with one.
logs=$(grep -l "ERROR SUMMARY:" "$log_dir"/vg.*.log 2>/dev/null)
bad=$(grep -L "ERROR SUMMARY: 0 errors" $logs 2>/dev/null)
echo "valgrind: $(echo "$logs" | grep -c .) R processes checked, logs in $log_dir"
if [ -z "$logs" ]; then
    echo "valgrind: no process wrote a summary"
    exit 1
fi
if [ -n "$bad" ]; then
    for f in $bad; do
        echo "=== valgrind report: $f"
        cat "$f"
    done
    echo "valgrind: $(echo "$bad" | grep -c .) processes with reports"
    exit 1
fi
exit "$rc"
