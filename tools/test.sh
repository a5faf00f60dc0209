#!/usr/bin/env bash
# Installs every package the project's lists name (tools/setup.sh), builds
# everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh
# Widget tests draw offscreen; Qt wants a private runtime folder.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
status=0
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=$?
# ctest names a skipped test but not why; its log keeps what the test said.
skipped=$(python3 tests/support/skip_reasons.py build/Testing/Temporary/LastTest.log)
if [ -n "$skipped" ]; then
    printf 'Skipped, and why:\n%s\n' "$skipped"
fi
exit "$status"
