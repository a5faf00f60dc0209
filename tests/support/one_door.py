#!/usr/bin/env python3
"""Fails when production code outside platform/ reaches files or error words
by a door of its own.

    one_door.py ROOT

Every file the library and the programs open or replace goes through
orvolink/platform/ (PosixFile, WholeFile, SequentialOutput), and every errno's
words come from systemReason. So the library's, the programs' and the tools'
sources (orvolink/, qvswitch/, tools/; not platform/ itself, the tests or the
benchmarks) may not call ::open, mkostemp or mkstemp, rename, strerror, use
QSaveFile, or take a device's errorString(), except where ALLOWED below says
why. An allowed place that no longer does so fails too, so that the list
stays as short as the code lets it be. Prints each place and exits 1.
"""
import os
import re
import sys

DOORS = {
    "open": re.compile(r"(?<![\w>.])::open(at)?\s*\("),
    "mkostemp": re.compile(r"\bmks?(o)?temp\s*\("),
    "rename": re.compile(r"((?<![\w>.])::|std::|QFile::|\.)rename\s*\("),
    "strerror": re.compile(r"\bstrerror(_r)?\s*\("),
    "QSaveFile": re.compile(r"\bQSaveFile\b"),
    "errorString": re.compile(r"(?<!set)errorString\s*\(\s*\)"),
}

# (file, door): why it may.
ALLOWED = {
    ("qvswitch/main.cpp", "open"): "a standard descriptor the program was started without is taken by "
                                   "/dev/null before anything runs: no file of the user's",
    ("tools/qvprinter/main.cpp", "open"): "the same, for qvprinter's standard input",
    ("tools/qvprinter/ptyjobsource.cpp", "rename"): "the pty's link, a symbolic link to a device, is put in "
                                                    "place atomically: no file's content",
    ("orvolink/channels/tcp/tcpclient.cpp", "errorString"): "a socket's words, with the number its error "
                                                           "kind gives (SocketError::fromSocket)",
    ("tools/qvprinter/liveserver.cpp", "errorString"): "a listening socket's words for the live page",
    ("qvswitch/datafile.cpp", "errorString"): "not yet through platform/: a data file read as a Qt device",
    ("tools/qvprinter/spool.cpp", "errorString"): "not yet through platform/: a job's spool, a Qt temporary file",
    ("tools/qvprinter/reportwriter.cpp", "errorString"): "not yet through platform/: reports to a Qt device",
    ("tools/qvprinter/virtualprinter.cpp", "errorString"): "not yet through platform/: reports to a Qt device",
    ("tools/qvprinter/main.cpp", "errorString"): "not yet through platform/: standard output as a Qt file",
}

FOLDERS = ("orvolink", "qvswitch", "tools")


def sources(root):
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            rel_base = os.path.relpath(base, root)
            if rel_base.startswith(os.path.join("orvolink", "platform")):
                continue
            for name in sorted(files):
                if name.endswith((".cpp", ".h", ".c")):
                    yield os.path.join(rel_base, name)


def strip_comment(line):
    return line.split("//", 1)[0]


def main():
    if len(sys.argv) != 2:
        print("usage: one_door.py ROOT", file=sys.stderr)
        return 2
    root = sys.argv[1]
    found = set()
    failed = 0
    count = 0
    for path in sources(root):
        count += 1
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                code = strip_comment(line)
                for door, pattern in DOORS.items():
                    if pattern.search(code):
                        found.add((path, door))
                        if (path, door) not in ALLOWED:
                            print(f"{path}:{number}: {door} outside platform/: {line.strip()}")
                            failed = 1
    if count == 0:
        print(f"no source under {root}: it is not the tree this check expects")
        return 1
    for (path, door), why in sorted(ALLOWED.items()):
        if (path, door) not in found:
            print(f"{path} is allowed {door} ({why}) but no longer uses it: take it off the list")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
