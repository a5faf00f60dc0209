#!/usr/bin/env python3
"""Fails when a document names a file or folder of the tree that is not there.

    document_paths.py ROOT DOCUMENT

Every `quoted` word with a slash in it is a path: from the tree's root, or
from orvolink/ (where the document names the library's folders, as in
`core/delivery.*`); a * in it is a pattern that must match something. Paths
of the system (/dev/..., ~/...) and words with spaces or placeholders
(<member>) are not the tree's and are left alone. Prints each missing path
with its line and exits 1; exits 0 when every one is there.
"""
import glob
import os
import re
import sys


def paths(text):
    for number, line in enumerate(text.splitlines(), 1):
        for word in re.findall(r"`([^`\s]+)`", line):
            if "/" not in word or word.startswith(("/", "~", "$", "http")) or re.search(r"[<>()=]", word):
                continue
            yield number, word.rstrip(".,;:")


def exists(root, word):
    for base in (root, os.path.join(root, "orvolink")):
        candidate = os.path.join(base, word)
        if glob.glob(candidate) if "*" in word else os.path.exists(candidate):
            return True
    return False


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    root, document = sys.argv[1], sys.argv[2]
    with open(document, encoding="utf-8") as f:
        text = f.read()
    named = list(paths(text))
    if not named:
        print(f"{document} names no path: it is not the document this check expects")
        return 1
    missing = [(n, w) for n, w in named if not exists(root, w)]
    for number, word in missing:
        print(f"{os.path.basename(document)}:{number}: {word} is not in the tree")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
