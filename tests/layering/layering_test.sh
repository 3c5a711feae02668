#!/usr/bin/env bash
# The layering check against planted faults: each case changes a copy of the source tree and the
# check must fail naming the file and what it includes; the unchanged copy must pass.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
check="$root/scripts/check_layers.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# run_case NAME EXPECTED-LINE SETUP...: SETUP runs in a fresh copy; the check must exit 1 and
# print EXPECTED-LINE (a fixed string) among its faults. An empty EXPECTED-LINE means it must pass.
run_case() {
  local name=$1 expected=$2
  shift 2
  local tree="$work/$name"
  mkdir -p "$tree"
  cp -r "$root/src" "$root/include" "$tree/"
  (cd "$root/tests" && find . -mindepth 1 -maxdepth 1 -type d -exec mkdir -p "$tree/tests/{}" \;)
  (cd "$tree" && "$@")
  local output rc=0
  output=$(python3 "$check" "$tree" 2>&1) || rc=$?
  if [ -z "$expected" ]; then
    if [ "$rc" -ne 0 ]; then
      echo "FAIL $name: the tree fails:"; echo "$output"; failed=1
    else
      echo "ok   $name: the tree passes"
    fi
  elif [ "$rc" -ne 1 ] || ! grep -qxF -- "$expected" <<<"$output"; then
    echo "FAIL $name: exit $rc, expected the line: $expected"; echo "$output"; failed=1
  else
    echo "ok   $name: $expected"
  fi
}

append() { printf '%s\n' "$2" >>"$1"; }
# plant NAME FILE HEADER WHY: #include HEADER added at the end of FILE must give "FILE:N: includes
# HEADER: WHY", N being the new line.
plant() {
  local n=$(( $(wc -l <"$root/$2") + 1 ))
  run_case "$1" "$2:$n: includes $3: $4" append "$2" "#include $3"
}

run_case unchanged "" true
plant upward src/text/code_page.cpp '"network/http_task.h"' 'network/ (layer 8) lies above text/ (layer 2)'
plant platform_up src/platform/crash_signals.h '"crash_handler/x.h"' 'crash_handler/ (layer 7) lies above platform/ (layer 1)'
plant peer src/json/json_helper.cpp '"crypto/digest.h"' 'crypto/ is a peer of json/ in layer 4'
plant system_header src/jwt/jwt_decode.cpp '<unistd.h>' 'system headers belong in platform/'
plant system_header_net src/host/host_info.cpp '<net/if.h>' 'system headers belong in platform/'
plant system_header_ifaddrs src/host/host_info.cpp '<ifaddrs.h>' 'system headers belong in platform/'
plant bare_name src/zip/zip_format.cpp '"zip_format.h"' 'not a header of a family folder (write "folder/name.h")'
run_case unplaced_folder "src/extra/: folder has no layer in src/layers.txt" \
  sh -c 'mkdir src/extra && echo "// x" > src/extra/x.cpp'
run_case map_order "src/README.md: its map lists platform runtime text json crypto rsa jwt settings process host desktop crash_handler network zip; the layers are platform text runtime json crypto rsa jwt settings process host desktop crash_handler network zip" \
  python3 -c 'import re; p="src/README.md"; s=open(p).read(); a=re.search(r"^- `text/`.*\n", s, re.M).group(0); s=s.replace(a, ""); b=re.search(r"^- `runtime/`.*\n", s, re.M); s=s[:b.end()]+a+s[b.end():]; open(p,"w").write(s)'
run_case may_use "src/settings/README.md: \"May use:\" names crypto/ json/ jwt/ platform/ runtime/ text/; the layers below it are crypto/ json/ jwt/ platform/ rsa/ runtime/ text/" \
  sed -i 's#, rsa/##' src/settings/README.md
run_case no_tests "src/jwt/: no tests/jwt/ beside it" rmdir tests/jwt

exit "$failed"
