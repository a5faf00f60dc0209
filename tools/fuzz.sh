#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer) and runs every target, one at a
# time, from its seed corpus fuzz/corpus/<target>/ with its dictionary.
#
#   tools/fuzz.sh                      each target for FUZZ_RUNS inputs (20000),
#                                      at most FUZZ_MAX_SECONDS (20) each (CI)
#   tools/fuzz.sh --time 600 [TARGET]  a campaign: each target (or the ones
#                                      named) for 600 s, or FUZZ_RUNS inputs
#                                      when that is set and comes first, its
#                                      corpus kept in build-fuzz/corpus/<target>/
#
# Fails when any target crashes, leaks, times out or breaks an invariant;
# the input that did is saved as build-fuzz/crashes/<target>-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
if [ "${1:-}" = "--time" ]; then
  [ $# -ge 2 ] || { echo "fuzz: --time needs a number of seconds" >&2; exit 2; }
  seconds="$2"
  shift 2
fi
runs="${FUZZ_RUNS:-20000}"
build=build-fuzz

# libFuzzer reads a number it cannot parse as 0, which means no limit: a
# "10m" would run for ever.
whole() { [[ "$2" =~ ^[1-9][0-9]{0,9}$ ]] || { echo "fuzz: $1 must be a whole number above 0, not '$2'" >&2; exit 2; }; }
[ -z "$seconds" ] || whole "--time" "$seconds"
whole "FUZZ_RUNS" "$runs"
whole "FUZZ_MAX_SECONDS" "${FUZZ_MAX_SECONDS:-20}"

tools/setup.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVOLINK_FUZZ=ON \
  -DORVOLINK_BUILD_TESTS=OFF -DORVOLINK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < "$build/fuzz/targets.txt"
fi

mkdir -p "$build/crashes" "$build/logs"
failed=()
for target in "${targets[@]}"; do
  program="$build/fuzz/${target}_fuzz"
  [ -x "$program" ] || { echo "fuzz: no target '$target'" >&2; exit 2; }
  # New inputs go to a corpus of the build's own; the seeds in git stay as they are.
  if [ -n "$seconds" ]; then
    corpus="$build/corpus/$target"
    limit=(-max_total_time="$seconds")
    [ -z "${FUZZ_RUNS:-}" ] || limit+=(-runs="$FUZZ_RUNS")
  else
    corpus="$(mktemp -d)"
    limit=(-runs="$runs" -max_total_time="${FUZZ_MAX_SECONDS:-20}")
  fi
  mkdir -p "$corpus"
  options=("${limit[@]}" -timeout=20 -rss_limit_mb=2048
           -print_final_stats=1 -artifact_prefix="$build/crashes/$target-")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  log="$build/logs/$target.log"
  start=$SECONDS
  if "$program" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    result="ok"
  else
    result="FAILED"
    failed+=("$target")
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz: $target: $result, ${executions:-?} executions in $((SECONDS - start)) s"
  if [ "$result" = "FAILED" ]; then
    grep -E "ERROR|Invariant broken|runtime error|SUMMARY|Test unit written" -A3 "$log" | head -40 >&2 || tail -40 "$log" >&2
  fi
  [ -n "$seconds" ] || rm -rf "$corpus"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]} (logs in $build/logs/)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} passed, 0 failed"
