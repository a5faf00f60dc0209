#!/bin/sh
# Every option that a program's --help lists, and every command of its
# "Commands:" list (with each command's own --help), appears in its manual
# page, so that the two cannot drift apart.
#   man_options_test.sh PROGRAM PAGE
set -eu
program=$1
page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

[ -r "$page" ] || { echo "FAIL: no manual page $page" >&2; exit 1; }
"$program" --help > "$work/help" || { echo "FAIL: $program --help failed" >&2; exit 1; }
# The commands: the first word of each line of the "Commands:" section.
sed -n '/^Commands:$/,/^$/p' "$work/help" | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' > "$work/commands"
while read -r command; do
    "$program" "$command" --help >> "$work/help" ||
        { echo "FAIL: $program $command --help failed" >&2; fail=1; }
done < "$work/commands"
# Options as the help writes them: after a space, comma or bracket, or at a
# line's start, so that words such as "self-test" are no options.
grep -oE '(^|[ ,[])--?[a-zA-Z][a-zA-Z0-9-]*' "$work/help" | sed 's/^[ ,[]//' | sort -u > "$work/options"
[ -s "$work/options" ] || { echo "FAIL: no options found in $program --help" >&2; exit 1; }

# The page as a reader sees it, without the overstrikes of bold and italics.
mandoc -T ascii "$page" | sed 's/.\x08//g' > "$work/page"
[ -s "$work/page" ] || { echo "FAIL: $page renders empty" >&2; exit 1; }
for word in $(cat "$work/options" "$work/commands"); do
    if ! grep -qE -- "(^|[^a-zA-Z0-9-])$word([^a-zA-Z0-9-]|\$)" "$work/page"; then
        echo "FAIL: $word (from $program --help) is not in $page" >&2
        fail=1
    fi
done
[ "$fail" -eq 0 ] || exit 1
echo "$(basename "$page"): $(wc -l < "$work/options") options and $(wc -l < "$work/commands") commands found"
