#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints each case's throughput beside its anchor's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root=$(qv_root)
qv_install_packages
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
cmake --build "$build" -j "$(qv_jobs)" --target qvutils_bench
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/qvutils_bench" --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json \
  --benchmark_min_time=0.2 "$@" >/dev/null
python3 "$root/scripts/bench_report.py" "$out"
