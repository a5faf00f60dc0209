"""A virtual printer with its live page, as a process on loopback ports, for
the page's tests: its reports, its messages and the page's address."""
import json
import os
import queue
import re
import signal
import socket
import subprocess
import threading
import time
import urllib.request

import pytest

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


class LivePrinter:
    """qvprinter --json --tcp 127.0.0.1:0 --http 127.0.0.1:0 and any options."""

    def __init__(self, folder, *options, source=("--tcp", "127.0.0.1:0")):
        self.folder = str(folder)
        self.env = private_environment(self.folder)
        self.reports = queue.Queue()
        self.messages = []
        self._started = threading.Event()
        self.process = subprocess.Popen(
            [QVPRINTER, "--json", "--state", os.path.join(self.folder, "switches"), *source,
             "--http", "127.0.0.1:0", *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
            text=True, encoding="utf-8", errors="replace")
        self._threads = [threading.Thread(target=self._read_reports, daemon=True),
                         threading.Thread(target=self._read_messages, daemon=True)]
        for thread in self._threads:
            thread.start()
        if not self._started.wait(DEADLINE_S):
            self.stop()
            raise AssertionError("qvprinter did not start: " + "".join(self.messages))
        text = "".join(self.messages)
        self.url = re.search(r"page at (http://[^ \n]+)", text).group(1)
        self.http_port = int(re.search(r":(\d+)/$", self.url).group(1))
        port = re.search(r"listening on tcp 127\.0\.0\.1:(\d+)", text)
        self.port = int(port.group(1)) if port else None
        self.token = re.search(r'name="qvprinter-token" content="([0-9a-f]+)"', self.get("/")).group(1)

    def _read_reports(self):
        for line in self.process.stdout:
            self.reports.put(json.loads(line))

    def _read_messages(self):
        for line in self.process.stderr:
            self.messages.append(line)
            if "listening on" in line or "the page stays at" in line:
                self._started.set()
        self._started.set()

    def get(self, path):
        with urllib.request.urlopen(self.url.rstrip("/") + path, timeout=DEADLINE_S) as answer:
            return answer.read().decode("utf-8")

    def report(self):
        """The next job's report, waited for."""
        return self.reports.get(timeout=DEADLINE_S)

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
        if self.process.poll() is None:
            self.process.send_signal(how)
        try:
            self.process.wait(timeout=EXIT_DEADLINE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            self.messages.append("(killed: still running %d s after it was stopped)\n" % EXIT_DEADLINE_S)
        for thread in self._threads:
            thread.join(DEADLINE_S)
        return self.process.returncode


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
