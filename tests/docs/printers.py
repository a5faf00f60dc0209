"""Virtual printers for the examples, and the rule that points an example at
them.

THE ONE SUBSTITUTION RULE (the only change made to an example's text):
    Printers named by the documents stand for real ones. Before an example
    runs, each is replaced by a virtual printer on loopback that the test
    starts on a free port between 1024 and 32767 (the control's TCPPort is
    16-bit), so nothing ever leaves this machine and no name is resolved:
    - `tcp://HOST[:PORT]`: one virtual printer per distinct HOST[:PORT];
      the whole becomes `tcp://127.0.0.1:P`.
      A loopback `tcp://127.0.0.1[:9100]` is "the" virtual printer below.
    - Elsewhere, a printer address (an IPv4 address outside 127.0.0.0/8, a
      bracketed IPv6 address, a name ending in .local) becomes 127.0.0.1,
      and the port number 9100 becomes the port of "the" virtual printer.
    - A shell line that starts qvprinter in the background (`qvprinter ... &`)
      gives way to that same virtual printer: the test starts it with the
      line's own options but its own port, state file and JSON reports (so
      that they can be read), and its live page (`--http`) on a free
      loopback port; the line becomes a comment. When the line's
      --tcp is a loopback range of ports FIRST-LAST (a shop of printers), the
      test's printer serves a free range as long, and each
      `tcp://127.0.0.1:PORT` of that range becomes the port in the same place
      of the test's.
    - A serial device /dev/ttyUSBn becomes a virtual printer's pseudo-terminal.
    - `spooler:NAME` becomes a raw queue NAME of a private scheduler that
      sends to a virtual printer (as root; skipped with the reason elsewhere,
      a failure when CI is set).
    A `tcp://` host that is neither loopback nor a printer's address stops
    the example before it runs.
"""
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from failures import DEADLINE_S, ExampleError, Skip

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from qvprinterprocess import QvprinterProcess  # noqa: E402  (the tree's one virtual printer process)


# --- Virtual printers -------------------------------------------------------

class VirtualPrinter(QvprinterProcess):
    """qvprinter with JSON reports, on a loopback port or a pseudo-terminal."""

    def __init__(self, qvprinter, folder, name, env, tcp_port=None, pty=None, options=(), ports=1):
        self.name = name
        if tcp_port and ports > 1:
            source = ["--tcp", "127.0.0.1:%d-%d" % (tcp_port, tcp_port + ports - 1)]
        elif tcp_port:
            source = ["--tcp", "127.0.0.1:%d" % tcp_port]
        else:
            source = ["--pty", pty, "--quiet-gap", "0.3"]
        super().__init__(qvprinter, source + list(options), os.path.join(folder, "state-" + name), env)

    def started(self):
        """True once it listens; False when it ended first (a port taken)."""
        try:
            return super().started(DEADLINE_S)
        except TimeoutError:
            raise ExampleError("qvprinter %s did not start: %s" % (self.name, "".join(self.messages))) from None

    def stop(self):
        """Ends it as Ctrl-C does (a job being read is reported); its reports."""
        # Longer than a stop takes: one built with the sanitizers may be
        # writing a report, which a kill would cut off.
        super().stop(DEADLINE_S * 6)
        return self.untaken()


def tcp_printer(qvprinter, folder, name, env, options=(), ports=1):
    """A virtual printer on a free loopback port below 32768, or on a free
    range of `ports` ports there, one printer a port."""
    for _ in range(50):
        port = random.randrange(1024, 32768 - ports + 1)
        if port <= 9100 < port + ports:  # the number the rule replaces
            continue
        printer = VirtualPrinter(qvprinter, folder, name, env, tcp_port=port, options=options, ports=ports)
        if printer.started():
            printer.port = port
            return printer
        printer.stop()
    raise ExampleError("no free loopback port below 32768 for a virtual printer")


def decode_file(qvprinter, path, env):
    """qvprinter's report of a job held in a file."""
    run = subprocess.run([qvprinter, "--json", "--file", path, "--state", path + ".state"],
                         stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=DEADLINE_S,
                         text=True, encoding="utf-8")
    if run.returncode != 0:
        raise ExampleError("qvprinter --file %s failed (%d): %s" % (path, run.returncode, run.stderr))
    return [json.loads(line) for line in run.stdout.splitlines()]


class PrivateScheduler:
    """cupsd with its state in a folder, raw queues to virtual printers."""

    def __init__(self, folder, env):
        if os.geteuid() != 0:
            raise Skip("a private print scheduler needs the root user")
        for program in ("cupsd", "lpadmin", "lpstat"):
            if not shutil.which(program, path=env["PATH"] + ":/usr/sbin:/sbin"):
                raise Skip("%s is not installed (tools/setup.sh installs it)" % program)
        # Its own folder, outside the example's: the scheduler's programs run
        # as user lp and read the spool through it.
        self.root = tempfile.mkdtemp(prefix="orvolink-example-cups-")
        os.chmod(self.root, 0o755)
        for sub in ("etc", "spool/tmp", "cache", "run", "log"):
            os.makedirs(os.path.join(self.root, sub))
        self.socket = os.path.join(self.root, "run", "cups.sock")
        with open(os.path.join(self.root, "cupsd.conf"), "w") as f:
            f.write("LogLevel warn\nListen %s\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                    "ErrorPolicy abort-job\n<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n" % self.socket)
        with open(os.path.join(self.root, "cups-files.conf"), "w") as f:
            f.write("ServerRoot {0}/etc\nRequestRoot {0}/spool\nTempDir {0}/spool/tmp\nCacheDir {0}/cache\n"
                    "StateDir {0}/run\nAccessLog {0}/log/access_log\nErrorLog {0}/log/error_log\n"
                    "PageLog {0}/log/page_log\nPrintcap {0}/run/printcap\nUser lp\nGroup lp\n"
                    "SystemGroup root\n".format(self.root))
        self.env = dict(env, CUPS_SERVER=self.socket)
        cupsd = shutil.which("cupsd", path=env["PATH"] + ":/usr/sbin:/sbin")
        self.process = subprocess.Popen([cupsd, "-f", "-c", os.path.join(self.root, "cupsd.conf"),
                                         "-s", os.path.join(self.root, "cups-files.conf")],
                                        stdin=subprocess.DEVNULL, env=self.env)
        end = time.monotonic() + DEADLINE_S
        while True:
            if self.process.poll() is not None:
                raise ExampleError("cupsd ended at start; see %s/log/error_log" % self.root)
            if subprocess.run(["lpstat", "-r"], env=self.env, capture_output=True).returncode == 0:
                break
            if time.monotonic() > end:
                raise ExampleError("the private cupsd did not answer within %d s" % DEADLINE_S)
            time.sleep(0.02)  # polled with a deadline: the scheduler has no readiness signal

    def add_raw_queue(self, name, port):
        lpadmin = shutil.which("lpadmin", path=self.env["PATH"] + ":/usr/sbin:/sbin")
        run = subprocess.run([lpadmin, "-p", name, "-E", "-v", "socket://127.0.0.1:%d" % port],
                             env=self.env, capture_output=True, text=True, timeout=DEADLINE_S)
        if run.returncode != 0:
            raise ExampleError("lpadmin -p %s failed: %s" % (name, run.stdout + run.stderr))

    def wait_idle(self):
        """Until the scheduler holds no job that has not gone to its printer."""
        end = time.monotonic() + DEADLINE_S
        while subprocess.run(["lpstat", "-o"], env=self.env, capture_output=True, text=True).stdout.strip():
            if time.monotonic() > end:
                raise ExampleError("the private scheduler still holds jobs after %d s" % DEADLINE_S)
            time.sleep(0.02)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=DEADLINE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


# --- The substitution rule -----------------------------------------------------

ADDRESS = r"(?:\d{1,3}(?:\.\d{1,3}){3}|\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.local)"
TCP_URI = re.compile(r"tcp://(" + ADDRESS + r"(?::\d+)?)")
BARE_ADDRESS = re.compile(r"(?<![\w.:/\[])(" + ADDRESS + r")(?![\w.\]])")
DEFAULT_PORT = re.compile(r"(?<![\w.])9100(?![\w.])")
SERIAL_DEVICE = re.compile(r"/dev/ttyUSB\d+")
SPOOLER = re.compile(r"spooler:([A-Za-z0-9_.-]+)")
OWN_RANGE = re.compile(r"^(?:(?:127\.\d+\.\d+\.\d+|localhost|\[::1\]):)?(\d+)-(\d+)$")
BACKGROUND_QVPRINTER = re.compile(r"^\s*\S*qvprinter\b[^#\n]*&\s*(?:#.*)?$", re.M)


# The virtual printer of an example that names only one, or starts its own.
THE_PRINTER = "the printer"


def is_loopback(host):
    return host.startswith("127.") or host in ("[::1]", "localhost")


class Printers:
    """The virtual printers of one example, made as the rule asks for them."""

    def __init__(self, qvprinter, folder, env):
        self.qvprinter = qvprinter
        self.folder = folder
        self.env = env
        self.by_name = {}
        self.scheduler = None
        # The options of the qvprinter an example starts itself (a faulty one, say).
        self.own_options = ()
        # The loopback range of ports of a shop an example starts itself:
        # (first, last), or None.
        self.own_range = None
        self.stopped = False

    def tcp(self, name):
        if name not in self.by_name:
            options = self.own_options if name == THE_PRINTER else ()
            ports = self.own_range[1] - self.own_range[0] + 1 if name == THE_PRINTER and self.own_range else 1
            self.by_name[name] = tcp_printer(self.qvprinter, self.folder, "p%d" % len(self.by_name), self.env,
                                             options, ports)
        return self.by_name[name]

    def start_own(self, text):
        """Takes the options of the qvprinter a shell example starts in the
        background, so that "the" virtual printer is started with them: the
        test picks the port, the state file and the reports' form."""
        line = BACKGROUND_QVPRINTER.search(text)
        if not line:
            return
        words = shlex.split(line.group(0), comments=True)
        if words and words[-1] == "&":
            words.pop()
        options, skip = [], None
        for word in words[1:]:
            if skip:
                if skip == "--tcp":
                    self.take_range(word)
                skip = None
            elif word in ("--tcp", "--state"):
                skip = word
            elif word == "--http":
                # The page goes on a free port too.
                skip = word
                options += ["--http", "127.0.0.1:0"]
            elif word.startswith("--http="):
                options += ["--http", "127.0.0.1:0"]
            elif word.startswith("--tcp="):
                self.take_range(word[len("--tcp="):])
            elif word != "--json" and not word.startswith("--state="):
                options.append(word)
        self.own_options = tuple(options)

    def take_range(self, value):
        range_ = OWN_RANGE.match(value)
        if not range_:
            return
        if self.own_range:
            raise ExampleError("the example starts a shop of more than one range: the rule has one for it")
        first, last = int(range_.group(1)), int(range_.group(2))
        if not 1 <= first <= last <= 65535:
            raise ExampleError("--tcp %s holds no port" % value)
        self.own_range = (first, last)

    def pty(self, device):
        if device not in self.by_name:
            path = os.path.join(self.folder, "devices", os.path.basename(device))
            printer = VirtualPrinter(self.qvprinter, self.folder, "p%d" % len(self.by_name), self.env, pty=path)
            if not printer.started():
                raise ExampleError("qvprinter --pty %s did not start: %s" % (path, "".join(printer.messages)))
            printer.path = path
            self.by_name[device] = printer
        return self.by_name[device].path

    def spooler(self, queue_name):
        if self.scheduler is None:
            self.scheduler = PrivateScheduler(self.folder, self.env)
            self.env["CUPS_SERVER"] = self.scheduler.socket
        key = "spooler:" + queue_name
        if key not in self.by_name:
            self.scheduler.add_raw_queue(queue_name, self.tcp(key).port)
        return "spooler:" + queue_name

    def substitute(self, text):
        """The example's text with its printers replaced by virtual ones."""
        def uri(match):
            host = re.sub(r":\d+$", "", match.group(1)) if not match.group(1).startswith("[") \
                else match.group(1)[:match.group(1).index("]") + 1]
            if is_loopback(host):
                # The virtual printer an example starts itself listens on 9100,
                # or on the ports of its range.
                port = re.search(r":(\d+)$", match.group(1))
                if self.own_range and port and self.own_range[0] <= int(port.group(1)) <= self.own_range[1]:
                    return "tcp://127.0.0.1:%d" % (self.tcp(THE_PRINTER).port + int(port.group(1))
                                                   - self.own_range[0])
                if match.group(1) in (host, host + ":9100"):
                    return "tcp://127.0.0.1:%d" % self.tcp(THE_PRINTER).port
                return match.group(0)
            if not printer_address(host):
                return match.group(0)  # not a printer's address: the check below refuses it
            return "tcp://127.0.0.1:%d" % self.tcp(match.group(1)).port
        text = TCP_URI.sub(uri, text)
        text = BARE_ADDRESS.sub(lambda m: m.group(0) if is_loopback(m.group(1)) or not printer_address(m.group(1))
                                else "127.0.0.1", text)
        if DEFAULT_PORT.search(text):
            text = DEFAULT_PORT.sub(str(self.tcp(THE_PRINTER).port), text)
        text = SERIAL_DEVICE.sub(lambda m: self.pty(m.group(0)), text)
        text = SPOOLER.sub(lambda m: self.spooler(m.group(1)), text)
        # What the rule left must stay on this machine.
        for match in re.finditer(r"tcp://([^/\s\"'?]+)", text):
            if not re.match(r"(127\.\d+\.\d+\.\d+|\[::1\]|localhost)(:\d+)?$", match.group(1)):
                raise ExampleError("%s would leave this machine: the rule has no replacement for it" % match.group(0))
        return text

    def wait_for(self, jobs):
        """Until the virtual printers have reported `jobs` jobs in all, or
        the deadline: a job handed over need not be reported yet (a spooler
        finishes before its printer has read; a line may still hold bytes)."""
        end = time.monotonic() + DEADLINE_S
        while sum(p.count() for p in self.by_name.values()) < jobs and time.monotonic() < end:
            if all(p.process.poll() is not None for p in self.by_name.values()):
                return
            time.sleep(0.02)  # polled with a deadline: the reports come from other threads

    def stop(self):
        """Every job that reached a virtual printer; nothing once stopped."""
        if self.stopped:
            return []
        self.stopped = True
        if self.scheduler is not None:
            self.scheduler.wait_idle()
        reports = []
        for name, printer in self.by_name.items():
            for report in printer.stop():
                report["printer"] = name
                reports.append(report)
        if self.scheduler is not None:
            self.scheduler.stop()
        return reports


def printer_address(text):
    """True for what names a printer: an IPv4 address (not a version
    number, not loopback, not 0.0.0.0), an IPv6 address, a .local name."""
    if text.startswith("["):
        return text != "[::1]"
    if text.endswith(".local"):
        return True
    octets = [int(o) for o in text.split(".")]
    return all(o < 256 for o in octets) and octets[0] not in (0, 127)
