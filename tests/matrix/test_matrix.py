"""The delivery contract across the ways real printers misbehave.

Every fault of the virtual printer (qvprinter --fault), against every way of
printing: qvswitch to one target, a fleet with a good printer beside the
faulty one, a C host through orvo_invoke, the Python package and the Node.js
package (hosts.py drives them); with jobs of one byte, 100 KB and 8 MB where
the fault allows. What must hold:

- success exactly when the printer read every byte in order, and failure
  otherwise, with the one error of its cause;
- a reset after the printer acknowledged every byte is a failure whose words
  say the job may have printed (the printer read it all here);
- within its deadline, and nothing sent twice.

A printer that stops reading, never reads or never accepts, but holds the
connection, leaves a small job acknowledged in its buffers, where no sender
can tell it from a job it read: those faults take only jobs larger than the
buffers, which must end within the stall deadline.
"""
from __future__ import annotations

import hashlib
import shutil
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, Iterator, Tuple

import pytest

import hosts
from hosts import VirtualPrinter

# The stall deadline each way of printing is given, in seconds; a job must
# end within it plus this much room for a busy machine.
STALL_S = 3
ROOM_S = 15
# qvswitch to one target keeps the TCP client's own 10 s stall deadline.
SINGLE_STALL_S = 10

SMALL, MEDIUM, LARGE = 1, 100_000, 8_000_000
ALL_SIZES = (SMALL, MEDIUM, LARGE)

OK = 0
RESET = 10054
STALLED = (10060, 24)  # the connection's own deadline, or the wait's


@dataclass(frozen=True)
class Fault:
    name: str
    args: Tuple[str, ...]
    sizes: Tuple[int, ...]
    # The outcome for a job of `size`: OK, RESET, or STALLED.
    outcome: Dict[int, object]
    # The printer reads every byte yet the job fails (it resets at the end).
    reads_all_and_fails: bool = False


def same(outcome: object, sizes: Tuple[int, ...] = ALL_SIZES) -> Dict[int, object]:
    return {size: outcome for size in sizes}


FAULTS = [
    Fault("none", (), ALL_SIZES, same(OK)),
    Fault("accept-delay", ("accept-delay=300",), ALL_SIZES, same(OK)),
    Fault("read-rate", ("read-rate=400000",), (SMALL, MEDIUM), same(OK, (SMALL, MEDIUM))),
    Fault("half-close", ("half-close",), ALL_SIZES, same(OK)),
    Fault("half-close-reset", ("half-close", "reset-after=50000"), ALL_SIZES,
          {SMALL: OK, MEDIUM: RESET, LARGE: RESET}),
    Fault("reset-at-once", ("reset-after=0",), ALL_SIZES, same(RESET)),
    Fault("reset-after", ("reset-after=50000",), ALL_SIZES, {SMALL: OK, MEDIUM: RESET, LARGE: RESET}),
    Fault("reset-after-all", ("reset-after=all",), ALL_SIZES, same(RESET), reads_all_and_fails=True),
    Fault("close-after", ("close-after=50000",), ALL_SIZES, {SMALL: OK, MEDIUM: RESET, LARGE: RESET}),
    Fault("stop-reading", ("stop-reading-after=50000",), (LARGE,), same(STALLED, (LARGE,))),
    Fault("never-read", ("never-read",), (LARGE,), same(STALLED, (LARGE,))),
    Fault("no-accept", ("no-accept",), (LARGE,), same(STALLED, (LARGE,))),
]

ENTRIES = hosts.AVAILABLE


@pytest.fixture(scope="module")
def good_printer() -> Iterator[VirtualPrinter]:
    folder = hosts.scratch("matrix-good-")
    printer = VirtualPrinter((), folder)
    yield printer
    printer.stop()
    shutil.rmtree(folder)


@pytest.fixture
def folder() -> Iterator[Path]:
    """The test's own folder, removed with all it holds when the test ends."""
    made = hosts.scratch("matrix-case-")
    yield made
    shutil.rmtree(made)


CASES = [(fault, size, entry) for fault in FAULTS for size in fault.sizes for entry in ENTRIES]


@pytest.mark.parametrize("fault,size,entry", CASES,
                         ids=[f"{f.name}-{s}-{e}" for f, s, e in CASES])
def test_the_outcome_is_the_truth(fault: Fault, size: int, entry: str, folder: Path,
                                  good_printer: VirtualPrinter) -> None:
    job = hosts.make_job(size, f"matrix {size}")
    job_file = folder / "job.prn"
    job_file.write_bytes(job)
    printer = VirtualPrinter(fault.args, folder)
    try:
        run = hosts.run_host(entry, [job], [job_file], printer.port, STALL_S, good_port=good_printer.port)
    finally:
        reports = printer.stop()
    outcome = run.outcomes[0]
    seconds = run.ended - run.started
    # A failure the control found after the print returned is told once.
    assert len(run.messages) <= 1, run.messages
    if entry == "fleet":
        # The good printer beside it is never held up nor harmed.
        assert run.good_rows[0]["result"] == "delivered", run.good_rows
    expected = fault.outcome[size]

    # The one error of its cause.
    if expected == STALLED:
        assert outcome.number in STALLED, outcome
        stall = SINGLE_STALL_S if entry == "qvswitch" else STALL_S
        assert seconds >= stall - 0.05, (outcome, seconds)
        assert seconds < stall + ROOM_S, (outcome, seconds)
    else:
        assert outcome.number == expected, (outcome, reports, printer.messages)
        assert seconds < ROOM_S + STALL_S, (outcome, seconds)

    # Nothing sent twice: at most one connection brought bytes.
    with_bytes = [r for r in reports if int(r.get("bytes", 0)) > 0]
    assert len(with_bytes) <= 1, reports
    read = with_bytes[0] if with_bytes else {"bytes": 0, "sha256": hashlib.sha256(b"").hexdigest()}
    read_all = int(read["bytes"]) == size and read["sha256"] == hashlib.sha256(job).hexdigest()

    # Success exactly when the printer read every byte in order.
    if outcome.number == OK:
        assert read_all, (read, size)
    elif fault.reads_all_and_fails:
        assert read_all, (read, size)
        assert "may have printed" in outcome.description, outcome
    else:
        assert not read_all or size == 0, (outcome, read)
