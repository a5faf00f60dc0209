#!/bin/sh
# Fails unless every file given is a dynamically linked program or library
# whose whole closure of libraries, as the loader resolves it, holds no
# spooler client (libcups) and no windowing toolkit: what a host that prints
# over TCP/IP loads. A missing file fails.
set -u
[ $# -gt 0 ] || { echo "no file to check"; exit 1; }
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "missing: $f"
    exit 1
  fi
  closure=$(ldd "$f" 2>&1) || { echo "ldd failed on $f: $closure"; exit 1; }
  if ! printf '%s\n' "$closure" | grep -q 'libQt6Core\.so'; then
    echo "$f does not load Qt Core; it is not the library this check expects"
    exit 1
  fi
  loaded=$(printf '%s\n' "$closure" | grep -E -o 'lib(cups|Qt6(Gui|Widgets|OpenGL|Quick|Qml))\.so[^ ]*' | sort -u | tr '\n' ' ')
  if [ -n "$loaded" ]; then
    echo "$f loads $loaded"
    exit 1
  fi
done
