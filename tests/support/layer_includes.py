#!/usr/bin/env python3
"""Fails when a target includes a header of a layer it does not link.

Each file given holds one target, a line each:
    target NAME
    source FILE      a file the target compiles
    (paths absolute, or relative to the file that names them)
    include FOLDER   a folder the target names itself as an include folder
    links FOLDER     a folder published by a target it links (directly or not)
    layer FOLDER OWNER   a folder that OWNER publishes; one line per layer of the build

A quoted #include is found as the compiler finds it: beside the including
file, then in the target's own include folders, then in what it links. A
header found in a layer's folder is allowed when the target links that
layer or compiles files in that folder itself; headers of the target's own
folders are read in turn. An include folder of the target that is a layer's
folder it does not link is an error too, even before any file uses it.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def read_description(path):
    base = os.path.dirname(os.path.abspath(path))
    target = None
    sources, includes, links, layers = [], [], [], {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            kind, _, rest = line.partition(" ")
            if kind != "target" and not rest.startswith("/"):
                rest = os.path.join(base, rest)  # relative to the description
            if kind == "target":
                target = rest
            elif kind == "source":
                sources.append(os.path.normpath(rest))
            elif kind == "include":
                includes.append(os.path.normpath(rest))
            elif kind == "links":
                links.append(os.path.normpath(rest))
            elif kind == "layer":
                folder, _, owner = rest.rpartition(" ")
                layers.setdefault(os.path.normpath(folder), owner)
            else:
                raise SystemExit(f"{path}: unknown line: {line}")
    if not target or not layers:
        raise SystemExit(f"{path}: no target or no layers")
    return target, sources, includes, links, layers


def check(path):
    target, sources, includes, links, layers = read_description(path)
    own = {os.path.dirname(s) for s in sources}
    allowed = own | set(links)
    problems = []
    for folder in includes:
        if folder in layers and folder not in allowed:
            problems.append(f"{target}: its include folder {folder} is the {layers[folder]} layer's, "
                            f"which it does not link")
    search = includes + links
    seen = set()
    todo = list(sources)
    while todo:
        current = todo.pop()
        if current in seen or not os.path.isfile(current):
            continue
        seen.add(current)
        with open(current, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            for folder in [os.path.dirname(current)] + search:
                found = os.path.normpath(os.path.join(folder, name))
                if os.path.isfile(found):
                    break
            else:
                continue  # generated, or the system's
            where = os.path.dirname(found)
            if where in layers and where not in allowed:
                problems.append(f"{target}: {current} includes {name}, a header of the "
                                f"{layers[where]} layer, which it does not link")
            elif where in own:
                todo.append(found)
    return problems, len(seen)


def main(paths):
    if not paths:
        print(f"usage: {sys.argv[0]} DESCRIPTION...")
        return 1
    problems = []
    for path in paths:
        found, read = check(path)
        if read == 0:
            found.append(f"{path}: no source of the target could be read")
        problems += found
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
