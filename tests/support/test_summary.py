#!/usr/bin/env python3
"""The end of tools/test.sh: how many tests passed, failed and were skipped,
each skipped test with the reason it gave, and the failed ones by name, in
lines of at most 80 columns.

    test_summary.py BUILD/Testing/Temporary/LastTest.log CTEST-OUTPUT

CTEST-OUTPUT is what ctest printed (tools/test.sh keeps it in
build/logs/tests.log); its own summary lines give the counts, the time and
the failed tests, and the skipped tests' reasons come from ctest's log.
Exit status 1 when CTEST-OUTPUT has no summary (ctest ended before one).
"""
import re
import sys
import textwrap

from skip_reasons import reasons

WIDTH = 80
COUNTS = re.compile(r"^\d+% tests passed, (\d+) tests? failed out of (\d+)$", re.M)
TIME = re.compile(r"^Total Test time \(real\) = +([0-9.]+) sec$", re.M)
LISTED = re.compile(r"^\s+\d+ - (.+?) \(([^)]+)\)$")


def listed(output, heading):
    """The tests ctest lists under a heading such as 'The following tests FAILED:'."""
    names = []
    lines = output.split("\n")
    for i, line in enumerate(lines):
        if line.strip() != heading:
            continue
        for entry in lines[i + 1:]:
            found = LISTED.match(entry)
            if not found:
                break
            names.append("%s (%s)" % found.groups())
    return names


def wrapped(text, indent="  "):
    return textwrap.wrap(text, WIDTH, initial_indent=indent, subsequent_indent=indent + "  ",
                         break_long_words=True, break_on_hyphens=False)


def summary(last_test_log, output):
    counts = COUNTS.search(output)
    if not counts:
        raise SystemExit("test summary: ctest printed no summary; see its output")
    failed, total = int(counts.group(1)), int(counts.group(2))
    skipped = reasons(last_test_log)
    took = TIME.search(output)
    lines = ["%d tests: %d passed, %d failed, %d skipped%s" % (
        total, total - failed - len(skipped), failed, len(skipped),
        " in %.0f s" % float(took.group(1)) if took else "")]
    if skipped:
        lines.append("Skipped, and why:")
        for line in skipped:
            lines += wrapped(line)
    failures = listed(output, "The following tests FAILED:")
    if failures:
        lines.append("Failed:")
        for name in failures:
            lines += wrapped(name)
    return lines


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        last_test_log = f.read()
    with open(sys.argv[2], encoding="utf-8", errors="replace") as f:
        output = f.read()
    for line in summary(last_test_log, output):
        print(line)


if __name__ == "__main__":
    main()
