#!/usr/bin/env bash
# Installs every package the project's lists name (tools/setup.sh), builds
# everything and runs every test.
#   tools/test.sh [--verbose]
# It says one line per step and ends with a summary that fits 80 columns;
# the build's output goes to build/logs/build.log and the tests' to
# build/logs/tests.log. A failing build shows its log; failing tests show
# their own output (both as they come with --verbose).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/steps.sh
steps_init test "$@"
[ ${#args[@]} -eq 0 ] || fail "no argument ${args[0]} (usage: tools/test.sh [--verbose])"
build_log=build/logs/build.log
tests_log=build/logs/tests.log

step "installing the Debian packages that are missing (tools/setup.sh)"
tools/setup.sh || fail "installing the packages"
step "building everything, the tests too, into build/ (log: $build_log)"
if ! logged "$build_log" tools/build.sh; then
  $verbose || show_log "$build_log"
  fail "building; the whole log is $build_log"
fi

# Widget tests draw offscreen; Qt wants a private runtime folder.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
count=$(ctest --test-dir build -N | sed -n 's/^Total Tests: //p')
step "running the ${count:-} tests (log: $tests_log)"
status=0
logged "$tests_log" ctest --test-dir build --output-on-failure -j"$(nproc)" || status=$?
if [ "$status" -ne 0 ] && ! $verbose; then
  # What the failing tests said, and ctest's list of them.
  show_log "$tests_log"
fi
# ctest names a skipped test but not why; its log keeps what the test said.
python3 tests/support/test_summary.py build/Testing/Temporary/LastTest.log "$tests_log" ||
  fail "summing up the tests (the whole log is $tests_log)"
[ "$status" -eq 0 ] || fail "some tests failed (above; the whole log is $tests_log)"
step "done: every test passed"
