"""The delivery contract across the ways real printers misbehave.

Every fault of the virtual printer (qvprinter --fault), against every way of
printing: qvswitch to one target, a fleet with a good printer beside the
faulty one, a C host through orvo_invoke, and the Python package; with jobs
of one byte, 100 KB and 8 MB where the fault allows. What must hold:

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
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Tuple

import pytest

QVPRINTER = os.environ["ORVOLINK_TEST_QVPRINTER"]
QVSWITCH = os.environ["ORVOLINK_TEST_QVSWITCH"]
MATRIX_HOST = os.environ["ORVOLINK_TEST_MATRIX_HOST"]

# Private per-user folders for everything this process starts.
_ROOT = tempfile.mkdtemp(prefix="orvolink-matrix-")
for _name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
    os.environ[_name] = os.path.join(_ROOT, _name.lower())
    os.makedirs(os.environ[_name], mode=0o700)
os.environ["CUPS_SERVER"] = os.path.join(_ROOT, "no-scheduler.sock")

import orvolink  # noqa: E402  (after the folders above)
from orvolink import OrvoComm, OrvoError, Protocol  # noqa: E402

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

ENTRIES = ("qvswitch", "fleet", "c-host", "python")


def job_of(size: int) -> bytes:
    # Printable bytes: the printer reports them as one run of text, where
    # random bytes would make it report millions of commands. Byte-exactness
    # over all 256 values is tried elsewhere; here a changed, short or
    # reordered job shows in the SHA-256 all the same.
    rng = random.Random(size)
    return bytes(rng.randrange(0x20, 0x7F) for _ in range(size))


@dataclass
class Outcome:
    number: int
    description: str
    seconds: float


@dataclass
class Printer:
    """qvprinter with faults, on a loopback port it picks itself."""

    args: Tuple[str, ...]
    folder: Path
    reports: List[Dict[str, object]] = field(default_factory=list)
    messages: List[str] = field(default_factory=list)

    def __post_init__(self) -> None:
        # Its own idle deadline well beyond every sender's, so that the
        # sender's deadline is what ends a job the printer holds up.
        command = [QVPRINTER, "--tcp", "127.0.0.1:0", "--json", "--idle-timeout", "60",
                   "--state", str(self.folder / "switches")]
        for fault in self.args:
            command += ["--fault", fault]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.listening = threading.Event()
        self.port = 0
        self.threads = [threading.Thread(target=self._read_reports, daemon=True),
                        threading.Thread(target=self._read_messages, daemon=True)]
        for t in self.threads:
            t.start()
        if not self.listening.wait(30):
            self.process.kill()
            raise AssertionError("qvprinter did not listen: %s" % "".join(self.messages))

    def _read_reports(self) -> None:
        assert self.process.stdout
        for line in self.process.stdout:
            self.reports.append(json.loads(line))

    def _read_messages(self) -> None:
        assert self.process.stderr
        for line in self.process.stderr:
            self.messages.append(line)
            if "listening on tcp 127.0.0.1:" in line:
                self.port = int(line.rsplit(":", 1)[1])
                self.listening.set()

    def stop(self) -> List[Dict[str, object]]:
        """Ends it as Ctrl-C does: every job it saw, reported."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for t in self.threads:
            t.join(30)
        return self.reports


def run_qvswitch(job: Path, port: int) -> Outcome:
    start = time.monotonic()
    done = subprocess.run([QVSWITCH, "print-file", str(job), "--to", f"tcp://127.0.0.1:{port}"],
                          capture_output=True, text=True, timeout=120)
    took = time.monotonic() - start
    if done.returncode == 0:
        return Outcome(OK, "", took)
    assert done.returncode == 1, done.stderr
    # "qvswitch: Error 10054: ..." on its last line.
    line = [l for l in done.stderr.splitlines() if "Error " in l][-1]
    number = int(line.split("Error ", 1)[1].split(":", 1)[0])
    return Outcome(number, line, took)


def run_fleet(job: Path, port: int, good: Printer) -> Outcome:
    start = time.monotonic()
    done = subprocess.run([QVSWITCH, "print-file", str(job), "--to", f"tcp://127.0.0.1:{port}",
                           "--to", f"tcp://127.0.0.1:{good.port}", "--timeout", str(STALL_S), "--json"],
                          capture_output=True, text=True, timeout=120)
    took = time.monotonic() - start
    rows = [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
    assert len(rows) == 2, (done.stdout, done.stderr)
    by_target = {row["target"]: row for row in rows}
    # The good printer beside it is never held up nor harmed.
    assert by_target[f"tcp://127.0.0.1:{good.port}"]["result"] == "delivered", rows
    row = by_target[f"tcp://127.0.0.1:{port}"]
    assert done.returncode == (0 if row["result"] == "delivered" else 1), (done.returncode, rows)
    if row["result"] == "delivered":
        return Outcome(OK, "", took)
    return Outcome(int(row["error"]), str(row["description"]), took)


def run_c_host(job: Path, port: int) -> Outcome:
    start = time.monotonic()
    done = subprocess.run([MATRIX_HOST, str(port), str(job), str(STALL_S * 1000)],
                          capture_output=True, text=True, timeout=120)
    took = time.monotonic() - start
    assert done.returncode == 0, done.stderr
    number, _, description = done.stdout.rstrip("\n").partition("\t")
    return Outcome(int(number), description, took)


def run_python(job: bytes, port: int) -> Outcome:
    start = time.monotonic()
    messages: List[Tuple[str, str]] = []
    comm = OrvoComm(on_message=lambda caption, text: messages.append((caption, text)))
    try:
        comm.protocol = Protocol.TCP_IP
        comm.printer_ip = "127.0.0.1"
        comm.tcp_port = port
        comm.output(job)
        comm.print(stall=STALL_S)
        outcome = Outcome(OK, "", 0.0)
    except OrvoError as error:
        outcome = Outcome(error.number, error.description, 0.0)
    finally:
        comm.close()
    outcome.seconds = time.monotonic() - start
    # A failure the control found after the print returned is told once.
    assert len(messages) <= 1, messages
    return outcome


@pytest.fixture(scope="module")
def good_printer(tmp_path_factory: pytest.TempPathFactory) -> Printer:
    printer = Printer((), tmp_path_factory.mktemp("good"))
    yield printer
    printer.stop()


CASES = [(fault, size, entry) for fault in FAULTS for size in fault.sizes for entry in ENTRIES]


@pytest.mark.parametrize("fault,size,entry", CASES,
                         ids=[f"{f.name}-{s}-{e}" for f, s, e in CASES])
def test_the_outcome_is_the_truth(fault: Fault, size: int, entry: str, tmp_path: Path,
                                  good_printer: Printer) -> None:
    job = job_of(size)
    job_file = tmp_path / "job.prn"
    job_file.write_bytes(job)
    printer = Printer(fault.args, tmp_path)
    try:
        if entry == "qvswitch":
            outcome = run_qvswitch(job_file, printer.port)
        elif entry == "fleet":
            outcome = run_fleet(job_file, printer.port, good_printer)
        elif entry == "c-host":
            outcome = run_c_host(job_file, printer.port)
        else:
            outcome = run_python(job, printer.port)
    finally:
        reports = printer.stop()
    expected = fault.outcome[size]

    # The one error of its cause.
    if expected == STALLED:
        assert outcome.number in STALLED, outcome
        stall = SINGLE_STALL_S if entry == "qvswitch" else STALL_S
        assert outcome.seconds >= stall - 0.05, outcome
        assert outcome.seconds < stall + ROOM_S, outcome
    else:
        assert outcome.number == expected, (outcome, reports, printer.messages)
        assert outcome.seconds < ROOM_S + STALL_S, outcome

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
