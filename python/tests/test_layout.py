"""The receipt layout: the shared table of cases (tests/layout/cases.json,
which the Node package checks too), and a receipt as it reaches the job."""
from __future__ import annotations

import json
from pathlib import Path
from typing import Any, Dict, List

import pytest

from orvolink import Command, OrvoLayoutError, OrvoComm, OrvoValueError, Protocol, Receipt, paper_columns
from orvolink.layout import divider_line, line_lines, row_lines

CASES: Dict[str, List[Dict[str, Any]]] = json.loads(
    (Path(__file__).resolve().parents[2] / "tests" / "layout" / "cases.json").read_text(encoding="utf-8"))


def _named(kind: str) -> Any:
    return pytest.mark.parametrize("case", CASES[kind], ids=[case.get("name", str(case)) for case in CASES[kind]])


def _check(case: Dict[str, Any], lay_out: Any) -> None:
    if "error" in case:
        with pytest.raises(OrvoLayoutError, match=case["error"]) as raised:
            lay_out()
        assert raised.value.number == 5
    else:
        assert lay_out() == case["lines"]


@pytest.mark.parametrize("case", CASES["columns"], ids=lambda case: "%(paper_mm)s mm %(double_width)s" % case)
def test_columns_come_from_the_printer_model(case: Dict[str, Any]) -> None:
    _check({**case, "lines": case.get("columns")}, lambda: paper_columns(case["paper_mm"], case["double_width"]))


@_named("lines")
def test_line_cases(case: Dict[str, Any]) -> None:
    _check(case, lambda: line_lines(case["text"], case["columns"], case["align"]))


@_named("rows")
def test_row_cases(case: Dict[str, Any]) -> None:
    _check(case, lambda: row_lines(case["cells"], case["widths"], case["columns"], case.get("aligns")))


@_named("dividers")
def test_divider_cases(case: Dict[str, Any]) -> None:
    _check(case, lambda: [divider_line(case["char"], case["columns"])])


def _file_printer(tmp_path: Path, code_page: str = "cp437") -> OrvoComm:
    comm = OrvoComm(code_page=code_page)
    comm.show_file_output = True
    comm.protocol = Protocol.FILE
    comm.output_file = tmp_path / "receipt.prn"
    return comm


def test_a_receipt_reaches_the_job_encoded_with_the_code_page(tmp_path: Path) -> None:
    with _file_printer(tmp_path) as comm:
        receipt = Receipt(comm, paper_mm=58)
        assert (receipt.columns, receipt.columns_at(wide=True)) == (32, 16)
        receipt.line("Café", align="centre")
        receipt.row(["Crème brûlée", "4.20"], [0, 8], ["left", "right"])
        receipt.divider("═")
        receipt.line("TOTAL 4.20", align="right", wide=True)
        comm.command(Command.FEED_FULL_CUT)
        comm.print()
    assert (tmp_path / "receipt.prn").read_bytes() == (
        " " * 14 + "Café\n" + "Crème brûlée" + " " * 16 + "4.20\n" + "═" * 32 + "\n").encode("cp437") \
        + b"\x1bW1" + b"      TOTAL 4.20\n" + b"\x1bW0" + b"\x1bd2"


def test_a_refused_layout_appends_nothing(tmp_path: Path) -> None:
    with _file_printer(tmp_path) as comm:
        receipt = Receipt(comm, paper_mm=76)
        comm.output("kept\n")
        with pytest.raises(OrvoLayoutError, match="widths"):
            receipt.row(["a", "b"], [40, 40])
        # The code page lacks a character of the second line: the first
        # line is not appended either.
        with pytest.raises(OrvoValueError, match="cp437 has no"):
            receipt.line("first " + "x" * 48 + " \u20ac")
        with pytest.raises(OrvoLayoutError, match="more than one byte"):
            Receipt(_keep(comm, "utf-8"), paper_mm=76).line("é")
        comm.code_page = "cp437"
        comm.print()
    assert (tmp_path / "receipt.prn").read_bytes() == b"kept\n"


def _keep(comm: OrvoComm, code_page: str) -> OrvoComm:
    comm.code_page = code_page
    return comm


@pytest.mark.parametrize("paper_mm", [57, 80, "58", 58.0, None])
def test_a_paper_width_the_printer_lacks_is_refused(tmp_path: Path, paper_mm: Any) -> None:
    with _file_printer(tmp_path) as comm:
        with pytest.raises(OrvoLayoutError, match="paper width"):
            Receipt(comm, paper_mm=paper_mm)


def test_the_printers_paper_width_lays_out_its_receipts(tmp_path: Path) -> None:
    with OrvoComm(paper_mm=58) as comm:
        assert comm.paper_mm == 58
        assert Receipt(comm).columns == 32
        comm.paper_mm = 76
        assert (Receipt(comm).columns, Receipt(comm, paper_mm=58).columns) == (48, 32)
        for paper_mm in (57, 80, "58", 58.0, None, True):
            with pytest.raises(OrvoLayoutError, match="paper width"):
                comm.paper_mm = paper_mm
            with pytest.raises(OrvoLayoutError, match="paper width"):
                OrvoComm(paper_mm=paper_mm)
        assert comm.paper_mm == 76
    assert OrvoComm().paper_mm == 76
