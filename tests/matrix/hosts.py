"""The ways of printing that the delivery matrix and the zoo drive, and the
virtual printer they print to.

A host kind prints one or more jobs in a row to a TCP/IP printer on a
loopback port and tells, for each print, how it ended: its error number
(0 for success), its description, the failed print's figures where the kind
has them, and when the host learnt the outcome (CLOCK_MONOTONIC, the clock of
time.monotonic(), so that it can be set beside the printer's own moments):

- "qvswitch": `qvswitch print-file` to the one target, a run a print;
- "fleet": `qvswitch print-file --json` to the target and a good printer
  beside it, a run a print;
- "c-host": the C interface through orvo_invoke (matrix_host.c);
- "python": the Python package, in this process;
- "node": the Node.js package (node_host.mjs).

The C, Python and Node hosts either wait for each print before the next
("each") or make every print and wait once ("together").

Importing this module gives the process private per-user folders (before
the package is loaded), removed when it ends; `scratch()` gives a folder
inside them for one test.
"""
from __future__ import annotations

import atexit
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Set, Tuple

QVPRINTER = os.environ["ORVOLINK_TEST_QVPRINTER"]
QVSWITCH = os.environ["ORVOLINK_TEST_QVSWITCH"]
MATRIX_HOST = os.environ["ORVOLINK_TEST_MATRIX_HOST"]
NODE = os.environ.get("ORVOLINK_TEST_NODE", "")
NODE_PACKAGE = os.environ.get("ORVOLINK_NODE_PACKAGE", "")
NODE_HOST = str(Path(__file__).with_name("node_host.mjs"))

# Private per-user folders for everything this process starts.
ROOT = tempfile.mkdtemp(prefix="orvolink-hosts-")
atexit.register(shutil.rmtree, ROOT, True)
for _name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
    os.environ[_name] = os.path.join(ROOT, _name.lower())
    os.makedirs(os.environ[_name], mode=0o700)
os.environ["CUPS_SERVER"] = os.path.join(ROOT, "no-scheduler.sock")

from orvolink import OrvoComm, OrvoError, PrintFailure, Protocol  # noqa: E402  (after the folders above)

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from qvprinterprocess import QvprinterProcess  # noqa: E402  (the tree's one virtual printer process)

KINDS = ("qvswitch", "fleet", "c-host", "python", "node")
# A build without the Node.js package has no Node host; the tests say so.
AVAILABLE = KINDS if NODE and NODE_PACKAGE else tuple(k for k in KINDS if k != "node")
# The kinds whose failed prints carry figures (total, sent, acknowledged,
# may have printed); the command line tells its verdict in words only.
WITH_FIGURES = ("c-host", "python", "node")
# The kinds that can make several prints and wait once.
WAIT_ONCE = ("c-host", "python", "node")

# Every host run ends within this, whatever the printer does.
HOST_DEADLINE_S = 600


def scratch(prefix: str) -> Path:
    """A new folder inside the private folders; the caller removes it."""
    return Path(tempfile.mkdtemp(prefix=prefix, dir=ROOT))


def make_job(size: int, seed: str, mark: int = 0) -> bytes:
    """`size` printable bytes drawn from `seed`, the first of them `mark`
    letters after 'A', so that jobs of one case differ from their first byte.

    Printable bytes: the printer reports them as one run of text, where
    random bytes would make it report millions of commands; a changed, short
    or reordered job shows in the SHA-256 all the same."""
    raw = random.Random(seed).randbytes(size)
    job = raw.translate(_PRINTABLE)
    if size:
        job = bytes([ord("A") + mark]) + job[1:]
    return job


_PRINTABLE = bytes(0x20 + b % 95 for b in range(256))


class HostFault(AssertionError):
    """A host did not do what its kind promises (an exit status, a missing
    line): a fault of the host or of this harness, not a print's outcome."""


@dataclass
class Figures:
    """A failed print's figures, as the host gave them; None where it gave none."""

    total: Optional[int]
    sent: Optional[int]
    acknowledged: Optional[int]
    may_have_printed: Optional[bool]

    def complete(self) -> bool:
        return None not in (self.total, self.sent, self.acknowledged, self.may_have_printed)


@dataclass
class PrintOutcome:
    number: int
    description: str
    # CLOCK_MONOTONIC when the host learnt the outcome.
    learnt: float
    figures: Optional[Figures] = None

    @property
    def ok(self) -> bool:
        return self.number == 0


@dataclass
class HostRun:
    kind: str
    together: bool
    started: float
    ended: float
    outcomes: List[PrintOutcome]
    # The fleet's good printer beside: each run's row for it.
    good_rows: List[Dict[str, object]] = field(default_factory=list)
    # The control's messages, for the Python host ("TCP/IP Error!").
    messages: List[Tuple[str, str]] = field(default_factory=list)


class VirtualPrinter(QvprinterProcess):
    """qvprinter with faults, on a loopback port it picks itself, and its
    JSON reports (less their events)."""

    def __init__(self, faults: Sequence[str], folder: Path, idle_timeout_s: int = 60) -> None:
        self.faults = tuple(faults)
        # The jobs it has taken, by number, from its own words on standard error.
        self.taken: Set[int] = set()
        # Its own idle deadline well beyond every sender's, so that the
        # sender's deadline is what ends a job the printer holds up.
        args = ["--tcp", "127.0.0.1:0", "--idle-timeout", str(idle_timeout_s)]
        for fault in faults:
            args += ["--fault", fault]
        super().__init__(QVPRINTER, args, str(folder / "switches"))
        try:
            listening = self.started(30)
        except TimeoutError:
            listening = False
        if not listening or not self.ports:
            self.stop()
            raise HostFault("qvprinter did not listen: %s" % "".join(self.messages))
        self.port = self.ports[0]

    _TAKEN = re.compile(r"job (\d+) from \S+ \S+: receiving$")

    def keep(self, report: Dict[str, object]) -> Optional[Dict[str, object]]:
        report.pop("events", None)
        return report

    def heard(self, line: str) -> None:
        taken = self._TAKEN.search(line)
        if taken:
            self.taken.add(int(taken.group(1)))

    def _connections(self) -> Tuple[int, List[Tuple[str, int, bool]]]:
        """The system's connections to this printer's port, from its table
        of TCP sockets: how many wait to be accepted (also those reset
        meanwhile, which have no row of their own but are accepted all the
        same, with their bytes), and for each connection with a row its
        state (the kernel's number, in hex), the bytes it received that no
        one has read, and whether the printer holds it (has accepted it and
        not closed it)."""
        queued = 0
        rows = []
        local_address = "0100007F:%04X" % self.port
        with open("/proc/net/tcp") as table:
            next(table)
            for row in table:
                fields = row.split()
                local, state = fields[1], fields[3]
                if local != local_address:
                    continue
                unread = int(fields[4].split(":")[1], 16)
                if state == "0A":  # the listening socket: its count is the queue's
                    queued = unread
                    continue
                # The count runs to the next byte expected, which is one past
                # the sender's end (FIN) once that has come: CLOSE_WAIT,
                # LAST_ACK, CLOSING.
                if state in ("08", "09", "0B"):
                    unread -= 1
                # A connection no program holds (never accepted, or closed)
                # has no inode.
                rows.append((state, unread, fields[9] != "0"))
        return queued, rows

    def waiting_connections(self) -> List[int]:
        """The bytes that the system holds for each connection to this
        printer's port that it has never taken (no-accept): acknowledged to
        the sender, never read. Read before stop(), which resets them."""
        # ESTABLISHED, or CLOSE_WAIT once the sender has ended its side; one
        # the sender reset has no row, and its sender was told of the reset.
        return [unread for state, unread, held in self._connections()[1] if not held and state in ("01", "08")]

    def wait_until_idle(self, deadline_s: float) -> bool:
        """Waits until the printer has taken and ended every connection that
        came to it (a slow printer may still read a job whose sender has
        gone, and connections wait their turn); False if it has not by the
        deadline."""
        end = time.monotonic() + deadline_s
        while True:
            # A job taken and not yet reported is under way, whatever the
            # system's table says of its connection (one that ended both
            # ways shows as TIME_WAIT while the printer still holds it).
            # Of the rest, closed ones linger in FIN_WAIT, TIME_WAIT and
            # LAST_ACK, held by no one: those are done with; SYN_RECV is
            # one coming.
            under_way = len(self.taken) > len(self.reports)
            queued, rows = self._connections()
            if not under_way and not queued and not [row for row in rows if row[2] or row[0] in ("01", "03", "08")]:
                return True
            if time.monotonic() > end or self.process.poll() is not None:
                return False
            time.sleep(0.02)

    def stop(self) -> List[Dict[str, object]]:  # type: ignore[override]
        """Ends it as Ctrl-C does: every job it saw, reported."""
        super().stop(30)
        return self.reports


def _error_line(stderr: str) -> Tuple[int, str]:
    """qvswitch's "qvswitch: Error 10054: ..." and the lines after it."""
    lines = stderr.splitlines()
    for at, line in enumerate(lines):
        if "Error " in line:
            number, _, first = line.split("Error ", 1)[1].partition(":")
            return int(number), "\n".join([first.strip()] + lines[at + 1:])
    raise HostFault("qvswitch failed without an error line: %r" % stderr)


def run_qvswitch(job_files: Sequence[Path], port: int) -> HostRun:
    started = time.monotonic()
    outcomes = []
    for job in job_files:
        done = subprocess.run([QVSWITCH, "print-file", str(job), "--to", f"tcp://127.0.0.1:{port}"],
                              capture_output=True, text=True, timeout=HOST_DEADLINE_S)
        learnt = time.monotonic()
        if done.returncode == 0:
            outcomes.append(PrintOutcome(0, "", learnt))
            continue
        if done.returncode != 1:
            raise HostFault("qvswitch exited with %d: %s" % (done.returncode, done.stderr))
        number, description = _error_line(done.stderr)
        outcomes.append(PrintOutcome(number, description, learnt))
    return HostRun("qvswitch", False, started, time.monotonic(), outcomes)


def fleet_stall(stall_s: float) -> int:
    """The fleet's --timeout: whole seconds, 2 or more."""
    return max(2, round(stall_s))


def run_fleet(job_files: Sequence[Path], port: int, good_port: int, stall_s: float) -> HostRun:
    started = time.monotonic()
    run = HostRun("fleet", False, started, started, [])
    target, good = f"tcp://127.0.0.1:{port}", f"tcp://127.0.0.1:{good_port}"
    for job in job_files:
        done = subprocess.run([QVSWITCH, "print-file", str(job), "--to", target, "--to", good,
                               "--timeout", str(fleet_stall(stall_s)), "--json"],
                              capture_output=True, text=True, timeout=HOST_DEADLINE_S)
        learnt = time.monotonic()
        rows = [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
        by_target = {row.get("target"): row for row in rows}
        if len(rows) != 2 or target not in by_target or good not in by_target:
            raise HostFault("qvswitch gave these rows for two targets: %s %s" % (done.stdout, done.stderr))
        row = by_target[target]
        delivered = row["result"] == "delivered"
        everything = delivered and by_target[good]["result"] == "delivered"
        if done.returncode != (0 if everything else 1):
            raise HostFault("qvswitch exited with %d for these rows: %s" % (done.returncode, rows))
        run.good_rows.append(by_target[good])
        if delivered:
            run.outcomes.append(PrintOutcome(0, "", learnt))
        else:
            run.outcomes.append(PrintOutcome(int(row["error"]), str(row["description"]), learnt))
    run.ended = time.monotonic()
    return run


def _unescape(text: str) -> str:
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n"}.get(m.group(1), m.group(1)), text)


def run_c_host(job_files: Sequence[Path], port: int, stall_s: float, together: bool = False) -> HostRun:
    started = time.monotonic()
    done = subprocess.run([MATRIX_HOST, str(port), str(round(stall_s * 1000)), "together" if together else "each"]
                          + [str(job) for job in job_files],
                          capture_output=True, text=True, timeout=HOST_DEADLINE_S)
    ended = time.monotonic()
    if done.returncode != 0:
        raise HostFault("matrix_host exited with %d: %s" % (done.returncode, done.stderr))
    outcomes = []
    for line in done.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] != "print":
            continue
        if len(fields) != 9:
            raise HostFault("matrix_host wrote %r" % line)
        _, _, number, learnt, total, sent, acked, may, description = fields
        figures = None
        if int(number) != 0:
            figures = Figures(int(total), int(sent), int(acked), int(may) != 0)
        outcomes.append(PrintOutcome(int(number), _unescape(description), float(learnt), figures))
    if len(outcomes) != len(job_files):
        raise HostFault("matrix_host told %d of %d prints: %s" % (len(outcomes), len(job_files), done.stdout))
    return HostRun("c-host", together, started, ended, outcomes)


def _python_figures(source: object) -> Figures:
    """The figures an OrvoError or a PrintFailure gives; None for each it
    has not (a PrintFailure refuses to give figures its error lacks)."""
    def figure(name: str) -> object:
        try:
            return getattr(source, name)
        except (AttributeError, ValueError):
            return None

    def number(name: str) -> Optional[int]:
        value = figure(name)
        return value if isinstance(value, int) and not isinstance(value, bool) else None

    may = figure("may_have_printed")
    return Figures(number("total"), number("sent"), number("acknowledged"), may if isinstance(may, bool) else None)


def run_python(jobs: Sequence[bytes], port: int, stall_s: float, together: bool = False) -> HostRun:
    started = time.monotonic()
    messages: List[Tuple[str, str]] = []
    comm = OrvoComm(on_message=lambda caption, text: messages.append((caption, text)))
    outcomes: List[Optional[PrintOutcome]] = [None] * len(jobs)
    learnt: List[float] = [0.0] * len(jobs)
    try:
        comm.protocol = Protocol.TCP_IP
        comm.printer_ip = "127.0.0.1"
        comm.tcp_port = port
        for index, job in enumerate(jobs):
            comm.initialise_print_job()
            comm.output(job)
            if not together:
                try:
                    comm.print(stall=stall_s)
                    outcomes[index] = PrintOutcome(0, "", time.monotonic())
                except OrvoError as error:
                    outcomes[index] = PrintOutcome(error.number, error.description, time.monotonic(),
                                                   _python_figures(error))
                continue
            try:
                comm.print(wait=False, stall=stall_s)
            except OrvoError as error:
                # It failed at once, and no wait tells it again.
                outcomes[index] = PrintOutcome(error.number, error.description, time.monotonic(),
                                               _python_figures(error))
            # The print before has ended: this one waited for it to.
            if index:
                learnt[index - 1] = time.monotonic()
        if together:
            failures: Tuple[PrintFailure, ...] = ()
            try:
                comm.wait(stall=stall_s)
            except OrvoError as error:
                failures = error.failures
            learnt[-1] = time.monotonic()
            for failure in failures:
                if outcomes[failure.print - 1] is not None:
                    raise HostFault(f"print {failure.print} failed at once and its wait told it again: "
                                    f"{failure.error}")
                outcomes[failure.print - 1] = PrintOutcome(failure.error.number, failure.error.description,
                                                           learnt[failure.print - 1], _python_figures(failure))
            for index, outcome in enumerate(outcomes):
                if outcome is None:
                    outcomes[index] = PrintOutcome(0, "", learnt[index])
    finally:
        comm.close()
    return HostRun("python", together, started, time.monotonic(), [o for o in outcomes if o], messages=messages)


def run_node(job_files: Sequence[Path], port: int, stall_s: float, together: bool = False) -> HostRun:
    if not NODE or not NODE_PACKAGE:
        raise HostFault("the Node host needs ORVOLINK_TEST_NODE and ORVOLINK_NODE_PACKAGE (a build with the "
                        "Node package)")
    started = time.monotonic()
    done = subprocess.run([NODE, NODE_HOST, str(port), str(round(stall_s * 1000)), "together" if together else "each"]
                          + [str(job) for job in job_files],
                          capture_output=True, text=True, timeout=HOST_DEADLINE_S,
                          env=dict(os.environ, ORVOLINK_NODE_PACKAGE=NODE_PACKAGE))
    ended = time.monotonic()
    if done.returncode != 0:
        raise HostFault("node_host.mjs exited with %d: %s" % (done.returncode, done.stderr))
    outcomes = []
    for line in done.stdout.splitlines():
        row = json.loads(line)
        figures = None
        if row["number"]:
            may = row.get("mayHavePrinted")
            figures = Figures(row.get("total"), row.get("sent"), row.get("acknowledged"),
                              may if isinstance(may, bool) else None)
        outcomes.append(PrintOutcome(int(row["number"]), str(row["description"]), float(row["seconds"]), figures))
    if len(outcomes) != len(job_files):
        raise HostFault("node_host.mjs told %d of %d prints: %s" % (len(outcomes), len(job_files), done.stdout))
    return HostRun("node", together, started, ended, outcomes)


def run_host(kind: str, jobs: Sequence[bytes], job_files: Sequence[Path], port: int, stall_s: float,
             together: bool = False, good_port: int = 0) -> HostRun:
    """Prints `jobs` (also written as `job_files`) in a row to `port` with
    the host kind `kind`."""
    if kind == "qvswitch":
        return run_qvswitch(job_files, port)
    if kind == "fleet":
        return run_fleet(job_files, port, good_port, stall_s)
    if kind == "c-host":
        return run_c_host(job_files, port, stall_s, together)
    if kind == "python":
        return run_python(jobs, port, stall_s, together)
    if kind == "node":
        return run_node(job_files, port, stall_s, together)
    raise ValueError("no host kind %r; the kinds are %s" % (kind, ", ".join(KINDS)))
