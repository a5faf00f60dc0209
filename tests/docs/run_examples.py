#!/usr/bin/env python3
"""Runs every example a document marks, as written, against virtual printers
on loopback, and checks what the printers decoded.

    run_examples.py --qvswitch P --qvprinter P --library P --header P
                    --python DIR DOCUMENT...

A DOCUMENT is Markdown (README.md) or a built manual page (roff). An example
is marked by a comment line just before its block, invisible to readers:

    Markdown:  <!-- example: KIND; CHECK; CHECK -->   then an indented block
    roff:      .\\" example: KIND; CHECK; CHECK        then .EX ... .EE

KIND is one of
    shell           lines for bash, run with `set -e`
    transcript      `$ command` lines, each followed by the output it must give
    c               a whole C program
    c-main          statements of a C program's main (a fragment)
    python          a Python program
    file NAME       a file that other examples of the document read
and `c`, `c-main` and `python` may add `as NAME`: the example is also the
file NAME for the document's other examples.

CHECKs say what must arrive (every printer's jobs and every file named by a
`file` check are decoded by qvprinter):
    text "T"        some job's text holds T (a Python string literal)
    command OC_X    some job holds that printer command
    event E         some job holds the event E (write, self-test, set, ...)
    setting "N=E"   some job leaves the stored setting N at entry E
    file NAME       NAME, in the example's folder, is a job (decoded too)
    jobs N          exactly N jobs arrived in all
    output "T"      standard output holds T
    exit N          the example ends with status N (default 0)
Without a check on jobs an example must deliver at least one job. Always:
no job may hold a byte the printer does not know, and every mark must name
a known kind and checks, and be followed by its block; a `file` example
must be read by another example. Anything else is a failure: a marked
example is either run and checked, or the test fails.

Every example runs in a new empty folder, with private XDG folders, the
build's programs first on PATH, `build`, `python` and `ansible` linking to
the build and the source as in a checkout, and
    - receipt.prn, a short receipt job, for examples that print a file;
    - a device map sending LPT1-LPT4 and COM1-COM16 to files in the folder;
    - CUPS_SERVER naming a private scheduler (or nothing that answers).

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
      is that same virtual printer, started by the test (with --json, so its
      reports can be read) instead of by the line.
    - A serial device /dev/ttyUSBn becomes a virtual printer's pseudo-terminal.
    - `spooler:NAME` becomes a raw queue NAME of a private scheduler that
      sends to a virtual printer (as root; skipped with the reason elsewhere,
      a failure when CI is set).
    The printed example (the text of each example after the rule) is shown
    with every failure.
"""
import argparse
import ast
import json
import os
import queue
import random
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

DEADLINE_S = 60
ARGS = None


class ExampleError(Exception):
    """A marked example that is wrong: its mark, its block, or its run."""


class Skip(Exception):
    """An example this machine cannot run, with the reason."""


# --- Reading the documents ------------------------------------------------

MARKDOWN_MARK = re.compile(r"^<!-- example: (.*?) -->\s*$")
ROFF_MARK = re.compile(r'^\.\\" example: (.*?)\s*$')
# The roff escapes an example may use, and what they print.
ROFF_ESCAPES = {r"\-": "-", r"\e": "\\", r"\(dq": '"', r"\(aq": "'", r"\(ga": "`", r"\&": "", r"\(ti": "~",
                r"\(ha": "^", r"\ ": " "}


class Example:
    def __init__(self, document, line, mark, text):
        self.document = document
        self.line = line
        self.mark = mark
        self.text = text
        parts = [p.strip() for p in mark.split(";")]
        head = parts[0].split()
        if not head:
            raise ExampleError("the mark names no kind")
        self.kind = head[0]
        self.name = None
        self.saved_as = None
        if self.kind == "file":
            if len(head) != 2:
                raise ExampleError("a file example is marked `file NAME`")
            self.name = head[1]
        elif self.kind in ("c", "c-main", "python") and len(head) == 3 and head[1] == "as":
            self.saved_as = head[2]
        elif self.kind not in ("shell", "transcript", "c", "c-main", "python") or len(head) != 1:
            raise ExampleError("unknown kind %r (shell, transcript, c, c-main, python, file NAME)" % parts[0])
        self.checks = [parse_check(p) for p in parts[1:] if p]
        if self.kind == "file" and self.checks:
            raise ExampleError("a file example has no checks: the examples that read it have")

    def where(self):
        return "%s:%d (%s)" % (os.path.basename(self.document), self.line, self.mark)


def parse_check(text):
    word, _, rest = text.partition(" ")
    rest = rest.strip()
    if word in ("text", "setting", "output"):
        try:
            value = ast.literal_eval(rest)
        except (ValueError, SyntaxError):
            value = None
        if not isinstance(value, str):
            raise ExampleError("%s takes a quoted text, not %r" % (word, rest))
        return word, value
    if word in ("jobs", "exit"):
        if not rest.isdigit():
            raise ExampleError("%s takes a number, not %r" % (word, rest))
        return word, int(rest)
    if word in ("command", "event", "file"):
        if not rest or " " in rest:
            raise ExampleError("%s takes one word, not %r" % (word, rest))
        return word, rest
    raise ExampleError("unknown check %r (text, command, event, setting, file, jobs, output, exit)" % text)


def roff_text(line, where):
    out = ""
    i = 0
    while i < len(line):
        if line[i] != "\\":
            out += line[i]
            i += 1
            continue
        for escape, printed in ROFF_ESCAPES.items():
            if line.startswith(escape, i):
                out += printed
                i += len(escape)
                break
        else:
            raise ExampleError("%s: roff escape %r in an example is not known here" % (where, line[i:i + 4]))
    return out


def read_examples(path):
    """(examples, errors) of one document."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    roff = not path.endswith(".md")
    examples, errors = [], []
    for number, line in enumerate(lines, 1):
        found = (ROFF_MARK if roff else MARKDOWN_MARK).match(line)
        if not found:
            continue
        where = "%s:%d" % (os.path.basename(path), number)
        try:
            text = roff_block(lines, number, where) if roff else markdown_block(lines, number, where)
            examples.append(Example(path, number, found.group(1), text))
        except ExampleError as error:
            errors.append("%s: %s" % (where, error))
    return examples, errors


def markdown_block(lines, number, where):
    """The indented block after the mark on line `number` (blank lines between allowed)."""
    i = number
    while i < len(lines) and not lines[i].strip():
        i += 1
    block = []
    while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
        block.append(lines[i][4:])
        i += 1
    while block and not block[-1].strip():
        block.pop()
    if not block:
        raise ExampleError("marked, but no indented example follows")
    return "\n".join(block) + "\n"


def roff_block(lines, number, where):
    if number >= len(lines) or lines[number].strip() != ".EX":
        raise ExampleError("marked, but the next line is not .EX")
    block = []
    for line in lines[number + 1:]:
        if line.strip() == ".EE":
            return "".join(roff_text(b, where) + "\n" for b in block)
        if line.startswith(".") and not line.startswith(".\\\""):
            raise ExampleError("a request %r inside the example" % line)
        block.append(line)
    raise ExampleError("marked, but its .EX has no .EE")


# --- Virtual printers -------------------------------------------------------

class VirtualPrinter:
    """qvprinter with JSON reports, on a loopback port or a pseudo-terminal."""

    def __init__(self, folder, name, env, tcp_port=None, pty=None):
        self.name = name
        self.reports = queue.Queue()
        self.messages = []
        self.listening = threading.Event()
        source = ["--tcp", "127.0.0.1:%d" % tcp_port] if tcp_port else ["--pty", pty, "--quiet-gap", "0.3"]
        self.process = subprocess.Popen(
            [ARGS.qvprinter, "--json", "--state", os.path.join(folder, "state-" + name)] + source,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
            text=True, encoding="utf-8")
        self._threads = [threading.Thread(target=self._read_reports, daemon=True),
                         threading.Thread(target=self._read_messages, daemon=True)]
        for t in self._threads:
            t.start()

    def _read_reports(self):
        for line in self.process.stdout:
            self.reports.put(json.loads(line))

    def _read_messages(self):
        for line in self.process.stderr:
            self.messages.append(line)
            if "listening on" in line:
                self.listening.set()

    def started(self):
        """True once it listens; False when it ended first (a port taken)."""
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end:
            if self.listening.wait(0.05):
                return True
            if self.process.poll() is not None:
                return False
        raise ExampleError("qvprinter %s did not start: %s" % (self.name, "".join(self.messages)))

    def stop(self):
        """Ends it as Ctrl-C does (a job being read is reported); its reports."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=DEADLINE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for t in self._threads:
            t.join(DEADLINE_S)
        reports = []
        while not self.reports.empty():
            reports.append(self.reports.get_nowait())
        return reports


def tcp_printer(folder, name, env):
    """A virtual printer on a free loopback port below 32768."""
    for _ in range(50):
        port = random.randrange(1024, 32768)
        if port == 9100:  # the number the rule replaces
            continue
        printer = VirtualPrinter(folder, name, env, tcp_port=port)
        if printer.started():
            printer.port = port
            return printer
        printer.stop()
    raise ExampleError("no free loopback port below 32768 for a virtual printer")


def decode_file(path, env):
    """qvprinter's report of a job held in a file."""
    run = subprocess.run([ARGS.qvprinter, "--json", "--file", path, "--state", path + ".state"],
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
BACKGROUND_QVPRINTER = re.compile(r"^\s*\S*qvprinter\b[^#\n]*&\s*(?:#.*)?$", re.M)


def is_loopback(host):
    return host.startswith("127.") or host in ("[::1]", "localhost")


class Printers:
    """The virtual printers of one example, made as the rule asks for them."""

    def __init__(self, folder, env):
        self.folder = folder
        self.env = env
        self.by_name = {}
        self.scheduler = None

    def tcp(self, name):
        if name not in self.by_name:
            self.by_name[name] = tcp_printer(self.folder, "p%d" % len(self.by_name), self.env)
        return self.by_name[name]

    def pty(self, device):
        if device not in self.by_name:
            path = os.path.join(self.folder, "devices", os.path.basename(device))
            printer = VirtualPrinter(self.folder, "p%d" % len(self.by_name), self.env, pty=path)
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
                # The virtual printer an example starts itself listens on 9100.
                if match.group(1) in (host, host + ":9100"):
                    return "tcp://127.0.0.1:%d" % self.tcp("the printer").port
                return match.group(0)
            if not printer_address(host):
                return match.group(0)  # not a printer's address: the check below refuses it
            return "tcp://127.0.0.1:%d" % self.tcp(match.group(1)).port
        text = TCP_URI.sub(uri, text)
        text = BARE_ADDRESS.sub(lambda m: m.group(0) if is_loopback(m.group(1)) or not printer_address(m.group(1))
                                else "127.0.0.1", text)
        if DEFAULT_PORT.search(text):
            text = DEFAULT_PORT.sub(str(self.tcp("the printer").port), text)
        text = SERIAL_DEVICE.sub(lambda m: self.pty(m.group(0)), text)
        text = SPOOLER.sub(lambda m: self.spooler(m.group(1)), text)
        # What the rule left must stay on this machine.
        for match in re.finditer(r"tcp://([^/\s\"'?]+)", text):
            if not re.match(r"(127\.\d+\.\d+\.\d+|\[::1\]|localhost)(:\d+)?$", match.group(1)):
                raise ExampleError("%s would leave this machine: the rule has no replacement for it" % match.group(0))
        return text

    def stop(self):
        """Every job that reached a virtual printer."""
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


# --- Running one example -----------------------------------------------------------

RECEIPT = b"\x1b@Receipt 0001\nCafe au lait      2.50\n\x1bd2"


def prepare_folder(folder, env):
    os.makedirs(os.path.join(folder, "devices"))
    for name in ("config", "data", "state", "runtime", "home"):
        path = os.path.join(folder, ".env", name)
        os.makedirs(path)
        os.chmod(path, stat.S_IRWXU)
    env.update({"XDG_CONFIG_HOME": os.path.join(folder, ".env", "config"),
                "XDG_DATA_HOME": os.path.join(folder, ".env", "data"),
                "XDG_STATE_HOME": os.path.join(folder, ".env", "state"),
                "XDG_RUNTIME_DIR": os.path.join(folder, ".env", "runtime"),
                "HOME": os.path.join(folder, ".env", "home"),
                "CUPS_SERVER": os.path.join(folder, ".env", "no-scheduler.sock")})
    os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "orvolink"))
    lines = ["LPT%d=%s/devices/lpt%d" % (n, folder, n) for n in range(1, 5)]
    lines += ["COM%d=%s/devices/com%d" % (n, folder, n) for n in range(1, 17)]
    with open(os.path.join(env["XDG_CONFIG_HOME"], "orvolink", "devices.conf"), "w") as f:
        f.write("\n".join(lines) + "\n")
    # The ports' devices exist, as devices do; what a job leaves in them is decoded.
    for n in range(1, 5):
        open(os.path.join(folder, "devices", "lpt%d" % n), "w").close()
    for n in range(1, 17):
        open(os.path.join(folder, "devices", "com%d" % n), "w").close()
    with open(os.path.join(folder, "receipt.prn"), "wb") as f:
        f.write(RECEIPT)
    # As in a checkout: build/... and python/.
    os.symlink(ARGS.build, os.path.join(folder, "build"))
    os.symlink(ARGS.python, os.path.join(folder, "python"))
    os.symlink(os.path.join(os.path.dirname(ARGS.python), "ansible"), os.path.join(folder, "ansible"))
    # Ansible's own folders are the example's; a collection is never looked
    # up on a server (the one named answers on loopback, if at all).
    env.update({"ANSIBLE_HOME": os.path.join(folder, ".env", "ansible"),
                "ANSIBLE_CONFIG": os.path.join(folder, ".env", "ansible.cfg"),
                "ANSIBLE_COLLECTIONS_PATH": os.path.join(folder, ".env", "collections"),
                "ANSIBLE_LOCAL_TEMP": os.path.join(folder, ".env", "ansible-tmp"),
                "ANSIBLE_GALAXY_SERVER": "http://127.0.0.1:9/",
                "ANSIBLE_NOCOLOR": "true"})
    open(env["ANSIBLE_CONFIG"], "w").close()
    include = os.path.join(folder, ".env", "include", "orvolink")
    os.makedirs(include)
    os.symlink(ARGS.header, os.path.join(include, "orvolink_c.h"))
    libdir = os.path.dirname(ARGS.library)
    pkgconfig = os.path.join(folder, ".env", "pkgconfig")
    os.makedirs(pkgconfig)
    with open(os.path.join(pkgconfig, "orvolink.pc"), "w") as f:
        f.write("Name: orvolink\nDescription: the build's library\nVersion: 0\n"
                "Cflags: -I%s\nLibs: -L%s -Wl,-rpath,%s -lorvolink\n"
                % (os.path.dirname(include), libdir, libdir))
    env["PKG_CONFIG_PATH"] = pkgconfig
    programs = os.path.join(folder, ".env", "bin")
    os.makedirs(programs)
    for program in (ARGS.qvswitch, ARGS.qvprinter):
        os.symlink(program, os.path.join(programs, os.path.basename(program)))
    env["PATH"] = programs + ":" + env["PATH"]
    env["ORVOLINK_LIBRARY"] = ARGS.library
    env["PYTHONPATH"] = ARGS.python
    env["PYTHONDONTWRITEBYTECODE"] = "1"


class Outcome:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def run(command, folder, env):
    """Runs `command` in its own process group; whatever it left running in
    the background is ended with it. Output goes to files, so a background
    program holding it open cannot keep the run waiting."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=err, start_new_session=True)
        try:
            process.wait(timeout=DEADLINE_S * 2)
        except subprocess.TimeoutExpired:
            raise ExampleError("%s did not end within %d s" % (command[0], DEADLINE_S * 2))
        finally:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        out.seek(0)
        err.seek(0)
        return Outcome(process.returncode, out.read(), err.read())


def compile_c(source, folder, env):
    with open(os.path.join(folder, "example.c"), "w") as f:
        f.write(source)
    cflags = ["-std=c11", "-pedantic", "-Wall", "-Wextra", "-Werror"]
    libdir = os.path.dirname(ARGS.library)
    built = run(["cc", *cflags, "-I" + os.path.join(folder, ".env", "include"), "example.c",
                 "-L" + libdir, "-Wl,-rpath," + libdir, "-lorvolink", "-o", "example"], folder, env)
    if built.returncode != 0:
        raise ExampleError("it does not compile with %s:\n%s" % (" ".join(cflags), built.stderr.decode()))
    return ["./example"]


C_MAIN = """#include <orvolink/orvolink_c.h>

#include <stdint.h>
#include <stdio.h>

int main(void)
{
%s    return 0;
}
"""


def run_example(example, files, folder):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "ORVOLINK_", "CUPS", "ANSIBLE_"))}
    prepare_folder(folder, env)
    printers = Printers(folder, env)
    shown = {}
    reports = None
    try:
        text = printers.substitute(example.text)
        if example.kind == "shell":
            # A virtual printer the example starts itself is the test's (see the rule).
            if BACKGROUND_QVPRINTER.search(text):
                port = printers.tcp("the printer").port
                text = BACKGROUND_QVPRINTER.sub("# (the test's virtual printer listens on 127.0.0.1:%d)" % port, text)
        for name, file_text in files.items():
            file_text = printers.substitute(file_text)
            shown[name] = file_text
            with open(os.path.join(folder, name), "w") as f:
                f.write(file_text)
        shown["(example)"] = text
        # A library built with the sanitizers needs their runtimes loaded
        # first in the hosts that are not (the interpreter, a C example).
        host_env = dict(env)
        if os.environ.get("ORVOLINK_EXAMPLE_PRELOAD"):
            host_env["LD_PRELOAD"] = os.environ["ORVOLINK_EXAMPLE_PRELOAD"]
            host_env["ASAN_OPTIONS"] = "detect_leaks=0"
        if example.kind == "shell":
            result = run(["bash", "-e", "-u", "-o", "pipefail", "-c", text], folder, host_env)
            outcomes = [result]
        elif example.kind == "transcript":
            outcomes = run_transcript(text, folder, host_env)
        elif example.kind == "python":
            with open(os.path.join(folder, "example.py"), "w") as f:
                f.write(text)
            outcomes = [run([sys.executable, "example.py"], folder, host_env)]
        else:
            source = text if example.kind == "c" else C_MAIN % "".join("    " + l + "\n" if l else "\n"
                                                                       for l in text.splitlines())
            shown["(example)"] = source
            outcomes = [run(compile_c(source, folder, env), folder, host_env)]
        reports = printers.stop()
        check(example, outcomes, reports, folder, env)
    except ExampleError as error:
        raise ExampleError("%s\n%s" % (error, "".join("--- %s as run:\n%s" % (n, t) for n, t in shown.items())))
    finally:
        if reports is None:
            try:
                printers.stop()
            except ExampleError:
                pass


def run_transcript(text, folder, env):
    """Each `$ command` with the lines after it as the output it must give."""
    steps = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
        else:
            raise ExampleError("a transcript starts with a `$ command` line")
    outcomes = []
    for command, expected in steps:
        result = run(["bash", "-e", "-c", command], folder, env)
        got = result.stdout.decode(errors="replace").splitlines()
        if got != expected:
            raise ExampleError("`%s` printed %r, the document shows %r" % (command, got, expected))
        outcomes.append(result)
    return outcomes


def job_text(report):
    return "".join(e.get("text", "") for e in report["events"] if e["event"] == "text")


def check(example, outcomes, reports, folder, env):
    checks = dict((k, v) for k, v in example.checks if k in ("exit", "jobs"))
    status = checks.get("exit", 0)
    output = b"".join(o.stdout for o in outcomes).decode(errors="replace")
    errors = b"".join(o.stderr for o in outcomes).decode(errors="replace")
    last = outcomes[-1].returncode if outcomes else 0
    if last != status:
        raise ExampleError("it ended with status %d, not %d:\n%s%s" % (last, status, output, errors))
    for name in sorted(os.listdir(os.path.join(folder, "devices"))):
        path = os.path.join(folder, "devices", name)
        if os.path.isfile(path) and os.path.getsize(path):
            reports += [dict(r, printer=name) for r in decode_file(path, env)]
    for kind, value in example.checks:
        if kind == "file":
            path = os.path.join(folder, value)
            if not os.path.isfile(path):
                raise ExampleError("it made no file %s:\n%s%s" % (value, output, errors))
            reports += [dict(r, printer=value) for r in decode_file(path, env)]
    for report in reports:
        if report["unknown"]:
            raise ExampleError("%s decoded bytes it does not know: %s" % (report["printer"], report["unknown"]))
    summary = "\n".join("  %s: %s" % (r["printer"], json.dumps(r["events"])) for r in reports) or "  (no job)"
    if "jobs" in checks:
        if len(reports) != checks["jobs"]:
            raise ExampleError("%d jobs arrived, not %d:\n%s\nOutput:\n%s%s"
                               % (len(reports), checks["jobs"], summary, output, errors))
    elif not reports and not any(k in ("text", "command", "event", "setting") for k, _ in example.checks):
        raise ExampleError("no job arrived at any printer, and the mark expects none by `jobs 0`:\n%s%s"
                           % (output, errors))
    for kind, value in example.checks:
        if kind == "text":
            ok = any(value in job_text(r) for r in reports)
        elif kind in ("command", "event"):
            ok = any(e["event"] == value for r in reports for e in r["events"])
        elif kind == "setting":
            name, _, entry = value.partition("=")
            ok = any(r["settings"].get(name) == entry for r in reports)
        elif kind == "output":
            ok = value in output
        else:
            continue
        if not ok:
            raise ExampleError("%s %r: not so. Output:\n%s%s\nJobs:\n%s" % (kind, value, output, errors, summary))


# --- The documents ---------------------------------------------------------------

def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for option in ("qvswitch", "qvprinter", "library", "header", "python", "build"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("documents", nargs="+")
    ARGS = parser.parse_args()
    failures, passed, skipped = [], 0, []
    for document in ARGS.documents:
        try:
            examples, errors = read_examples(document)
        except (OSError, UnicodeDecodeError) as error:
            failures.append("%s: cannot be read: %s" % (document, error))
            continue
        failures += errors
        if not examples and not errors:
            failures.append("%s: no marked example" % document)
        files = {e.name: e.text for e in examples if e.kind == "file"}
        files.update({e.saved_as: e.text for e in examples if e.saved_as})
        for example in examples:
            if example.kind == "file":
                users = [e for e in examples if e is not example and example.name in e.text]
                if not users:
                    failures.append("%s: marked as a file, but no example of the document reads %s"
                                    % (example.where(), example.name))
                continue
            folder = tempfile.mkdtemp(prefix="orvolink-example-")
            try:
                readable = {n: t for n, t in files.items() if n != example.saved_as}
                run_example(example, readable, folder)
                passed += 1
                print("ran %s" % example.where())
            except Skip as reason:
                if os.environ.get("CI"):
                    failures.append("%s: must run on CI, but %s" % (example.where(), reason))
                else:
                    skipped.append("%s: skipped: %s" % (example.where(), reason))
            except ExampleError as error:
                failures.append("%s: %s" % (example.where(), error))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    for line in skipped:
        print(line)
    for line in failures:
        print("FAILED " + line)
    print("%d examples ran as written, %d skipped, %d failed" % (passed, len(skipped), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
