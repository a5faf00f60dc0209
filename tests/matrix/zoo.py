"""A randomized zoo of printers, and a checker of both sides of the truth.

A case is drawn from a seed and its index alone: a printer's behaviour from
the virtual printer's knobs (read rate, receive buffer, accept delay,
half-close, a reset, close or stop after some bytes, never reading, never
accepting), a job size, a stall deadline, a host kind (hosts.py) and one to
three prints in a row. The case runs against qvprinter on a loopback port,
and the checker sets each print's outcome beside what the printer reports it
read (its JSON report: bytes, unread, ending, SHA-256; for a connection it
never took, the system's own count of the bytes waiting in it). What must
hold, for every print:

- success only when the printer read every byte of the job in order, except
  where no sender can tell (ACKNOWLEDGED_THEN_SILENT below), which is judged
  by its own rule;
- nothing lost: a success whose bytes never all reached the printer's system;
- nothing doubled: no job read twice; and no more connections than prints
  (a host connects once for a print);
- nothing garbled: every byte the printer read begins one of the jobs;
- a failure tells its verdict in its words: "the printer took none of the
  job" only when the printer read no byte of it, "the printer may have
  printed part or all of the job" whenever it read any;
- the C, Python and Node hosts give a failed print's figures (total, sent,
  acknowledged, may have printed): the total is the job's size, no more
  acknowledged than sent, sent no more than the total, and "may have
  printed" as the words say;
- a fleet's good printer beside reads every job whole, once.

ACKNOWLEDGED_THEN_SILENT is the one class of printer no sender can see: its
system acknowledged every byte of the job (what the printer read plus what it
left unread is the whole job, and what it read are the job's first bytes),
and then it told the sender nothing before the sender decided. A sender
decides once every byte is acknowledged: at the end of its close wait, one
second after the last acknowledgement, or at once when the printer had
ended its own sending side (half-close). A printer tells nothing before
that when it never accepted the connection, when it had ended its own
sending side first, or when its end (a reset or close after some bytes, its
idle deadline, being stopped, the sender's end read by a slow printer) came
when the connection had brought no byte for the close wait already: the
report's `quiet_ms`, the system's own record of the time since the last
byte came, at least QUIET_ENOUGH_MS. A success of such a printer is no
false success; an end sooner than that reached the sender within its close
wait, and a success then is a false one.
"""
from __future__ import annotations

import hashlib
import math
import random
import shutil
from dataclasses import asdict, dataclass, field
from typing import Dict, List, Optional, Sequence, Tuple

import hosts
from hosts import HostFault, HostRun, PrintOutcome, VirtualPrinter

TOOK_NONE = "the printer took none of the job"
MAY_HAVE_PRINTED = "the printer may have printed part or all of the job"

ACKNOWLEDGED_THEN_SILENT = "acknowledged, then silent"

# The close wait, less the system's clock step (a jiffy is up to 10 ms) and
# the time a sender takes to see its last acknowledgement: a printer that
# ended this long after the last byte came told a sender that was gone.
QUIET_ENOUGH_MS = 950

# The knobs' ranges.
LARGEST_JOB = 8_000_000
SLOWEST_RATE, FASTEST_RATE = 100, 50_000_000
SMALLEST_BUFFER = 4096
# Debian's own receive buffer for a new connection (net.ipv4.tcp_rmem), the
# largest one drawn; without the fault the system's grows as the printer reads.
DEFAULT_BUFFER = 131072
STALL_RANGE_S = (0.5, 10.0)
LONGEST_ACCEPT_DELAY_MS = 3000
# qvswitch to one target keeps the TCP client's own stall deadline.
QVSWITCH_STALL_S = 10.0
# The wait after the last acknowledgement for the printer's answer.
CLOSE_WAIT_S = 1.0
# What a host takes to start, at most, for a case's expected time.
STARTUP_S = {"qvswitch": 0.5, "fleet": 0.6, "c-host": 0.2, "python": 0.05, "node": 0.6}

# Kinds of finding, each a way the outcome and the printer disagree.
FALSE_SUCCESS = "false success"
LOST = "lost"
DOUBLED = "doubled"
EXTRA_CONNECTIONS = "extra connections"
GARBLED = "garbled"
FALSE_TOOK_NONE = "false took none"
MISSING_MAY_HAVE_PRINTED = "missing may have printed"
NO_VERDICT = "no verdict"
FIGURES = "figures"
GOOD_PRINTER = "good printer harmed"
HOST = "host fault"
FINDINGS = (FALSE_SUCCESS, LOST, DOUBLED, EXTRA_CONNECTIONS, GARBLED, FALSE_TOOK_NONE, MISSING_MAY_HAVE_PRINTED, NO_VERDICT, FIGURES,
            GOOD_PRINTER, HOST)


@dataclass(frozen=True)
class Case:
    seed: str
    index: int
    host: str
    prints: int
    together: bool
    size: int
    stall_s: float
    read_rate: Optional[int]
    receive_buffer: Optional[int]
    accept_delay_ms: int
    half_close: bool
    # One of the faults that decide the rest of a job ("reset-after=5000",
    # "reset-after=all", "close-after=N", "stop-reading-after=N",
    # "never-read", "no-accept"), or None.
    cut: Optional[str]

    def faults(self) -> Tuple[str, ...]:
        faults = []
        if self.accept_delay_ms:
            faults.append(f"accept-delay={self.accept_delay_ms}")
        if self.read_rate:
            faults.append(f"read-rate={self.read_rate}")
        if self.receive_buffer:
            faults.append(f"receive-buffer={self.receive_buffer}")
        if self.half_close:
            faults.append("half-close")
        if self.cut:
            faults.append(self.cut)
        return tuple(faults)

    def stall(self) -> float:
        """The stall deadline the host kind keeps."""
        if self.host == "qvswitch":
            return QVSWITCH_STALL_S
        if self.host == "fleet":
            return float(hosts.fleet_stall(self.stall_s))
        return self.stall_s

    def bound_s(self) -> float:
        """The longest this case should take: each print as long as the
        printer needs to read the job, then the stall deadline, the close
        wait and the host's start."""
        transfer = self.size / self.read_rate if self.read_rate else self.size / 100e6
        one = STARTUP_S[self.host] + self.accept_delay_ms / 1000 + transfer + self.stall() + CLOSE_WAIT_S
        return self.prints * one

    def idle_timeout_s(self) -> int:
        """The printer's idle deadline: beyond the sender's stall deadline,
        so that the sender's deadline ends a job the printer holds up, and
        short enough that a connection the sender has left to its system
        (closed in order with bytes still unacknowledged) ends soon after."""
        return math.ceil(self.stall()) + 5

    def describe(self) -> str:
        mode = (" together" if self.together else " each") if self.host in hosts.WAIT_ONCE and self.prints > 1 else ""
        faults = " ".join("--fault " + f for f in self.faults()) or "no fault"
        return (f"{self.prints} print(s){mode} of {self.size} B by {self.host}, stall {self.stall():g} s, "
                f"to qvprinter {faults}")


def _log_uniform(rng: random.Random, low: float, high: float) -> float:
    return math.exp(rng.uniform(math.log(low), math.log(high)))


def _cut_point(rng: random.Random, size: int) -> int:
    """Where a fault cuts a job: at once, past its end, or inside it."""
    roll = rng.random()
    if roll < 0.15 or size <= 1:
        return 0 if roll < 0.075 or size <= 1 else size + rng.randint(0, size)
    if roll < 0.3:
        return size + rng.randint(0, size)
    return int(_log_uniform(rng, 1, size))


def _draw_once(rng: random.Random, seed: str, index: int) -> Case:
    host = rng.choice(hosts.KINDS)
    prints = rng.choices((1, 2, 3), (0.5, 0.3, 0.2))[0]
    together = host in hosts.WAIT_ONCE and prints > 1 and rng.random() < 0.5
    size = max(1, min(LARGEST_JOB, int(_log_uniform(rng, 1, LARGEST_JOB + 1))))
    stall_s = round(_log_uniform(rng, *STALL_RANGE_S), 2)
    read_rate = int(_log_uniform(rng, SLOWEST_RATE, FASTEST_RATE)) if rng.random() < 0.5 else None
    receive_buffer = int(_log_uniform(rng, SMALLEST_BUFFER, DEFAULT_BUFFER)) if rng.random() < 0.4 else None
    accept_delay_ms = rng.randint(1, LONGEST_ACCEPT_DELAY_MS) if rng.random() < 0.25 else 0
    half_close = rng.random() < 0.25
    kind = rng.choices(("none", "reset-after", "reset-after=all", "close-after", "stop-reading-after",
                        "never-read", "no-accept"),
                       (0.35, 0.15, 0.07, 0.12, 0.12, 0.1, 0.09))[0]
    cut: Optional[str] = None
    if kind in ("reset-after", "close-after", "stop-reading-after"):
        cut = f"{kind}={_cut_point(rng, size)}"
    elif kind != "none":
        cut = kind
    # What the virtual printer takes together.
    if cut == "no-accept":
        read_rate, accept_delay_ms, half_close = None, 0, False
    if cut == "never-read":
        read_rate = None
    if cut == "reset-after=all":
        half_close = False
    return Case(seed, index, host, prints, together, size, stall_s, read_rate, receive_buffer, accept_delay_ms,
                half_close, cut)


# The least budget a case can fit: one print of a byte with the shortest
# stall and the close wait.
LEAST_BUDGET_S = 2.0


def draw(seed: str, index: int, budget_s: float) -> Case:
    """Case `index` (0 or more) of `seed`: the same case whatever else is
    drawn, one whose bound fits `budget_s` (at least LEAST_BUDGET_S)."""
    if index < 0 or budget_s < LEAST_BUDGET_S:
        raise ValueError(f"a zoo case needs an index of 0 or more and a budget of at least {LEAST_BUDGET_S:g} s, "
                         f"not case {index} in {budget_s:g} s")
    rng = random.Random(f"zoo {seed} {index}")
    while True:
        case = _draw_once(rng, seed, index)
        if case.bound_s() <= budget_s:
            return case


def fault_free(case: Case) -> Case:
    """The same prints to a printer that behaves."""
    return Case(case.seed, case.index, case.host, case.prints, case.together, case.size, case.stall_s,
                None, None, 0, False, None)


# --- what the printer read -------------------------------------------------


@dataclass
class Record:
    """What the printer's side knows of one print's connection."""

    read: int = 0               # bytes it read, the job's first ones
    unread: Optional[int] = 0   # bytes its system took that it never read; None: unknown
    ending: str = ""            # the report's ending; "never accepted"; "" for no connection
    # How long the connection had brought no byte when the job ended; None
    # for a connection never accepted, which never ended.
    quiet_ms: Optional[int] = None
    job: int = 0                # the report's job number

    def received(self) -> Optional[int]:
        """What the printer's system took of the job: read and unread."""
        return None if self.unread is None else self.read + self.unread


@dataclass
class Verdict:
    """One print, its outcome beside its record, and what the checker found."""

    print: int
    outcome: PrintOutcome
    record: Record
    findings: List[Tuple[str, str]] = field(default_factory=list)
    # The named class its success was judged by, if any.
    judged_as: str = ""


@dataclass
class CaseResult:
    case: Case
    verdicts: List[Verdict]
    findings: List[Tuple[str, str]]
    seconds: float
    run: Optional[HostRun]

    def failed(self) -> bool:
        return bool(self.findings)

    def summary(self) -> Dict[str, object]:
        """One line of the bench's log."""
        return {
            "seed": self.case.seed, "index": self.case.index, "case": asdict(self.case),
            "seconds": round(self.seconds, 3),
            "prints": [{"number": v.outcome.number, "read": v.record.read, "unread": v.record.unread,
                        "ending": v.record.ending, "quiet_ms": v.record.quiet_ms, "judged_as": v.judged_as,
                        "acknowledged": v.outcome.figures.acknowledged if v.outcome.figures else None,
                        "findings": v.findings} for v in self.verdicts],
            "findings": self.findings,
        }


def _sha(bytes_: bytes) -> str:
    return hashlib.sha256(bytes_).hexdigest()


def _records(jobs: Sequence[bytes], outcomes: Sequence[PrintOutcome], printer: VirtualPrinter,
             waiting: List[int], findings: List[Tuple[str, str]]) -> List[Record]:
    """Each print's record from the printer's reports: a report goes with
    the print whose job its bytes begin, and one that read nothing with the
    print of its place, the printer serving connections in the order they
    came and the hosts connecting for one print at a time. Where no place
    can tell (connections never taken, or more of them than prints), those
    that read nothing go to the prints still without one, the most the
    printer's system took to a print that succeeded."""
    records = [Record() for _ in jobs]
    reports = sorted(printer.reports, key=lambda r: int(str(r["job"])))
    if len(reports) + len(waiting) > len(jobs):
        findings.append((EXTRA_CONNECTIONS, f"{len(reports) + len(waiting)} connections came for {len(jobs)} "
                                            "print(s)"))

    def record_of(report: Dict[str, object]) -> Record:
        quiet = report.get("quiet_ms")
        return Record(int(str(report["bytes"])), int(str(report.get("unread", 0))), str(report["ending"]),
                      None if quiet is None else int(str(quiet)), int(str(report["job"])))

    empty = []
    for report in reports:
        read = int(str(report["bytes"]))
        if read == 0:
            empty.append(report)
            continue
        owners = [i for i, job in enumerate(jobs) if read <= len(job) and _sha(job[:read]) == report["sha256"]]
        if not owners:
            findings.append((GARBLED, f"job {report['job']}: the printer read {read} bytes that begin no job of "
                                      "this case"))
            continue
        owner = owners[0]
        if records[owner].read > 0:
            findings.append((DOUBLED, f"print {owner + 1}: the printer read it in its jobs {records[owner].job} "
                                      f"and {report['job']}"))
            continue
        records[owner] = record_of(report)
    left: List[Record] = []
    for report in empty:
        place = reports.index(report)
        if len(reports) == len(jobs) and not records[place].ending:
            records[place] = record_of(report)
        else:
            left.append(record_of(report))
    # Never taken: the system holds them unordered.
    left += [Record(0, held, "never accepted") for held in waiting]
    # Connections that read nothing and have no place of their own (never
    # taken, or more of them than prints, which is a finding already): every
    # job of a case has the one size, so the ones whose system took the most
    # go to the prints that succeeded, the rest to those that failed.
    free = sorted((i for i, r in enumerate(records) if not r.ending), key=lambda i: outcomes[i].ok, reverse=True)
    for i, record in zip(free, sorted(left, key=lambda r: r.received() or 0, reverse=True)):
        records[i] = record
    return records


# --- the rules -------------------------------------------------------------


def _judge_print(case: Case, job: bytes, verdict: Verdict) -> None:
    outcome, record, found = verdict.outcome, verdict.record, verdict.findings
    size = len(job)
    read_all = record.read == size

    if outcome.ok:
        if read_all:
            return
        received = record.received()
        if received is None or received < size:
            found.append((LOST, f"print {verdict.print}: success, but the printer's system received "
                                f"{received if received is not None else 'an unknown number of'} of {size} bytes "
                                f"(read {record.read}, ending {record.ending or 'no connection'!r})"))
            return
        told = record.ending == "sender-reset" or not (
            record.ending in ("never accepted", "closed-both-ways") or case.half_close
            or (record.quiet_ms is not None and record.quiet_ms >= QUIET_ENOUGH_MS))
        if not told:
            verdict.judged_as = ACKNOWLEDGED_THEN_SILENT
            return
        found.append((FALSE_SUCCESS, f"print {verdict.print}: success, but the printer read {record.read} of {size} "
                                     f"bytes and ended ({record.ending!r}) {record.quiet_ms} ms after the last byte "
                                     "came, within the close wait"))
        return

    says_none = TOOK_NONE in outcome.description
    says_may = MAY_HAVE_PRINTED in outcome.description
    words = f"print {verdict.print}: {outcome.number} {outcome.description!r}"
    if says_none and says_may:
        found.append((NO_VERDICT, f"{words} says both verdicts"))
    elif says_none and record.read > 0:
        found.append((FALSE_TOOK_NONE, f"{words}, but the printer read {record.read} bytes of it"))
    elif not says_none and not says_may:
        found.append((MISSING_MAY_HAVE_PRINTED if record.read > 0 else NO_VERDICT,
                      f"{words} says neither verdict; the printer read {record.read} bytes of it"))

    if case.host not in hosts.WITH_FIGURES:
        return
    figures = outcome.figures
    if figures is None or not figures.complete():
        found.append((FIGURES, f"print {verdict.print}: the failed print has no figures ({figures})"))
        return
    assert figures.total is not None and figures.sent is not None and figures.acknowledged is not None
    wrong = []
    if figures.total != size:
        wrong.append(f"total {figures.total}, the job has {size} bytes")
    if not 0 <= figures.acknowledged <= figures.sent <= figures.total:
        wrong.append(f"acknowledged {figures.acknowledged}, sent {figures.sent}, total {figures.total} do not "
                     "add up")
    # The acknowledged figure is not held against what the printer counts
    # unread: bytes that come while the printer ends the job are
    # acknowledged by its system after it has counted them, then dropped.
    if (says_none or says_may) and figures.may_have_printed != says_may:
        wrong.append(f"may_have_printed is {figures.may_have_printed}, the words say otherwise")
    if not figures.may_have_printed and record.read > 0 and not says_none:
        found.append((FALSE_TOOK_NONE, f"print {verdict.print}: may_have_printed is false, but the printer read "
                                       f"{record.read} bytes of it"))
    if wrong:
        found.append((FIGURES, f"print {verdict.print}: " + "; ".join(wrong)))


def _judge_good_printer(jobs: Sequence[bytes], run: HostRun, good: VirtualPrinter) -> List[Tuple[str, str]]:
    found = []
    for place, row in enumerate(run.good_rows):
        if row.get("result") != "delivered":
            found.append((GOOD_PRINTER, f"print {place + 1}: the good printer's row is {row}"))
    reports = sorted(good.reports, key=lambda r: int(str(r["job"])))
    read = [(int(str(r["bytes"])), r["sha256"], r["ending"]) for r in reports]
    wanted = [(len(job), _sha(job), "sender-closed") for job in jobs[:len(run.good_rows)]]
    if read != wanted:
        found.append((GOOD_PRINTER, f"the good printer read {read}, not {wanted}"))
    return found


def judge(case: Case, jobs: Sequence[bytes], run: HostRun, printer: VirtualPrinter, waiting: List[int],
          good: Optional[VirtualPrinter]) -> Tuple[List[Verdict], List[Tuple[str, str]]]:
    findings: List[Tuple[str, str]] = []
    records = _records(jobs, run.outcomes, printer, waiting, findings)
    verdicts = [Verdict(i + 1, outcome, record) for i, (outcome, record) in enumerate(zip(run.outcomes, records))]
    for job, verdict in zip(jobs, verdicts):
        _judge_print(case, job, verdict)
        findings += verdict.findings
    if good is not None:
        findings += _judge_good_printer(jobs, run, good)
    return verdicts, findings


# --- running a case ----------------------------------------------------------


def run_case(case: Case) -> CaseResult:
    folder = hosts.scratch("zoo-case-")
    started = hosts.time.monotonic()
    run: Optional[HostRun] = None
    findings: List[Tuple[str, str]] = []
    verdicts: List[Verdict] = []
    try:
        jobs = [hosts.make_job(case.size, f"zoo {case.seed} {case.index} {i}", i) for i in range(case.prints)]
        files = []
        for i, job in enumerate(jobs):
            files.append(folder / f"job{i + 1}.prn")
            files[-1].write_bytes(job)
        (folder / "good").mkdir()
        printer = VirtualPrinter(case.faults(), folder, case.idle_timeout_s())
        good = VirtualPrinter((), folder / "good") if case.host == "fleet" else None
        waiting: List[int] = []
        try:
            run = hosts.run_host(case.host, jobs, files, printer.port, case.stall(), case.together,
                                 good.port if good else 0)
        except HostFault as fault:
            findings.append((HOST, str(fault)))
        finally:
            if case.cut == "no-accept":
                waiting = printer.waiting_connections()
            elif not printer.wait_until_idle(case.bound_s() + case.prints * case.idle_timeout_s() + 30):
                findings.append((HOST, "the printer was still busy with a connection long after the host ended"))
            printer.stop()
            if good:
                good.wait_until_idle(30)
                good.stop()
        if run is not None:
            if len(run.outcomes) != len(jobs):
                findings.append((HOST, f"the host told {len(run.outcomes)} of {len(jobs)} prints"))
            else:
                verdicts, found = judge(case, jobs, run, printer, waiting, good)
                findings += found
    finally:
        shutil.rmtree(folder)
    return CaseResult(case, verdicts, findings, hosts.time.monotonic() - started, run)


def explain(result: CaseResult, reproduce: str) -> str:
    """What a failing case did and how to run it again, for a person."""
    case = result.case
    lines = [f"zoo seed {case.seed!r}, case {case.index}: {case.describe()}"]
    for verdict in result.verdicts:
        o, r = verdict.outcome, verdict.record
        figures = ""
        if o.figures:
            f = o.figures
            figures = f" [total {f.total}, sent {f.sent}, acknowledged {f.acknowledged}, may {f.may_have_printed}]"
        learnt = f" after {o.learnt - result.run.started:.2f} s" if result.run else ""
        lines.append(f"  print {verdict.print}{learnt}: {o.number} {o.description!r}{figures}; printer read {r.read}, "
                     f"unread {r.unread}, ending {r.ending or 'no connection'!r}, quiet {r.quiet_ms} ms"
                     f"{'; judged ' + verdict.judged_as if verdict.judged_as else ''}")
    for kind, text in result.findings:
        lines.append(f"  {kind}: {text}")
    lines.append("  reproduce: " + reproduce)
    return "\n".join(lines)
