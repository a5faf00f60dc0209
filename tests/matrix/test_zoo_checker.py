"""The zoo's checker (zoo.judge) on outcomes and printer records written out
by hand: each rule finds what it is for, and the class no sender can see is
judged by its own rule, not let through."""
from __future__ import annotations

import hashlib
from dataclasses import dataclass, field, replace
from typing import Dict, List, Optional, Sequence

import pytest

import hosts
import zoo
from hosts import Figures, HostRun, PrintOutcome

TOOK_NONE = "Connection refused: 127.0.0.1 port 9100 did not take the connection; the printer took none of the job"
MAY = ("Connection reset by peer: 127.0.0.1 port 9100 ended the connection: the printer may have printed part or "
       "all of the job; check it before sending the job again")
NEITHER = "Connection reset by peer: 127.0.0.1 port 9100 ended the connection"

SIZE = 1000
JOBS = [hosts.make_job(SIZE, "checker", i) for i in range(3)]
# When each host learnt its print's outcome.
LEARNT = 100.0


def sha(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


@dataclass
class FakePrinter:
    """What judge() reads of a VirtualPrinter."""

    reports: List[Dict[str, object]] = field(default_factory=list)


def report(job: int, read: int, unread: int, ending: str, quiet_ms: int = 0, of: int = 0,
           data: Optional[bytes] = None) -> Dict[str, object]:
    """A report of job number `job` that read `read` bytes of print `of`'s
    job (or `data`), ended `quiet_ms` after the last byte came."""
    read_bytes = data if data is not None else JOBS[of][:read]
    return {"job": job, "bytes": len(read_bytes), "sha256": sha(read_bytes), "unread": unread,
            "quiet_ms": quiet_ms, "ending": ending}


def printer(*reports: Dict[str, object]) -> FakePrinter:
    return FakePrinter(list(reports))


def case(host: str = "c-host", prints: int = 1, half_close: bool = False) -> zoo.Case:
    return zoo.Case("checker", 0, host, prints, False, SIZE, 2.0, None, None, 0, half_close, None)


def ok(learnt: float = LEARNT) -> PrintOutcome:
    return PrintOutcome(0, "", learnt)


def failed(description: str, figures: Optional[Figures] = None, number: int = 10054) -> PrintOutcome:
    return PrintOutcome(number, description, LEARNT, figures)


def figures(acknowledged: int, may: bool, sent: int = SIZE, total: int = SIZE) -> Figures:
    return Figures(total, sent, acknowledged, may)


@dataclass
class Row:
    name: str
    outcomes: Sequence[PrintOutcome]
    printer: FakePrinter
    found: Sequence[str] = ()          # the kinds of finding, in any order
    judged_as: Sequence[str] = ()      # each print's named class, "" for none
    host: str = "python"
    half_close: bool = False
    waiting: Sequence[int] = ()
    good: Optional[FakePrinter] = None
    good_rows: Sequence[Dict[str, object]] = ()


CLASS = zoo.ACKNOWLEDGED_THEN_SILENT
ROWS = [
    Row("a success the printer read whole", [ok()], printer(report(1, SIZE, 0, "sender-closed"))),
    Row("a success the printer read in part and reset 200 ms after the last byte came, within the close wait",
        [ok()], printer(report(1, 400, SIZE - 400, "printer-reset", 200)), [zoo.FALSE_SUCCESS]),
    Row("... and 900 ms after", [ok()], printer(report(1, 400, SIZE - 400, "printer-reset", 900)), [zoo.FALSE_SUCCESS]),
    Row("a printer that reset after the close wait: acknowledged, then silent", [ok()],
        printer(report(1, 400, SIZE - 400, "printer-reset", 1500)), judged_as=[CLASS]),
    Row("... at the close wait's end, a clock step early", [ok()],
        printer(report(1, 400, SIZE - 400, "printer-closed", 960)), judged_as=[CLASS]),
    Row("a printer that had ended its own side first: the sender decides at the last acknowledgement", [ok()],
        printer(report(1, 400, SIZE - 400, "printer-reset", 0)), judged_as=[CLASS], half_close=True),
    Row("a success the printer's system never received whole is lost, however late the printer ended", [ok()],
        printer(report(1, 400, 100, "printer-reset", 5000)), [zoo.LOST]),
    Row("a success with no connection at all is lost", [ok()], printer(), [zoo.LOST]),
    Row("a printer that read part of it, out of order", [ok()],
        printer(report(1, 10, SIZE - 10, "sender-closed", data=JOBS[0][1:11])), [zoo.GARBLED, zoo.LOST]),
    Row("never accepted, its system holding every byte", [ok()], printer(), waiting=[SIZE], judged_as=[CLASS]),
    Row("never accepted, its system holding part", [ok()], printer(), [zoo.LOST], waiting=[SIZE // 2]),
    Row("ended both ways, then dropped what it had not read", [ok()],
        printer(report(1, 10, SIZE - 10, "closed-both-ways", 3)), judged_as=[CLASS]),
    Row("a printer that stopped reading, held until its idle deadline", [ok()],
        printer(report(1, 10, SIZE - 10, "idle-timeout", 15000)), judged_as=[CLASS]),
    Row("a printer that stopped reading and closed at the sender's end: the reset reached the sender", [ok()],
        printer(report(1, 0, SIZE, "sender-closed", 4)), [zoo.FALSE_SUCCESS]),
    Row("a success after the sender reset the connection", [ok()],
        printer(report(1, 0, SIZE, "sender-reset", 5000)), [zoo.FALSE_SUCCESS]),
    Row("'took none' when the printer read some", [failed(TOOK_NONE, figures(0, False))],
        printer(report(1, 10, 0, "printer-reset")), [zoo.FALSE_TOOK_NONE]),
    Row("'took none' when the printer read none", [failed(TOOK_NONE, figures(0, False), 10061)], printer()),
    Row("'may have printed' when the printer read none", [failed(MAY, figures(SIZE, True))],
        printer(report(1, 0, SIZE, "sender-closed"))),
    Row("neither verdict, the printer having read some", [failed(NEITHER, figures(10, True))],
        printer(report(1, 10, 0, "printer-reset")), [zoo.MISSING_MAY_HAVE_PRINTED]),
    Row("neither verdict, the printer having read none", [failed(NEITHER, figures(0, False))],
        printer(report(1, 0, 0, "printer-reset")), [zoo.NO_VERDICT]),
    Row("both verdicts", [failed(MAY + "; " + TOOK_NONE, figures(0, True))], printer(), [zoo.NO_VERDICT]),
    Row("a failed print without its figures", [failed(MAY)], printer(report(1, 10, 0, "printer-reset")),
        [zoo.FIGURES]),
    Row("the command line has no figures to give", [failed(MAY)], printer(report(1, 10, 0, "printer-reset")),
        host="qvswitch"),
    Row("a total that is not the job's size", [failed(MAY, figures(10, True, total=SIZE + 1, sent=SIZE + 1))],
        printer(report(1, 10, 0, "printer-reset")), [zoo.FIGURES]),
    Row("more acknowledged than sent", [failed(MAY, figures(SIZE, True, sent=10))],
        printer(report(1, 10, SIZE - 10, "printer-reset")), [zoo.FIGURES]),
    Row("figures that say it may have printed while the words say none", [failed(TOOK_NONE, figures(0, True))],
        printer(), [zoo.FIGURES]),
    Row("figures that say none while the printer read some", [failed(MAY, figures(0, False))],
        printer(report(1, 10, 0, "printer-reset")), [zoo.FIGURES, zoo.FALSE_TOOK_NONE]),
    Row("a job read twice", [ok(), ok()],
        printer(report(1, SIZE, 0, "sender-closed"), report(2, SIZE, 0, "sender-closed")),
        [zoo.DOUBLED, zoo.LOST]),
    Row("a connection more than the prints", [failed(TOOK_NONE, figures(0, False))],
        printer(report(1, 0, 0, "printer-reset"), report(2, 0, 0, "printer-reset")), [zoo.EXTRA_CONNECTIONS]),
    Row("more connections than prints: the one whose system took the job goes to the print that succeeded",
        [ok()], printer(report(1, 0, 0, "printer-reset"), report(2, 0, SIZE, "closed-both-ways")),
        [zoo.EXTRA_CONNECTIONS], judged_as=[CLASS], half_close=True),
    Row("two prints, each read whole, in their order", [ok(), ok()],
        printer(report(1, SIZE, 0, "sender-closed", of=0), report(2, SIZE, 0, "sender-closed", of=1))),
    Row("an empty connection goes with the print of its place", [failed(TOOK_NONE, figures(0, False)), ok()],
        printer(report(1, 0, 0, "printer-reset"), report(2, SIZE, 0, "sender-closed", of=1))),
    Row("the good printer beside a fleet read it whole", [ok()], printer(report(1, SIZE, 0, "sender-closed")),
        host="fleet", good=printer(report(1, SIZE, 0, "sender-closed")), good_rows=[{"result": "delivered"}]),
    Row("the good printer beside a fleet read it twice", [ok()], printer(report(1, SIZE, 0, "sender-closed")),
        [zoo.GOOD_PRINTER], host="fleet",
        good=printer(report(1, SIZE, 0, "sender-closed"), report(2, SIZE, 0, "sender-closed")),
        good_rows=[{"result": "delivered"}]),
    Row("the good printer's row says it failed", [ok()], printer(report(1, SIZE, 0, "sender-closed")),
        [zoo.GOOD_PRINTER], host="fleet", good=printer(report(1, SIZE, 0, "sender-closed")),
        good_rows=[{"result": "failed"}]),
]


@pytest.mark.parametrize("row", ROWS, ids=[row.name for row in ROWS])
def test_the_checker_finds_what_each_rule_is_for(row: Row) -> None:
    prints = len(row.outcomes)
    this = replace(case(row.host, prints, row.half_close))
    run = HostRun(row.host, False, 0.0, LEARNT, list(row.outcomes), good_rows=list(row.good_rows))
    verdicts, found = zoo.judge(this, JOBS[:prints], run, row.printer, list(row.waiting), row.good)  # type: ignore[arg-type]
    assert sorted(kind for kind, _ in found) == sorted(row.found), found
    judged = list(row.judged_as) or [""] * prints
    assert [v.judged_as for v in verdicts] == judged, verdicts
