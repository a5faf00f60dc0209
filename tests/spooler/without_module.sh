#!/bin/sh
# Runs a spooler job through a copy of the private library in a folder
# without the spooler module, with per-user folders of its own, prints what
# qvswitch said and its exit status, and removes what it made.
#   without_module.sh PRIVATE_LIBRARY QVSWITCH
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/" || exit 1
for d in config data state runtime; do mkdir -m 700 "$work/$d"; done
out=$(XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
  XDG_RUNTIME_DIR=$work/runtime LD_LIBRARY_PATH=$work "$2" store --set "Paper Width=58mm" --to spooler:Receipt 2>&1)
status=$?
printf '%s\n' "$out" | grep -v '^OrvoLink: '
echo "exit $status"
