#!/bin/sh
# Runs a copy of qvswitch, alone in a folder of its own, with no arguments
# (the window), prints what it said and its exit status, and removes what it
# made: without its window module the program says why and fails.
#   without_window_module.sh QVSWITCH
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/qvswitch" || exit 1
for d in config data state runtime; do mkdir -m 700 "$work/$d"; done
out=$(QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
  XDG_RUNTIME_DIR=$work/runtime "$work/qvswitch" 2>&1)
status=$?
printf '%s\n' "$out"
echo "exit $status"
