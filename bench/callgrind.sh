#!/usr/bin/env bash
# Counts the instructions of one case and of its floor with callgrind, collecting only inside
# the fixture's timed loop, and prints both per iteration and their ratio: a figure that the
# load of the machine does not move. Usage: bench/callgrind.sh CASE [N]   (N iterations, 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
case_id=$1
n=${2:-10000}
out=$(mktemp -d)
for which in case floor; do
    R -d "valgrind --tool=callgrind --callgrind-out-file=$out/$which --toggle-collect=bq_time" \
        --no-echo --no-restore -f bench/one.R --args "$case_id" "$which" "$n" >"$out/$which.log" 2>&1 ||
        { cat "$out/$which.log"; exit 1; }
    grep -E "^$case_id " "$out/$which.log"
done
awk -v n="$n" '/Collected :/ { c[FILENAME] = $NF }
    END { a = c[ARGV[1]]; b = c[ARGV[2]];
          printf "instructions per iteration: case %.0f, floor %.0f, ratio %.3f\n", a / n, b / n, a / b }' \
    "$out/case.log" "$out/floor.log"
rm -rf "$out"
