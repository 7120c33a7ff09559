#!/usr/bin/env bash
# Installs what the benchmark's peer cases need, when it is missing: Rcpp and cpp11 from
# Debian (r-cran-rcpp, r-cran-cpp11). They are never dependencies of Quorvel. Without root
# or apt-get the peers are left out, and the suite says so when it runs.
set -uo pipefail

missing=()
for pkg in Rcpp cpp11; do
    if ! Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" 2>/dev/null; then
        missing+=("r-cran-$(echo "$pkg" | tr '[:upper:]' '[:lower:]')")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "bench setup: Rcpp and cpp11 are installed"
    exit 0
fi
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "bench setup: cannot install ${missing[*]} (needs root and apt-get); peer cases will be skipped"
    exit 0
fi
echo "bench setup: installing ${missing[*]}"
apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" ||
    echo "bench setup: installing ${missing[*]} failed; peer cases will be skipped"
exit 0
