#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints each case's throughput beside its anchor's,
# and nothing else.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root=$(qv_root)
qv_install_packages
build="$root/build-bench"
out=$(mktemp)
log=$(mktemp)  # what the build and the cases print; shown only when a step fails
trap 'rm -f "$out" "$log"' EXIT
quiet() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }; }
quiet cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
quiet cmake --build "$build" -j "$(qv_jobs)" --target qvutils_bench
quiet "$build/bench/qvutils_bench" --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json \
  --benchmark_min_time=0.2 "$@"
python3 "$root/scripts/bench_report.py" "$out"
