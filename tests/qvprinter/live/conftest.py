"""A virtual printer with its live page, as a process on loopback ports, for
the page's tests: its reports, its messages and the page's address."""
import os
import re
import signal
import socket
import subprocess
import sys
import time
import urllib.request

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "support"))
from qvprinterprocess import QvprinterProcess  # noqa: E402  (the tree's one virtual printer process)

QVPRINTER = os.environ["QVPRINTER"]
QVSWITCH = os.environ["QVSWITCH"]
DEADLINE_S = 30
# A stopped printer ends within a second; one built with the sanitizers may
# first write a report, symbolised, on a busy machine. Killing it sooner would
# cut that report off and hide the finding.
EXIT_DEADLINE_S = 180


def private_environment(folder):
    """The test's own XDG folders, so that nothing of the user's is touched."""
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        path = os.path.join(folder, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


class LivePrinter(QvprinterProcess):
    """qvprinter --json --tcp 127.0.0.1:0 --http 127.0.0.1:0 and any options."""

    def __init__(self, folder, *options, source=("--tcp", "127.0.0.1:0")):
        self.folder = str(folder)
        self.env = private_environment(self.folder)
        super().__init__(QVPRINTER, [*source, "--http", "127.0.0.1:0", *options],
                         os.path.join(self.folder, "switches"), env=self.env, errors="replace")
        try:
            started = self.started(DEADLINE_S)
        except TimeoutError:
            started = False
        if not started:
            self.stop()
            raise AssertionError("qvprinter did not start: " + "".join(self.messages))
        text = "".join(self.messages)
        self.url = re.search(r"page at (http://[^ \n]+)", text).group(1)
        self.http_port = int(re.search(r":(\d+)/$", self.url).group(1))
        port = re.search(r"listening on tcp 127\.0\.0\.1:(\d+)", text)
        self.port = int(port.group(1)) if port else None
        self.token = re.search(r'name="qvprinter-token" content="([0-9a-f]+)"', self.get("/")).group(1)

    def heard(self, line):
        # A printer of a file alone has read it all and listens no more:
        # its page is what stays.
        if "the page stays at" in line:
            self.listening.set()

    def get(self, path):
        with urllib.request.urlopen(self.url.rstrip("/") + path, timeout=DEADLINE_S) as answer:
            return answer.read().decode("utf-8")

    def report(self):
        """The next job's report, waited for."""
        report = self.take(DEADLINE_S)
        if report is None:
            raise AssertionError("no report within %d s: %s" % (DEADLINE_S, "".join(self.messages)))
        return report

    def send(self, data):
        """One job over raw TCP, as a plain client sends it: connect, send,
        end our side, and wait for the printer's close."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=DEADLINE_S) as s:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
            while s.recv(4096):
                pass

    def qvswitch(self, *arguments):
        return subprocess.run([QVSWITCH, *arguments], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              env=self.env, timeout=DEADLINE_S)

    def stop(self, how=signal.SIGINT):
        """Stops it as Ctrl-C (or `how`) does and waits for its end; its exit status."""
        return super().stop(EXIT_DEADLINE_S, how)


@pytest.fixture
def printer(tmp_path):
    live = LivePrinter(tmp_path)
    yield live
    assert live.stop() == 0, "".join(live.messages)


def wait_for(what, check, deadline_s=DEADLINE_S):
    """Waits for `check()` to give something true; fails with `what` at the deadline."""
    end = time.monotonic() + deadline_s
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("not seen within %d s: %s" % (deadline_s, what))
        time.sleep(0.01)


RECEIPT = b"\x1b@Receipt 0001\nCafe au lait      2.50\nTotal             2.50\n\x1bd2"
