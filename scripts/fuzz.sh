#!/usr/bin/env bash
# Builds the fuzz harnesses with clang's libFuzzer (ASan + UBSan) and runs each for the given seconds (default 60).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root=$(qv_root)
seconds=${1:-60}
qv_install_packages "${QV_FUZZ_PACKAGES[@]}"
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_BUILD_FUZZ=ON -DQV_SANITIZE=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_EXAMPLES=OFF
# Only the harnesses: clang does not put the sanitizer runtimes into libQVUtils.so itself.
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\).*/\1/p')
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz harnesses" >&2; exit 1; }
cmake --build "$build" -j "$(qv_jobs)" --target "${targets[@]}"
for v in http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY; do unset "$v"; done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Whatever the harnesses write goes to a private folder, new inputs too (the seeds stay as they are);
# and findings land in build-fuzz/findings/.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
mkdir -p "$build/findings"
status=0
for target in "${targets[@]}"; do
  harness="$build/fuzz/$target"
  stem=${target#fuzz_}
  echo "== $stem: ${seconds}s"
  mkdir -p "$work/corpus/$stem"
  if ! "$harness" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/findings/${stem}-" \
      "$work/corpus/$stem" "$root/fuzz/corpus/$stem"; then
    echo "== $stem: finding saved under $build/findings/" >&2
    status=1
  fi
done
exit $status
