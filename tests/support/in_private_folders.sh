#!/bin/sh
# Runs PROGRAM with per-user folders of its own (settings, data, state,
# runtime), which it removes afterwards, and exits with PROGRAM's status.
#   in_private_folders.sh PROGRAM [ARGUMENT]...
set -u
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
for d in config data state runtime; do mkdir -m 700 "$work/$d"; done
XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime "$@"
