#!/usr/bin/env python3
"""Fails unless qvprinter(1) and the virtual printer's guide list the faults that qvprinter's
fault table gives, in the same order.

    fault_lists.py QVPRINTER MAN_PAGE GUIDE

The table's list is the one `qvprinter --help` prints under "Faults", which
the program writes from the table that its parser reads; the manual's is
the tagged paragraphs of its FAULTS section, the guide's (docs/virtual-printer.md) the first column
of its table of faults. Prints each list that differs and exits 1.
"""
import re
import subprocess
import sys


def from_help(qvprinter):
    out = subprocess.run([qvprinter, "--help"], capture_output=True, text=True, timeout=60).stdout
    lines = out.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Faults"))
    names = []
    for line in lines[start + 1:]:
        if not line.startswith("  "):
            break
        names.append(re.split(r"[=\s]", line.strip())[0])
    return names


def from_manual(path):
    text = open(path, encoding="utf-8").read()
    section = text.split(".SH FAULTS", 1)[1].split("\n.SH ", 1)[0]
    names = []
    lines = section.split("\n")
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            tag = re.match(r"\.B[IR]? (\S+)", lines[i + 1])
            if tag:
                names.append(re.split(r"=", tag.group(1).replace("\\-", "-"))[0])
    return names


def from_guide(path):
    names = []
    in_table = False
    for line in open(path, encoding="utf-8"):
        if line.startswith("| Fault |"):
            in_table = True
            continue
        if in_table:
            row = re.match(r"\| `([a-z-]+)", line)
            if row:
                names.append(row.group(1))
            elif not line.startswith("|---"):
                break
    return names


def main():
    if len(sys.argv) != 4:
        print("usage: fault_lists.py QVPRINTER MAN_PAGE GUIDE", file=sys.stderr)
        return 2
    table = from_help(sys.argv[1])
    if not table:
        print("qvprinter --help lists no fault: it is not the program this check expects")
        return 1
    failed = 0
    for where, names in (("qvprinter(1)", from_manual(sys.argv[2])), ("the guide", from_guide(sys.argv[3]))):
        if names != table:
            print(f"{where} lists {' '.join(names) or 'no fault'}; the fault table gives {' '.join(table)}")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
