#!/bin/sh
# Fails when a program's include folders (one per line in the file given
# first) reach a header it must not see, or miss one it must see. Usage:
#   layer_headers.sh DIRS_FILE --sees H... --hidden H...
# A header is seen when some folder of the list holds it.
set -u
[ $# -gt 2 ] || { echo "usage: $0 DIRS_FILE --sees H... --hidden H..."; exit 1; }
dirs_file=$1
shift
[ -s "$dirs_file" ] || { echo "no include folders in $dirs_file"; exit 1; }
found() {
  { tr ';' '\n' < "$dirs_file"; echo; } | while IFS= read -r dir; do
    [ -n "$dir" ] && [ -f "$dir/$1" ] && { echo "$dir/$1"; break; }
  done
}
mode=
status=0
for arg in "$@"; do
  case $arg in
    --sees|--hidden) mode=$arg; continue ;;
  esac
  where=$(found "$arg")
  if [ "$mode" = --sees ] && [ -z "$where" ]; then
    echo "does not see $arg"
    status=1
  elif [ "$mode" = --hidden ] && [ -n "$where" ]; then
    echo "sees $where, a header of a layer it does not link"
    status=1
  fi
done
exit $status
