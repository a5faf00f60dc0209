"""One virtual printer process, for every test and benchmark that starts
qvprinter: the Python package's tests, the documents' examples, the delivery
matrix, the soak benchmark and the live page's tests.

A QvprinterProcess runs qvprinter with JSON reports and its own state file,
and reads its reports and its messages as they come, on threads of its own:
`reports` holds every report in order, `messages` every line of standard
error, `ports` the TCP ports it said it listens on. A subclass may keep less
of a report (`keep`) or read more from a message (`heard`).
"""
from __future__ import annotations

import json
import re
import signal
import subprocess
import threading
import time
from typing import Dict, List, Mapping, Optional, Sequence

Report = Dict[str, object]

_LISTENING_TCP = re.compile(r"listening on tcp \S+:(\d+)$")


class QvprinterProcess:
    def __init__(self, qvprinter: str, args: Sequence[str], state: str,
                 env: Optional[Mapping[str, str]] = None, errors: str = "strict") -> None:
        self.reports: List[Report] = []
        self.messages: List[str] = []
        self.ports: List[int] = []
        self.listening = threading.Event()
        self._taken = 0
        self._changed = threading.Condition()
        self.process = subprocess.Popen(
            [qvprinter, "--json", "--state", state] + list(args),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=dict(env) if env is not None else None, text=True, encoding="utf-8",
            errors=errors)
        self._threads = [threading.Thread(target=self._read_reports, daemon=True),
                         threading.Thread(target=self._read_messages, daemon=True)]
        for t in self._threads:
            t.start()

    # What a subclass keeps of each report (None: nothing) and reads from
    # each message.
    def keep(self, report: Report) -> Optional[Report]:
        return report

    def heard(self, line: str) -> None:
        pass

    def _read_reports(self) -> None:
        assert self.process.stdout
        for line in self.process.stdout:
            report = self.keep(json.loads(line))
            if report is not None:
                with self._changed:
                    self.reports.append(report)
                    self._changed.notify_all()

    def _read_messages(self) -> None:
        assert self.process.stderr
        for line in self.process.stderr:
            line = line.rstrip("\n")
            self.messages.append(line + "\n")
            tcp = _LISTENING_TCP.search(line)
            if tcp:
                self.ports.append(int(tcp.group(1)))
            self.heard(line)
            if "listening on" in line:
                self.listening.set()

    def started(self, deadline_s: float) -> bool:
        """True once it listens, False when it ended first (a port taken);
        TimeoutError when neither happened within the deadline."""
        end = time.monotonic() + deadline_s
        while time.monotonic() < end:
            if self.listening.wait(0.05):
                return True
            if self.process.poll() is not None:
                return self.listening.is_set()
        raise TimeoutError("qvprinter did not start: %s" % "".join(self.messages))

    def count(self) -> int:
        """How many reports have come."""
        with self._changed:
            return len(self.reports)

    def take(self, timeout_s: float) -> Optional[Report]:
        """The next report not taken yet, waiting for it; None at the deadline."""
        with self._changed:
            if not self._changed.wait_for(lambda: len(self.reports) > self._taken, timeout_s):
                return None
            self._taken += 1
            return self.reports[self._taken - 1]

    def untaken(self) -> List[Report]:
        """The reports not taken yet, which are then taken."""
        with self._changed:
            left = self.reports[self._taken:]
            self._taken = len(self.reports)
            return left

    def stop(self, deadline_s: float, how: int = signal.SIGINT) -> int:
        """Ends it as Ctrl-C (or the signal `how`) does (a job being read is
        reported), or kills it at the deadline, and waits until its last
        report has been read; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(how)
        try:
            self.process.wait(timeout=deadline_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            self.messages.append("(killed: still running %d s after it was stopped)\n" % deadline_s)
        for t in self._threads:
            t.join(deadline_s)
        return self.process.returncode
