#!/usr/bin/env python3
"""Fails unless every link between the documents leads somewhere: each
relative link or picture of a Markdown document names a file of the tree,
and a `#part` names a heading of that document as the repository's web
pages name it (lower case, punctuation dropped, spaces to hyphens).

    links.py ROOT DOCUMENT...

Links to other sites are not followed (no test reaches the network), nor
are links inside indented examples.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.*?) *#*$")


def anchor(heading):
    text = re.sub(r"[`*]", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    found = set()
    fenced = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                fenced = not fenced
            match = None if fenced else HEADING.match(line.rstrip("\n"))
            if match:
                name = anchor(match.group(1))
                count = seen.get(name, 0)
                seen[name] = count + 1
                found.add(name if count == 0 else "%s-%d" % (name, count))
    return found


def problems(root, document):
    out = []
    fenced = False
    with open(document, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fenced = not fenced
        if fenced or line.startswith("    "):
            continue
        for match in LINK.finditer(line):
            target = match.group(1)
            if re.match(r"[a-z]+:", target):
                continue
            path, _, part = target.partition("#")
            where = "%s:%d" % (os.path.relpath(document, root), number)
            named = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
            if not os.path.exists(named):
                out.append("%s: %s: no such file" % (where, target))
            elif part and named.endswith(".md") and part not in anchors(named):
                out.append("%s: %s: %s has no heading #%s" % (where, target, os.path.relpath(named, root), part))
    return out


def main():
    root = sys.argv[1]
    found = []
    for document in sys.argv[2:]:
        found += problems(root, document)
    for line in found:
        print(line)
    if found:
        sys.exit(1)
    print("%d documents, every link leads somewhere" % (len(sys.argv) - 2))


if __name__ == "__main__":
    main()
