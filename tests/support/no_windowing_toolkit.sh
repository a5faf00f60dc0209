#!/bin/sh
# Fails unless every file given is a dynamically linked program or library
# that needs Qt Core and no windowing toolkit library. A missing file fails:
# the check must look at the artifact that ships, not at nothing.
set -u
[ $# -gt 0 ] || { echo "no file to check"; exit 1; }
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "missing: $f"
    exit 1
  fi
  needed=$(readelf -d "$f" 2>&1 | grep '(NEEDED)')
  if [ -z "$needed" ]; then
    echo "not a dynamically linked program or library: $f"
    exit 1
  fi
  if ! printf '%s\n' "$needed" | grep -q 'libQt6Core\.so'; then
    echo "$f does not need Qt Core; it is not the program this check expects"
    exit 1
  fi
  if printf '%s\n' "$needed" | grep -E 'libQt6(Gui|Widgets|OpenGL|Quick|Qml)'; then
    echo "$f needs a windowing toolkit library"
    exit 1
  fi
done
