"""A receipt laid out in lines of characters, appended to a print job.

The QV318 prints a character a cell, so many to a line as the paper and the
character width allow (``paper_columns``: 32 on 58 mm paper, 48 on 76 mm,
half as many at double width), and it has no alignment command: a centred
or right-aligned line is its text with spaces before it. The layout wraps
text at word boundaries (a word longer than the line is cut), aligns it by
padding, sets cells side by side, and draws dividers; every line goes to
the job through ``OrvoComm.output``, encoded with the printer's code page,
and ends with a line feed.

The paper width must be the one the printer's Paper Width memory switch is
set to (58mm or 76mm): a layout for 76 mm paper on a 58 mm printer breaks
each of its lines in two.
"""
from __future__ import annotations

import re
from collections.abc import Sequence as _AnySequence
from typing import Any, List, Optional, Sequence

from ._library import FALSE, TRUE
from .comm import LIBRARY, OrvoComm
from .enums import Command
from .errors import INVALID_ARGUMENT, OrvoValueError

ALIGNMENTS = ("left", "centre", "right")

# Characters the printer takes as commands, never as text to lay out.
_CONTROL = re.compile("[\x00-\x1f\x7f]")


class OrvoLayoutError(OrvoValueError):
    """A layout the rules refuse (a row's widths that do not make up the
    line, an unknown alignment, a control character in text); nothing was
    appended to the job. Its number is 5 (Invalid procedure call or
    argument)."""

    def __init__(self, problem: str) -> None:
        super().__init__(INVALID_ARGUMENT, f"Invalid procedure call or argument: {problem}")


def paper_columns(paper_mm: int, double_width: bool = False) -> int:
    """Characters a line holds on paper `paper_mm` wide (58 or 76), at
    double width when `double_width`, as the printer prints them."""
    if type(paper_mm) is not int:
        raise OrvoLayoutError(f"the paper width is a whole number of millimetres, not {paper_mm!r}")
    columns = int(LIBRARY.cdll.orvo_paper_columns(paper_mm, TRUE if double_width else FALSE))
    if columns <= 0:
        raise OrvoLayoutError(f"no paper width of {paper_mm} mm: the Paper Width setting is 58mm or 76mm")
    return columns


def _check_text(text: object, what: str) -> str:
    if not isinstance(text, str):
        raise OrvoLayoutError(f"{what} is a str, not {type(text).__name__}")
    found = _CONTROL.search(text)
    if found:
        raise OrvoLayoutError(f"{what} has the control character {found.group()!r} at {found.start()}: "
                          f"lay out each line's text, and give commands through command()")
    return text


def _check_columns(columns: object) -> int:
    if type(columns) is not int or columns < 1:
        raise OrvoLayoutError(f"a line's columns are a whole number from 1, not {columns!r}")
    return columns


def _check_align(align: object) -> str:
    if align not in ALIGNMENTS:
        raise OrvoLayoutError(f"no alignment {align!r}: it is one of {', '.join(ALIGNMENTS)}")
    return str(align)


def wrap(text: str, columns: int) -> List[str]:
    """`text` in lines of at most `columns` characters, broken at spaces; a
    word longer than a line is cut. Empty text is one empty line."""
    _check_text(text, "text")
    _check_columns(columns)
    lines: List[str] = []
    line = ""
    for word in text.split(" "):
        # Cut by position: a long word is sliced once, not copied for each piece.
        start = 0
        while len(word) - start > columns:
            if line:
                lines.append(line)
                line = ""
            lines.append(word[start:start + columns])
            start += columns
        word = word[start:]
        if not word:
            continue
        if line and len(line) + 1 + len(word) > columns:
            lines.append(line)
            line = ""
        line = f"{line} {word}" if line else word
    if line or not lines:
        lines.append(line)
    return lines


def _pad(text: str, columns: int, align: str) -> str:
    room = columns - len(text)
    if align == "right":
        return " " * room + text
    if align == "centre":
        return " " * (room // 2) + text + " " * (room - room // 2)
    return text + " " * room


def line_lines(text: str, columns: int, align: str = "left") -> List[str]:
    """The lines `text` takes, wrapped and aligned, without trailing spaces."""
    _check_align(align)
    return [_pad(piece, columns, align).rstrip() for piece in wrap(text, columns)]


def _cell_widths(widths: Sequence[int], columns: int) -> List[int]:
    zeros = 0
    for width in widths:
        if type(width) is not int or width < 0:
            raise OrvoLayoutError(f"widths are whole numbers of columns, 0 for the rest of the line, not {width!r}")
        zeros += width == 0
    given = sum(widths)
    if zeros > 1:
        raise OrvoLayoutError(f"widths {list(widths)} have more than one 0: only one cell takes the rest of the line")
    if (zeros == 0 and given != columns) or (zeros == 1 and given >= columns):
        raise OrvoLayoutError(f"widths {list(widths)} do not make up the line of {columns} columns")
    return [width or columns - given for width in widths]


def row_lines(cells: Sequence[str], widths: Sequence[int], columns: int,
              aligns: Optional[Sequence[str]] = None) -> List[str]:
    """The lines a row of `cells` takes: each cell wrapped in its width and
    aligned in it (``aligns``, left unless given), a cell that needs more
    lines continuing under itself. The widths make up the line; one of them
    may be 0, the rest of the line."""
    _check_columns(columns)
    if isinstance(cells, str) or not isinstance(cells, _AnySequence) or not len(cells):
        raise OrvoLayoutError("a row has cells, a list of one str or more")
    if isinstance(widths, str) or not isinstance(widths, _AnySequence):
        raise OrvoLayoutError(f"a row's widths are a list of whole numbers, not {type(widths).__name__}")
    if len(widths) != len(cells):
        raise OrvoLayoutError(f"a row of {len(cells)} cells has {len(widths)} widths")
    if aligns is None:
        aligns = ["left"] * len(cells)
    if isinstance(aligns, str) or len(aligns) != len(cells):
        raise OrvoLayoutError(f"a row of {len(cells)} cells has aligns of another count: {aligns!r}")
    sizes = _cell_widths(widths, columns)
    for align in aligns:
        _check_align(align)
    pieces = [wrap(_check_text(cell, "a cell"), size) for cell, size in zip(cells, sizes)]
    height = max(len(piece) for piece in pieces)
    return ["".join(_pad(piece[at] if at < len(piece) else "", size, align)
                    for piece, size, align in zip(pieces, sizes, aligns)).rstrip()
            for at in range(height)]


def divider_line(char: str, columns: int) -> str:
    """A line of `char`, one character, across `columns`."""
    _check_text(char, "a divider's character")
    if len(char) != 1:
        raise OrvoLayoutError(f"a divider is drawn with one character, not {char!r}")
    return char * _check_columns(columns)


# Receipt's paper width when none is given: its printer's (None is no width).
_PRINTERS_PAPER: Any = object()


class Receipt:
    """Lays out a receipt in `printer`'s job, for paper `paper_mm` wide (58
    or 76, as the printer's Paper Width memory switch is set; the printer's
    own ``paper_mm`` unless given).

    ``wide=True`` prints lines at double width, half as many characters to
    a line: the layout gives the printer WIDTH_X2 before them and WIDTH_X1
    after. Every method appends whole lines or, when the rules refuse the
    layout or the code page lacks a character, raises and appends nothing.
    """

    def __init__(self, printer: OrvoComm, paper_mm: int = _PRINTERS_PAPER) -> None:
        self.printer = printer
        # The printer's own paper width unless the layout is given another.
        if paper_mm is _PRINTERS_PAPER:
            paper_mm = printer.paper_mm
        self.paper_mm = paper_mm
        self.columns = paper_columns(paper_mm)
        self._wide_columns = paper_columns(paper_mm, True)

    def columns_at(self, wide: bool = False) -> int:
        """Characters a line holds, at double width when `wide`."""
        return self._wide_columns if wide else self.columns

    def line(self, text: str, align: str = "left", wide: bool = False) -> None:
        """`text` wrapped at word boundaries and aligned (left, centre,
        right) by padding."""
        self._append(line_lines(text, self.columns_at(wide), align), wide)

    def row(self, cells: Sequence[str], widths: Sequence[int],
            aligns: Optional[Sequence[str]] = None, wide: bool = False) -> None:
        """Cells side by side, each in its width (0 for the rest of the
        line) and alignment: ``row(["Coffee", "3.50"], [0, 8], ["left",
        "right"])`` puts the price at the right edge."""
        self._append(row_lines(cells, widths, self.columns_at(wide), aligns), wide)

    def divider(self, char: str = "-", wide: bool = False) -> None:
        """A line of `char` across the paper."""
        self._append([divider_line(char, self.columns_at(wide))], wide)

    def _append(self, lines: List[str], wide: bool) -> None:
        text = "".join(line + "\n" for line in lines)
        encoded = self.printer._job_bytes(text, None, None)
        if len(encoded) != len(text):
            raise OrvoLayoutError(f"the code page {self.printer.code_page} takes more than one byte for a "
                              f"character, and the printer prints a byte a column")
        if wide:
            self.printer.command(Command.WIDTH_X2)
        self.printer.output(encoded)
        if wide:
            self.printer.command(Command.WIDTH_X1)
