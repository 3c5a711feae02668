#!/usr/bin/env bash
# Remakes src/text/cp936_table.cpp from this host's glibc iconv (CP936) with scripts/cp936_table_gen.cpp;
# with --check, only tells whether the committed tables are what this host's iconv gives.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root=$(qv_root)
table="$root/src/text/cp936_table.cpp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -Wall -Wextra -Werror -o "$work/cp936_table_gen" "$root/scripts/cp936_table_gen.cpp"
"$work/cp936_table_gen" >"$work/cp936_table.cpp"
if [ "${1:-}" = "--check" ]; then
  if cmp -s "$work/cp936_table.cpp" "$table"; then
    echo "src/text/cp936_table.cpp is what this host's iconv gives"
  else
    echo "src/text/cp936_table.cpp differs from this host's iconv" >&2
    exit 1
  fi
else
  mv "$work/cp936_table.cpp" "$table"
fi
