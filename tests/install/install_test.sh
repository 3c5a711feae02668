#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds client programs against it,
# once with find_package(QVUtils) and once with pkg-config.
set -euo pipefail
build=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
flags=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
test -f "$prefix/usr/include/QVUtils.h"
cmake -S "$here/consumer" -B "$prefix/cmake-build" -DCMAKE_PREFIX_PATH="$prefix/usr" \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$prefix/cmake-build" >/dev/null
libdir=$(dirname "$(find "$prefix/usr" -name 'libQVUtils.so' | head -n 1)")
LD_LIBRARY_PATH="$libdir" "$prefix/cmake-build/consumer"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++17 $flags "$here/consumer/consumer.cpp" -o "$prefix/pc-consumer" $(pkg-config --cflags --libs QVUtils)
LD_LIBRARY_PATH="$libdir" "$prefix/pc-consumer"
