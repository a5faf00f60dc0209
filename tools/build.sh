#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/:
#   tools/build.sh               everything, the tests and benchmarks too
#   tools/build.sh TARGET...     only those targets and what they need
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
