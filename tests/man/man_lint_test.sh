#!/bin/sh
# The manual pages as man(1) shows them: no message from mandoc's checker
# (style level and above) and no warning from groff with every warning on.
#   man_lint_test.sh PAGE...
set -eu
fail=0
for page in "$@"; do
    [ -r "$page" ] || { echo "FAIL: no manual page $page" >&2; fail=1; continue; }
    messages=$(mandoc -T lint -W style "$page" 2>&1 || true)
    if [ -n "$messages" ]; then echo "FAIL: mandoc: $messages" >&2; fail=1; fi
    messages=$(groff -ww -z -man "$page" 2>&1 || true)
    if [ -n "$messages" ]; then echo "FAIL: groff: $messages" >&2; fail=1; fi
done
[ "$fail" -eq 0 ] || exit 1
echo "$# pages clean"
