#!/usr/bin/env bash
# The main job on its embedded default: Store Settings with one sample change
# ("Paper Width" to "58mm"), delivered to a file, then the job's bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
out="${1:-$PWD/build/store-settings.prn}"
build/qvswitch/qvswitch store --set "Paper Width=58mm" --to "file:$out"
echo "Store Settings job written to $out:"
od -A x -t x1z -v "$out"
