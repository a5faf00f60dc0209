#!/bin/sh
# Fails unless LIBRARY exports exactly the symbols SYMBOLS_FILE lists (a
# Debian symbols file: plain names, and "(c++)" names as nm -C shows them),
# printing what is exported but not listed and what is listed but not
# exported. debian/rules runs it on the packaged libraries, the tests on
# the built ones.
#   tools/check-exports.sh SYMBOLS_FILE LIBRARY
set -u
[ $# -eq 2 ] || { echo "usage: $0 SYMBOLS_FILE LIBRARY" >&2; exit 2; }
for f in "$1" "$2"; do
  [ -f "$f" ] || { echo "missing: $f"; exit 1; }
done
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
sed -n -e 's/^ (c++)"\(.*\)@Base" .*/\1/p' -e 's/^ \([^ (][^ ]*\)@Base .*/\1/p' "$1" | sort > "$work/listed"
nm -D -C --defined-only "$2" > "$work/nm" || { echo "nm failed on $2"; exit 1; }
sed -n 's/^[0-9a-f]* [A-Za-z] //p' "$work/nm" | sort > "$work/exported"
[ -s "$work/listed" ] || { echo "$1 lists no symbol"; exit 1; }
extra=$(comm -23 "$work/exported" "$work/listed")
missing=$(comm -13 "$work/exported" "$work/listed")
status=0
if [ -n "$extra" ]; then
  printf '%s exports, and %s does not list:\n%s\n' "$2" "$1" "$extra"
  status=1
fi
if [ -n "$missing" ]; then
  printf '%s lists, and %s does not export:\n%s\n' "$1" "$2" "$missing"
  status=1
fi
exit $status
