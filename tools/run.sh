#!/usr/bin/env bash
# The main job on its embedded default, against the virtual printer: Store
# Settings with one sample change ("Paper Width" to "58mm") sent over raw
# TCP/IP to qvprinter on a free loopback port, then the printer's report of
# what it decoded and stored, and the job's bytes as a second view.
# Any failing step ends the run with status 1 and names the step.
#   tools/run.sh [--verbose]
# It says one line per step; the build's output goes to build/logs/run-build.log,
# shown when the build fails (with --verbose, as it comes), and the printer's
# whole report to build/logs/run-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/steps.sh
steps_init run "$@"
[ ${#args[@]} -eq 0 ] || fail "no argument ${args[0]} (usage: tools/run.sh [--verbose])"
build_log=build/logs/run-build.log
report=build/logs/run-report.txt

state="$(mktemp -d)"
printer_pid=""
cleanup() {
  if [ -n "$printer_pid" ] && kill -0 "$printer_pid" 2>/dev/null; then
    kill "$printer_pid" 2>/dev/null || true
    wait "$printer_pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap cleanup EXIT

step "installing the Debian packages that are missing (tools/setup.sh run)"
tools/setup.sh run || fail "installing the packages the build needs"
step "building qvswitch and qvprinter (log: $build_log)"
if ! logged "$build_log" tools/build.sh --no-tests qvswitch qvprinter; then
  $verbose || show_log "$build_log"
  fail "building qvswitch and qvprinter; the whole log is $build_log"
fi
qvswitch=build/qvswitch/qvswitch
qvprinter=build/tools/qvprinter/qvprinter

step "starting the virtual printer on a free loopback port"
"$qvprinter" --tcp 127.0.0.1:0 --once --state "$state/switches" \
  >"$state/report" 2>"$state/messages" &
printer_pid=$!
port=""
for _ in $(seq 1 200); do
  port="$(sed -n 's/^qvprinter: listening on tcp 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$state/messages")"
  [ -n "$port" ] && break
  kill -0 "$printer_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$state/messages" >&2
  fail "starting the virtual printer (it named no port within 20 s)"
fi

step "Store Settings with Paper Width=58mm to tcp://127.0.0.1:$port"
"$qvswitch" store --set "Paper Width=58mm" --to "tcp://127.0.0.1:$port" ||
  fail "Store Settings to the virtual printer"

for _ in $(seq 1 200); do
  kill -0 "$printer_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$printer_pid" 2>/dev/null; then
  fail "the virtual printer did not finish the job within 20 s"
fi
status=0
wait "$printer_pid" || status=$?
printer_pid=""
if [ "$status" -ne 0 ]; then
  cat "$state/messages" >&2
  fail "the virtual printer ended with status $status"
fi
cp "$state/report" "$report"
grep -qE '^ +Paper Width \.+ 58mm$' "$report" ||
  fail "the virtual printer's report does not show Paper Width 58mm (the report is $report)"
# The report up to its stored settings, and of those the one changed: the
# whole fits no screen beside the steps.
echo "The virtual printer's report (all of it in $report):"
awk '/^ +Stored settings:$/ { print; settings = 1; next }
     !settings { print; next }
     / Paper Width \.+ / { print; next }
     /[^ ]/ { left++ }
     END { if (left) printf "    ... and %d more settings, in the whole report\n", left }' "$report"

step "the same job's bytes (qvswitch store --dry-run)"
"$qvswitch" store --set "Paper Width=58mm" --dry-run || fail "showing the job's bytes"
step "done: the virtual printer stored Paper Width 58mm"
