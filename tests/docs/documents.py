"""The examples a document marks: Markdown (an HTML comment line before an
indented block) and roff (a comment line before .EX ... .EE). run_examples.py
tells the marks' kinds and checks."""
import ast
import os
import re

from failures import ExampleError


# --- Reading the documents ------------------------------------------------

MARKDOWN_MARK = re.compile(r"^<!-- example: (.*?) -->\s*$")
ROFF_MARK = re.compile(r'^\.\\" example: (.*?)\s*$')
# The roff escapes an example may use, and what they print.
ROFF_ESCAPES = {r"\-": "-", r"\e": "\\", r"\(dq": '"', r"\(aq": "'", r"\(ga": "`", r"\&": "", r"\(ti": "~",
                r"\(ha": "^", r"\ ": " "}


class Example:
    def __init__(self, document, line, mark, text):
        self.document = document
        self.line = line
        self.mark = mark
        self.text = text
        parts = [p.strip() for p in mark.split(";")]
        head = parts[0].split()
        if not head:
            raise ExampleError("the mark names no kind")
        self.kind = head[0]
        self.name = None
        self.saved_as = None
        if self.kind == "file":
            if len(head) != 2:
                raise ExampleError("a file example is marked `file NAME`")
            self.name = head[1]
        elif self.kind in ("c", "c-main", "python", "node") and len(head) == 3 and head[1] == "as":
            self.saved_as = head[2]
        elif self.kind not in ("shell", "transcript", "c", "c-main", "python", "node") or len(head) != 1:
            raise ExampleError("unknown kind %r (shell, transcript, c, c-main, python, node, file NAME)" % parts[0])
        self.checks = [parse_check(p) for p in parts[1:] if p]
        if self.kind == "file" and self.checks:
            raise ExampleError("a file example has no checks: the examples that read it have")

    def where(self):
        return "%s:%d (%s)" % (os.path.basename(self.document), self.line, self.mark)


def parse_check(text):
    word, _, rest = text.partition(" ")
    rest = rest.strip()
    if word in ("text", "setting", "output"):
        try:
            value = ast.literal_eval(rest)
        except (ValueError, SyntaxError):
            value = None
        if not isinstance(value, str):
            raise ExampleError("%s takes a quoted text, not %r" % (word, rest))
        return word, value
    if word in ("jobs", "exit"):
        if not rest.isdigit():
            raise ExampleError("%s takes a number, not %r" % (word, rest))
        return word, int(rest)
    if word in ("command", "event", "file"):
        if not rest or " " in rest:
            raise ExampleError("%s takes one word, not %r" % (word, rest))
        return word, rest
    raise ExampleError("unknown check %r (text, command, event, setting, file, jobs, output, exit)" % text)


def roff_text(line, where):
    out = ""
    i = 0
    while i < len(line):
        if line[i] != "\\":
            out += line[i]
            i += 1
            continue
        for escape, printed in ROFF_ESCAPES.items():
            if line.startswith(escape, i):
                out += printed
                i += len(escape)
                break
        else:
            raise ExampleError("%s: roff escape %r in an example is not known here" % (where, line[i:i + 4]))
    return out


def read_examples(path):
    """(examples, errors) of one document."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    roff = not path.endswith(".md")
    examples, errors = [], []
    for number, line in enumerate(lines, 1):
        found = (ROFF_MARK if roff else MARKDOWN_MARK).match(line)
        if not found:
            continue
        where = "%s:%d" % (os.path.basename(path), number)
        try:
            text = roff_block(lines, number, where) if roff else markdown_block(lines, number, where)
            examples.append(Example(path, number, found.group(1), text))
        except ExampleError as error:
            errors.append("%s: %s" % (where, error))
    return examples, errors


def markdown_block(lines, number, where):
    """The indented block after the mark on line `number` (blank lines between allowed)."""
    i = number
    while i < len(lines) and not lines[i].strip():
        i += 1
    block = []
    while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
        block.append(lines[i][4:])
        i += 1
    while block and not block[-1].strip():
        block.pop()
    if not block:
        raise ExampleError("marked, but no indented example follows")
    return "\n".join(block) + "\n"


def roff_block(lines, number, where):
    if number >= len(lines) or lines[number].strip() != ".EX":
        raise ExampleError("marked, but the next line is not .EX")
    block = []
    for line in lines[number + 1:]:
        if line.strip() == ".EE":
            return "".join(roff_text(b, where) + "\n" for b in block)
        if line.startswith(".") and not line.startswith(".\\\""):
            raise ExampleError("a request %r inside the example" % line)
        block.append(line)
    raise ExampleError("marked, but its .EX has no .EE")
