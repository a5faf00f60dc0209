#!/bin/sh
# Fails unless the library given (liborvolink's private library) defines the printer model (the switch frame
# format, the settings table and the printer command table) for the programs
# to share, and each program given takes the model from it: it calls into
# the model and holds no copy of its own.
# Usage: model_in_library_once.sh LIBRARY PROGRAM...
set -u
[ $# -gt 1 ] || { echo "usage: $0 LIBRARY PROGRAM..."; exit 1; }
library=$1
shift
for f in "$library" "$@"; do
  if [ ! -f "$f" ]; then
    echo "missing: $f"
    exit 1
  fi
done
# One namespace a part of the model. nm prints "ADDRESS TYPE NAME" (no
# address for an undefined symbol); only a symbol whose own name is in the
# namespace counts, not one that merely takes a model type as a parameter.
parts="SwitchCommands SettingsCatalogue PrinterCommandTable"
symbol='^[0-9a-f]* *[A-Za-z] '
model="$symbol(SwitchCommands|SettingsCatalogue|PrinterCommandTable)::"
# A copy is a strong global definition of the model's own code or data. A
# header's constants (local, "r", each translation unit's own where the
# compiler does not fold them) and inline functions (weak, "W") are no copy.
copied='^[0-9a-f]* *[TDBRGS] (SwitchCommands|SettingsCatalogue|PrinterCommandTable)::'
exported=$(nm -D -C --defined-only "$library") || { echo "nm failed on $library"; exit 1; }
for part in $parts; do
  if ! printf '%s\n' "$exported" | grep -q -E "$symbol$part::"; then
    echo "$library does not export $part::*: the printer model is not in the library"
    exit 1
  fi
done
for program in "$@"; do
  own=$(nm -C --defined-only "$program" 2>&1) || { echo "nm failed on $program: $own"; exit 1; }
  taken=$(nm -D -C --undefined-only "$program") || { echo "nm failed on $program"; exit 1; }
  if [ -z "$own" ]; then
    echo "$program has no symbol table; this check cannot see what it holds"
    exit 1
  fi
  if ! printf '%s\n' "$taken" | grep -q -E "$model"; then
    echo "$program takes nothing of the printer model from the library"
    exit 1
  fi
  copy=$(printf '%s\n' "$own" | grep -E "$copied")
  if [ -n "$copy" ]; then
    echo "$program holds its own copy of the printer model:"
    printf '%s\n' "$copy" | head -5
    exit 1
  fi
done
