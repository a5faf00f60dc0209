#!/bin/sh
# Reads a list of what targets link and include ("link TARGET" and
# "include FOLDER", one a line) and fails unless every line given before
# "--" is in it and no line given after it is. The lines that must be there
# keep the check from passing on an empty or wrong list.
# Usage: layers_exclude.sh LIST REQUIRED... -- FORBIDDEN...
set -u
[ $# -gt 2 ] || { echo "usage: $0 LIST REQUIRED... -- FORBIDDEN..."; exit 1; }
list=$1
shift
if [ ! -s "$list" ]; then
  echo "missing or empty: $list"
  exit 1
fi
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  if ! grep -q -x -F -e "$1" "$list"; then
    echo "not in $list: $1"
    exit 1
  fi
  shift
done
[ $# -gt 0 ] || { echo "no -- before the lines that must not be there"; exit 1; }
shift
status=0
for line in "$@"; do
  # A folder may be listed with a trailing slash.
  if grep -x -F -e "$line" -e "$line/" "$list"; then
    status=1
  fi
done
[ $status -eq 0 ] || echo "the lines above must not be in $list"
exit $status
