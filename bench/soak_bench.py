"""Many jobs through TCP/IP, serial lines and files, with the ways real
printers misbehave drawn at random (seeded), through the Python package:
counts false successes (success reported, but the printer did not read the
job whole and in order), lost jobs (no outcome at all) and doubled jobs (the
printer read one job twice), and the time per job next to the same jobs to
printers that behave.

    soak_bench [jobs] [seed]        (default 1000, 1)

Goal: 0 false successes, 0 lost, 0 doubled. Jobs lost where no sender can
see it are counted apart: a serial printer that hangs up with the job whole
in the line's buffer, and a printer that ends its sending side only after
the sender ended its own and then drops what it had not read (the
connection has ended both ways, and no reset goes out).

A printer that never reads, stops reading or never accepts, but holds the
connection, keeps a job that fits its buffers acknowledged and unread, where
no sender can tell it from one it read: those faults are drawn with jobs
larger than the buffers, which must end with the stall deadline's error.
"""
from __future__ import annotations

import hashlib
import os
import random
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

ROOT = tempfile.mkdtemp(prefix="orvolink-soak-")
for _name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
    os.environ[_name] = os.path.join(ROOT, _name.lower())
    os.makedirs(os.environ[_name], mode=0o700)
os.environ["CUPS_SERVER"] = os.path.join(ROOT, "no-scheduler.sock")

from orvolink import OrvoComm, OrvoError, Protocol  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "support"))
from qvprinterprocess import QvprinterProcess  # noqa: E402  (the tree's one virtual printer process)

QVPRINTER = os.environ["ORVOLINK_BENCH_QVPRINTER"]
STALL_S = 1.0
# A serial line has no end of job: the printer ends one at a quiet gap, and
# the next job to the same line waits that long and a little more.
QUIET_GAP_MS = 100
LARGE = 8_000_000

# (name, qvprinter faults, whether only a job larger than the buffers tells)
TCP_FAULTS: List[Tuple[str, Tuple[str, ...], bool]] = [
    ("none", (), False),
    ("accept-delay", ("accept-delay=200",), False),
    ("read-rate", ("read-rate=200000",), False),
    ("half-close", ("half-close",), False),
    ("half-close-reset", ("half-close", "reset-after=2000"), False),
    ("reset-at-once", ("reset-after=0",), False),
    ("reset-after", ("reset-after=2000",), False),
    ("reset-after-all", ("reset-after=all",), False),
    ("close-after", ("close-after=2000",), False),
    ("stop-reading", ("stop-reading-after=2000",), True),
    ("never-read", ("never-read",), True),
    ("no-accept", ("no-accept",), True),
]
PTY_FAULTS: List[Tuple[str, Tuple[str, ...]]] = [
    ("none", ()),
    ("hang-up-after", ("hang-up-after=2000",)),
    ("cts-off", ("cts-off",)),
]
FILE_FAULTS = ("none", "disk-full", "no-folder")


class Printer(QvprinterProcess):
    """qvprinter on `args`, started and listening; its port when on TCP."""

    def __init__(self, args: List[str]) -> None:
        super().__init__(QVPRINTER, args, tempfile.mktemp(dir=ROOT))
        try:
            listening = self.started(30)
        except TimeoutError:
            listening = False
        if not listening:
            self.stop()
            raise SystemExit("soak_bench: qvprinter did not start: %s" % " ".join(args))
        self.port = self.ports[0] if self.ports else 0

    def stop(self) -> List[Dict[str, object]]:  # type: ignore[override]
        super().stop(30)
        return self.reports


def job_bytes(number: int, size: int, rng: random.Random) -> bytes:
    head = b"JOB %08d\n" % number
    return head + rng.randbytes(max(0, size - len(head)))


def sha(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


@dataclass
class Tally:
    jobs: int = 0
    successes: int = 0
    failures: int = 0
    false_successes: int = 0
    # Jobs reported delivered that the printer lost where no sender can
    # see it: a serial printer that hung up with the job whole in the
    # line's buffer, and a TCP/IP printer that ended its side only after
    # ours and then dropped what it had not read (the connection had ended
    # both ways, so its reset never goes out).
    unseeable: int = 0
    lost: int = 0
    doubled: int = 0
    seconds: float = 0.0
    notes: List[str] = field(default_factory=list)


class Lost(Exception):
    """A job that ended with neither success nor the control's error."""


def deliver(comm: OrvoComm, job: bytes) -> Tuple[Optional[OrvoError], float]:
    start = time.monotonic()
    comm.initialise_print_job()
    comm.output(job)
    try:
        comm.print(stall=STALL_S)
        error = None
    except OrvoError as failure:
        error = failure
    except Exception as other:  # anything else loses the job's outcome
        raise Lost(str(other)) from other
    return error, time.monotonic() - start


def run(jobs: int, seed: int, faulty: bool) -> Tally:
    rng = random.Random(seed)
    tally = Tally()
    tcp = {name: Printer(["--tcp", "127.0.0.1:0"] + [a for f in args for a in ("--fault", f)] if faulty else
                         ["--tcp", "127.0.0.1:0"])
           for name, args, _ in TCP_FAULTS}
    pty_paths = {name: os.path.join(ROOT, f"tty-{name}-{int(faulty)}") for name, _ in PTY_FAULTS}
    pty = {name: Printer(["--pty", pty_paths[name], "--quiet-gap", str(QUIET_GAP_MS / 1000)]
                         + ([a for f in args for a in ("--fault", f)] if faulty else []))
           for name, args in PTY_FAULTS}
    devices = os.path.join(os.environ["XDG_CONFIG_HOME"], "orvolink")
    os.makedirs(devices, exist_ok=True)
    with open(os.path.join(devices, "devices.conf"), "w") as f:
        for i, (name, _) in enumerate(PTY_FAULTS):
            f.write(f"COM{i + 1}={pty_paths[name]}\n")
    sent: Dict[str, List[Tuple[str, bytes]]] = {}  # printer key -> (outcome, job)
    files: List[Tuple[str, bytes, Optional[OrvoError], str]] = []

    def one_job(number: int) -> None:
        kind = rng.choice(("tcp", "tcp", "serial", "file"))
        if kind == "tcp":
            name, _, large_only = rng.choice(TCP_FAULTS)
            size = LARGE if (large_only and faulty) else rng.randrange(1, 20000)
            job = job_bytes(number, size, rng)
            comm.protocol = Protocol.TCP_IP
            comm.printer_ip = "127.0.0.1"
            comm.tcp_port = tcp[name].port
            error, took = deliver(comm, job)
            key = "tcp-" + name
        elif kind == "serial":
            index = rng.randrange(len(PTY_FAULTS))
            name = PTY_FAULTS[index][0]
            job = job_bytes(number, rng.randrange(16, 8000), rng)
            comm.protocol = Protocol.DIRECT_SERIAL
            comm.serial_port_num = index + 1
            quiet = last_on_line.get(name, 0.0) + QUIET_GAP_MS / 1000 * 2 - time.monotonic()
            if quiet > 0:
                time.sleep(quiet)
            error, took = deliver(comm, job)
            last_on_line[name] = time.monotonic()
            key = "pty-" + name
        else:
            name = rng.choice(FILE_FAULTS) if faulty else "none"
            job = job_bytes(number, rng.randrange(1, 20000), rng)
            path = {"none": os.path.join(ROOT, f"job-{number}.prn"), "disk-full": "/dev/full",
                    "no-folder": os.path.join(ROOT, "missing", "job.prn")}[name]
            comm.show_file_output = True
            comm.protocol = Protocol.FILE
            comm.output_file = path
            error, took = deliver(comm, job)
            files.append((name, job, error, path))
            key = ""
        tally.jobs += 1
        tally.seconds += took
        if error is None:
            tally.successes += 1
        else:
            tally.failures += 1
        if key:
            sent.setdefault(key, []).append(("ok" if error is None else str(error.number), job))

    comm = OrvoComm(on_message=lambda caption, text: None)
    last_on_line: Dict[str, float] = {}
    try:
        for number in range(jobs):
            try:
                one_job(number)
            except Lost as lost:
                tally.jobs += 1
                tally.lost += 1
                tally.notes.append(f"job {number}: lost: {lost}")
    finally:
        comm.close()
    # What each printer read, by the SHA-256 of each job it reported.
    for name, printer in list(("tcp-" + n, p) for n, p in tcp.items()) + list(("pty-" + n, p) for n, p in pty.items()):
        reports = printer.stop()
        unseeable = sum(1 for r in reports if r.get("ending") == "closed-both-ways"
                        or (r.get("ending") == "printer-hung-up" and int(r.get("unread", 0)) > 0))
        read: Dict[str, int] = {}
        for report in reports:
            if int(report.get("bytes", 0)) > 0:
                read[str(report["sha256"])] = read.get(str(report["sha256"]), 0) + 1
        for outcome, job in sent.get(name, []):
            times = read.get(sha(job), 0)
            if times > 1:
                tally.doubled += 1
            if outcome == "ok" and times == 0:
                if unseeable > 0:
                    unseeable -= 1
                    tally.unseeable += 1
                    continue
                tally.false_successes += 1
                tally.notes.append(f"{name}: job of {len(job)} bytes reported delivered, not read whole")
    for name, job, error, path in files:
        if error is None:
            with open(path, "rb") as f:
                if f.read() != job:
                    tally.false_successes += 1
                    tally.notes.append(f"file {name}: reported delivered, file differs")
    return tally


def main() -> None:
    jobs = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    faulty = run(jobs, seed, True)
    plain = run(jobs, seed, False)
    print(f"{jobs} jobs (seed {seed}) over TCP/IP, serial lines and files, through the Python package:")
    for label, t in (("with faults", faulty), ("no faults", plain)):
        print(f"  {label:12} {t.successes:5} delivered {t.failures:5} failed   false successes {t.false_successes}"
              f"  lost {t.lost}  doubled {t.doubled}   {t.seconds * 1000 / max(1, t.jobs):8.1f} ms a job")
        print(f"  {'':12} lost where no sender can see it: {t.unseeable}")
    for note in faulty.notes[:20] + plain.notes[:20]:
        print("  " + note)
    ok = faulty.false_successes == faulty.lost == faulty.doubled == 0 and plain.failures == 0
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
