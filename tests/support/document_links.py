#!/usr/bin/env python3
"""Fails unless a document's list of what links what is the build's.

The document holds the list in a fenced block that follows a line starting
"What links what": one "TARGET: LINKED..." a line, as the build writes its
own list (the second file). Every target and every link must agree, both
ways: a target the document leaves out fails as one it names wrongly.
"""
import sys


def parse(lines):
    links = {}
    for line in lines:
        line = line.strip()
        if not line:
            continue
        target, colon, rest = line.partition(":")
        if not colon:
            raise SystemExit(f"not 'TARGET: LINKED...': {line}")
        links[target.strip()] = set(rest.split())
    return links


def document_block(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith("What links what"):
            start = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("```")), None)
            if start is None:
                break
            end = next((j for j in range(start + 1, len(lines)) if lines[j].startswith("```")), None)
            if end is None:
                break
            return lines[start + 1:end]
    raise SystemExit(f"{path}: no fenced block after a line 'What links what'")


def main(document, built):
    said = parse(document_block(document))
    truth = parse(open(built, encoding="utf-8").read().split("\n"))
    if not truth:
        raise SystemExit(f"{built} lists no targets")
    problems = []
    for target in sorted(set(said) | set(truth)):
        if target not in truth:
            problems.append(f"the document names {target}, which the build does not make")
        elif target not in said:
            problems.append(f"the document leaves out {target}: {' '.join(sorted(truth[target]))}")
        elif said[target] != truth[target]:
            problems.append(f"{target} links {' '.join(sorted(truth[target]))}, "
                            f"the document says {' '.join(sorted(said[target]))}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} DOCUMENT LINKS")
        sys.exit(1)
    sys.exit(main(sys.argv[1], sys.argv[2]))
