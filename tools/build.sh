#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/:
#   tools/build.sh                        everything, the tests and benchmarks too
#   tools/build.sh TARGET...              only those targets and what they need
#   tools/build.sh --no-tests TARGET...   the same without configuring the tests
#                                         and benchmarks, whose packages
#                                         (tools/packages/test.list) the main job
#                                         does not install
set -euo pipefail
cd "$(dirname "$0")/.."
tests=ON
if [ "${1:-}" = "--no-tests" ]; then
  tests=OFF
  shift
fi
for target in "$@"; do
  case "$target" in
    -*) echo "build: no option $target (usage: tools/build.sh [--no-tests] [TARGET...])" >&2; exit 2 ;;
  esac
done
if [ "$tests" = ON ]; then tools/setup.sh run test; else tools/setup.sh run; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVOLINK_BUILD_TESTS=$tests -DORVOLINK_BUILD_BENCH=$tests -DORVOLINK_BUILD_NODE=$tests >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
