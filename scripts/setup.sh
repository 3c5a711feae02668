#!/usr/bin/env bash
# Installs the Debian packages the project needs, builds libQVUtils.so and runs the demo host.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root=$(qv_root)
qv_install_packages "${QV_FUZZ_PACKAGES[@]}"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF
cmake --build "$root/build" -j "$(qv_jobs)"
"$root/build/lib/qv_demo_host"
