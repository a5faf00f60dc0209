#!/bin/sh
# Reads what the printer model's objects link and include ("link TARGET" and
# "include FOLDER", one a line) and fails unless they link the model's own
# headers and Qt Core and nothing else, and include from no folder of the
# project (PROJECT) but the model's own (MODEL...).
# Usage: model_stands_alone.sh LIST PROJECT MODEL...
set -u
[ $# -gt 2 ] || { echo "usage: $0 LIST PROJECT MODEL..."; exit 1; }
list=$1
project=$2
shift 2
if [ ! -s "$list" ]; then
  echo "missing or empty: $list"
  exit 1
fi
links=$(grep '^link ' "$list")
expected=$(printf 'link orvolink_model_api\nlink Qt6::Core')
if [ "$links" != "$expected" ]; then
  printf 'the printer model must link its headers and Qt Core alone, not:\n%s\n' "$links"
  exit 1
fi
# Every folder of the project the model includes from, one a line; a folder
# outside its own is printed and fails the check.
outside=$(grep "^include $project/" "$list" | cut -d' ' -f2- | while IFS= read -r folder; do
  own=no
  for model in "$@"; do
    case "$folder" in
      "$model" | "$model"/*) own=yes ;;
    esac
  done
  [ $own = yes ] || printf '%s\n' "$folder"
done)
if [ -n "$outside" ]; then
  printf 'the printer model includes from folders of the project outside its own:\n%s\n' "$outside"
  exit 1
fi
