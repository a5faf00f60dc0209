#!/usr/bin/env python3
"""Says why each skipped test was skipped: ctest shows a skipped test's name
only, and the reason is in its output, which ctest keeps in its log.

    skip_reasons.py BUILD/Testing/Temporary/LastTest.log

Prints one line per skipped test, "NAME: REASON", and nothing when none was
skipped. The reason is what the test said when it skipped (GoogleTest's
GTEST_SKIP() message, the line after "Skipped"), else its last output line.
"""
import re
import sys

SKIPPED = ("Skip regular expression found in output",)
SECTION = re.compile(r"^\d+/\d+ Test: (?P<name>.+)$", re.M)


def reasons(log):
    found = []
    starts = [m for m in SECTION.finditer(log)]
    for i, match in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(log)
        section = log[match.end():end]
        # GoogleTest's skips match the skip expression that
        # gtest_discover_tests sets; ctest's log marks them so.
        if not any(sign in section for sign in SKIPPED):
            continue
        output = section.split("Output:\n", 1)[-1].split("<end of output>", 1)[0]
        lines = [l.strip() for l in output.splitlines() if l.strip() and not l.startswith("---")]
        reason = ""
        for n, line in enumerate(lines):
            if line.endswith("Skipped") and n + 1 < len(lines) and not lines[n + 1].startswith("["):
                reason = lines[n + 1]
                break
        if not reason and lines:
            reason = lines[-1]
        found.append("%s: %s" % (match.group("name"), reason or "(it gave no reason)"))
    return found


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        for line in reasons(f.read()):
            print(line)


if __name__ == "__main__":
    main()
