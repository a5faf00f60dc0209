#!/usr/bin/env python3
"""A foreign host of OrvoLink: Python through ctypes, with the Python
package's declarations of the C interface and none of its calls.

Loads the library file by path, creates the control by its programmatic
identifier and calls it late-bound by member number, as any host with a
foreign function interface does.

    host_test.py LIBRARY
"""
import ctypes
import os
import random
import socket
import stat
import struct
import sys
import tempfile
import threading
import time
import tty
import unittest

# The C interface's declarations are the Python package's, from the tree's
# python/ folder. Importing the package loads the library ORVOLINK_LIBRARY
# names: the one under test, as every caller of this script names it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "python"))
if __name__ == "__main__" and len(sys.argv) > 1:
    os.environ["ORVOLINK_LIBRARY"] = sys.argv[1]
from orvolink import _library  # noqa: E402

LIBRARY = None

METHOD, GET, LET = 1, 2, 4
EMPTY, INTEGER, LONG, TEXT, BOOLEAN = 0, 2, 3, 8, 11
TRUE, FALSE = -1, 0

# Member numbers of the interface, written out from what hosts compile against.
INITIALISE_PRINT_JOB = 0x6003006E
OUTPUT = 0x6003006F
PRINT = 0x60030070
PRINT_TEST_PAGE = 0x60030071
COMMAND = 0x60030072
SAVE_SETTINGS = 0x6003007A
LOAD_SETTINGS = 0x6003007B
PROTOCOL = 0x68030065
SHOW_DIRECT_PARALLEL = 0x68030064
SHOW_DIRECT_SERIAL = 0x68030063
SHOW_SPOOLER = 0x68030062
SHOW_TCPIP = 0x68030061
PRINTER_IP = 0x68030060
PARALLEL_PORT_NUM = 0x6803005F
BAUD_RATE = 0x6803005E
SERIAL_PORT_NUM = 0x6803005D
DATA_BITS = 0x6803005C
PARITY = 0x6803005B
TCP_PORT = 0x6803005A
SHOW_FILE_OUTPUT = 0x6803007D
OUTPUT_FILE = 0x6803007C
SPOOL_PRINTER = 0x6803007E
VISUAL_APPEARANCE = 0x6803007F


# The C interface's types and declarations are the Python package's (one
# set for every Python host); its calls here go straight to the library.
OrvoFigures = _library.OrvoFigures
# Arguments and results alike, their texts pointed at by address.
OrvoValue = _library.OrvoResult
MESSAGE_HANDLER = _library.MESSAGE_HANDLER


def empty():
    return OrvoValue(EMPTY, 0, None, 0)


def integer(v):
    return OrvoValue(INTEGER, v, None, 0)


def long(v):
    return OrvoValue(LONG, v, None, 0)


def boolean(v):
    return OrvoValue(BOOLEAN, TRUE if v else FALSE, None, 0)


class Text:
    """A text argument; keeps its buffer alive for the call."""

    def __init__(self, data: bytes):
        self.buffer = ctypes.create_string_buffer(data, len(data))
        self.value = OrvoValue(TEXT, 0, ctypes.cast(self.buffer, ctypes.c_void_p), len(data))


def load(path):
    lib = ctypes.CDLL(path)
    _library.declare(lib)
    # The package calls orvo_invoke undeclared, for speed; here each call's
    # arguments are checked against its prototype.
    lib.orvo_invoke.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                                ctypes.POINTER(OrvoValue), ctypes.c_int32, ctypes.POINTER(OrvoValue)]
    return lib


class StandardErrorCapture:
    """What the process writes to its standard error, at descriptor level,
    while the block runs."""

    def __enter__(self):
        sys.stderr.flush()
        self.file = tempfile.TemporaryFile()
        self.saved = os.dup(2)
        os.dup2(self.file.fileno(), 2)
        return self

    def __exit__(self, *exc):
        os.dup2(self.saved, 2)
        os.close(self.saved)
        self.file.seek(0)
        self.text = self.file.read()
        self.file.close()
        return False


def refused_port():
    """A loopback port below 32768 that nothing listens on."""
    for attempt in range(200):
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            port = random.randrange(20000, 32767)
            probe.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            probe.close()
    raise RuntimeError("no free port below 32768")


class Control:
    def __init__(self, lib):
        self.lib = lib
        self.handle = lib.orvo_create(b"OrvoLink.OrvoComm")
        if not self.handle:
            raise RuntimeError("orvo_create gave no instance")

    def release(self):
        self.lib.orvo_release(self.handle)
        self.handle = None

    def invoke(self, member, kind, *args):
        values = []
        for a in args:
            values.append(a.value if isinstance(a, Text) else a)
        array = (OrvoValue * max(1, len(values)))(*values)
        result = OrvoValue(99, 99, None, 99)
        status = self.lib.orvo_invoke(self.handle, member, kind, array, len(values), ctypes.byref(result))
        return status, result

    def description(self):
        return self.lib.orvo_error_description(self.handle).decode("utf-8")

    def get(self, member):
        status, result = self.invoke(member, GET)
        if status != 0:
            raise AssertionError("get 0x%08X failed with %d: %s" % (member, status, self.description()))
        if result.type == TEXT:
            return TEXT, ctypes.string_at(result.text, result.length)
        return result.type, result.integer

    def let(self, member, value):
        return self.invoke(member, LET, value)[0]


class HostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = load(LIBRARY)

    def setUp(self):
        self.c = Control(self.lib)
        self.addCleanup(self.c.release)
        self.folder = tempfile.mkdtemp(dir=os.environ["XDG_STATE_HOME"])

    def test_only_its_programmatic_identifier_creates_the_control(self):
        for progid in (b"OrvoLink.OrvoCom", b"orvolink.orvocomm", b"", b"OrvoLink.OrvoComm "):
            with self.subTest(progid=progid):
                self.assertIsNone(self.lib.orvo_create(progid))
        self.assertIsNone(self.lib.orvo_create(None))

    def test_every_property_has_its_default_by_member_number(self):
        rows = [
            (PROTOCOL, LONG, 0),
            (SHOW_DIRECT_PARALLEL, BOOLEAN, TRUE),
            (SHOW_DIRECT_SERIAL, BOOLEAN, TRUE),
            (SHOW_SPOOLER, BOOLEAN, FALSE),
            (SHOW_TCPIP, BOOLEAN, FALSE),
            (PRINTER_IP, TEXT, b"0.0.0.0"),
            (PARALLEL_PORT_NUM, INTEGER, 1),
            (BAUD_RATE, LONG, 2),
            (SERIAL_PORT_NUM, INTEGER, 1),
            (DATA_BITS, LONG, 0),
            (PARITY, LONG, 0),
            (TCP_PORT, INTEGER, 9100),
            (SHOW_FILE_OUTPUT, BOOLEAN, FALSE),
            (OUTPUT_FILE, TEXT, b""),
            (SPOOL_PRINTER, TEXT, b""),
            (VISUAL_APPEARANCE, LONG, 1),
        ]
        for member, kind, value in rows:
            with self.subTest(member=hex(member)):
                self.assertEqual(self.c.get(member), (kind, value))

    def test_lets_take_good_values_and_refuse_bad_ones_with_no_effect(self):
        rows = [
            # what, member, value, status, value read back
            ("a list position", BAUD_RATE, long(4), 0, (LONG, 4)),
            ("9600 is not OC_9600", BAUD_RATE, long(9600), 380, (LONG, 4)),
            ("a position past the list", PARITY, long(3), 380, (LONG, 0)),
            ("a 16-bit port", TCP_PORT, integer(515), 0, (INTEGER, 515)),
            ("a port as text", TCP_PORT, Text(b" 631 "), 0, (INTEGER, 631)),
            ("a text that is no number", TCP_PORT, Text(b"port"), 13, (INTEGER, 631)),
            ("a 32-bit value past 16 bits", PARALLEL_PORT_NUM, long(40000), 6, (INTEGER, 1)),
            ("a 16-bit type holding more", PARALLEL_PORT_NUM, OrvoValue(INTEGER, 70000, None, 0), 6, (INTEGER, 1)),
            ("a type the interface lacks", PARALLEL_PORT_NUM, OrvoValue(5, 2, None, 0), 13, (INTEGER, 1)),
            ("a Boolean", SHOW_SPOOLER, boolean(True), 0, (BOOLEAN, TRUE)),
            ("the empty value is false", SHOW_SPOOLER, empty(), 0, (BOOLEAN, FALSE)),
            ("a text of bytes 80-FF and a zero byte", PRINTER_IP, Text(b"\x80\x00\xff"), 0, (TEXT, b"\x80\x00\xff")),
            ("the empty value is empty text", PRINTER_IP, empty(), 0, (TEXT, b"")),
            ("a text without its bytes", PRINTER_IP, OrvoValue(TEXT, 0, None, 3), 5, (TEXT, b"")),
            ("an appearance", VISUAL_APPEARANCE, long(0), 0, (LONG, 0)),
        ]
        for what, member, value, status, after in rows:
            with self.subTest(what):
                got = self.c.let(member, value)
                self.assertEqual(got, status, self.c.description())
                if status:
                    self.assertNotEqual(self.c.description(), "")
                else:
                    self.assertEqual(self.c.description(), "")
                self.assertEqual(self.c.get(member), after)

    def test_the_utilitys_three_calls_print_every_byte_to_a_file(self):
        out = os.path.join(self.folder, "job.prn")
        self.assertEqual(self.c.let(SHOW_FILE_OUTPUT, boolean(True)), 0)
        self.assertEqual(self.c.let(PROTOCOL, long(4)), 0, self.c.description())
        self.assertEqual(self.c.let(OUTPUT_FILE, Text(os.fsencode(out))), 0, self.c.description())

        job = b"\x00" + bytes(range(0x80, 0x100)) + b"\x00"
        self.assertEqual(self.c.invoke(OUTPUT, METHOD, Text(b"left over"))[0], 0)
        self.assertEqual(self.c.invoke(INITIALISE_PRINT_JOB, METHOD)[0], 0)
        self.assertEqual(self.c.invoke(OUTPUT, METHOD, Text(job[:60]))[0], 0)
        self.assertEqual(self.c.invoke(OUTPUT, METHOD, Text(job[60:]))[0], 0)
        status, result = self.c.invoke(PRINT, METHOD)
        self.assertEqual(status, 0, self.c.description())
        self.assertEqual(result.type, EMPTY)
        with open(out, "rb") as f:
            self.assertEqual(f.read().hex(" "), job.hex(" "))

    def test_a_failing_print_tells_its_number_and_description(self):
        missing = os.path.join(self.folder, "no-such-folder", "job.prn")
        self.c.let(SHOW_FILE_OUTPUT, boolean(True))
        self.c.let(PROTOCOL, long(4))
        self.c.let(OUTPUT_FILE, Text(os.fsencode(missing)))
        self.c.invoke(OUTPUT, METHOD, Text(b"x"))
        status, _ = self.c.invoke(PRINT, METHOD)
        self.assertEqual(status, 76)
        self.assertIn("no-such-folder", self.c.description())
        # The next call that succeeds leaves no description behind.
        self.assertEqual(self.c.get(PROTOCOL), (LONG, 4))
        self.assertEqual(self.c.description(), "")

    def test_call_faults_are_told_apart_and_change_nothing(self):
        out = os.path.join(self.folder, "job.prn")
        self.c.let(SHOW_FILE_OUTPUT, boolean(True))
        self.c.let(PROTOCOL, long(4))
        self.c.let(OUTPUT_FILE, Text(os.fsencode(out)))
        self.c.invoke(OUTPUT, METHOD, Text(b"job"))
        rows = [
            ("a member number the interface lacks", 0x60030073, METHOD, [], -1),
            ("another one, as a let", 0x12345678, LET, [long(1)], -1),
            ("a let on a method", INITIALISE_PRINT_JOB, LET, [long(1)], -3),
            ("a kind no member has", PROTOCOL, 3, [], -3),
            ("a method call of a property", PROTOCOL, METHOD, [], -3),
            ("an argument too many", INITIALISE_PRINT_JOB, METHOD, [long(1)], -2),
            ("a text missing", OUTPUT, METHOD, [], -2),
            ("a let without its value", BAUD_RATE, LET, [], -2),
        ]
        for what, member, kind, args, status in rows:
            with self.subTest(what):
                self.assertEqual(self.c.invoke(member, kind, *args)[0], status)
                self.assertEqual(self.c.description(), "")
        # A negative count, and a count with no values.
        self.assertEqual(self.lib.orvo_invoke(self.c.handle, OUTPUT, METHOD, None, -1, None), -2)
        self.assertEqual(self.lib.orvo_invoke(self.c.handle, OUTPUT, METHOD, None, 1, None), -2)
        # Nothing changed: the settings and the job are as they were.
        self.assertEqual(self.c.get(PROTOCOL), (LONG, 4))
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"job")

    def test_a_results_text_stays_until_the_next_call(self):
        self.c.let(PRINTER_IP, Text(b"10.1.2.3"))
        status, result = self.c.invoke(PRINTER_IP, GET)
        self.assertEqual(status, 0)
        kept = ctypes.string_at(result.text, result.length)
        # Another instance's calls do not touch it.
        other = Control(self.lib)
        self.addCleanup(other.release)
        other.invoke(PRINTER_IP, GET)
        self.assertEqual(ctypes.string_at(result.text, result.length), kept)
        self.assertEqual(kept, b"10.1.2.3")

    def print_job(self):
        stale = ctypes.create_string_buffer(b"stale")
        bytes_at, length = ctypes.c_void_p(ctypes.addressof(stale)), ctypes.c_size_t(99)
        status = self.lib.orvo_print_job(self.c.handle, ctypes.byref(bytes_at), ctypes.byref(length))
        data = ctypes.string_at(bytes_at, length.value) if bytes_at.value is not None else None
        return status, data, length.value

    def test_the_print_job_reads_as_it_stands_and_a_foreign_or_dead_caller_gets_nothing(self):
        self.assertEqual(self.print_job(), (0, None, 0))
        self.c.invoke(OUTPUT, METHOD, Text(b"ab\x00c"))
        self.assertEqual(self.print_job(), (0, b"ab\x00c", 4))
        self.c.invoke(COMMAND, METHOD, long(0))
        status, job, length = self.print_job()
        self.assertEqual(status, 0)
        self.assertTrue(job.startswith(b"ab\x00c") and length > 4, job)
        # Either pointer may be NULL.
        self.assertEqual(self.lib.orvo_print_job(self.c.handle, None, None), 0)
        foreign = []
        thread = threading.Thread(target=lambda: foreign.append(self.print_job()))
        thread.start()
        thread.join()
        self.assertEqual(foreign, [(5, None, 0)])
        self.c.invoke(INITIALISE_PRINT_JOB, METHOD)
        self.assertEqual(self.print_job(), (0, None, 0))
        self.assertEqual(self.lib.orvo_print_job(None, None, None), 91)

    def test_no_instance_is_error_91(self):
        self.assertEqual(self.lib.orvo_invoke(None, PROTOCOL, GET, None, 0, None), 91)
        self.assertIn(b"Object variable", self.lib.orvo_error_description(None))


class TcpSink:
    """A raw printer on a loopback port: every connection's bytes, in the
    order the connections came, each once its sender has closed."""

    def __init__(self):
        # The TCPPort property is 16-bit: a port the kernel picks is often
        # above what it can hold, so one below is picked here.
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        for attempt in range(200):
            try:
                self.server.bind(("127.0.0.1", random.randrange(20000, 32767)))
                break
            except OSError:
                continue
        else:
            raise RuntimeError("no free port below 32768")
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.jobs = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            data = b""
            with conn:
                while True:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            with self.lock:
                self.jobs.append(data)

    def wait_for(self, count, deadline_s=20):
        end = time.monotonic() + deadline_s
        while time.monotonic() < end:
            with self.lock:
                if len(self.jobs) >= count:
                    return list(self.jobs)
            time.sleep(0.01)
        with self.lock:
            return list(self.jobs)

    def close(self):
        self.server.close()


class PtyLine:
    """A serial line: the control writes into the pty's terminal end, and
    every byte is read off the other end as it comes."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.data = b""
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        import select
        while not self.stop:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            with self.lock:
                self.data += chunk

    def wait_for(self, length, deadline_s=20):
        end = time.monotonic() + deadline_s
        while time.monotonic() < end:
            with self.lock:
                if len(self.data) >= length:
                    return self.data
            time.sleep(0.01)
        with self.lock:
            return self.data

    def close(self):
        self.stop = True
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def map_port(name, path):
    """Points one port of the device map at `path`."""
    conf = os.path.join(os.environ["XDG_CONFIG_HOME"], "orvolink", "devices.conf")
    with open(conf) as f:
        lines = [l for l in f.read().splitlines() if not l.startswith(name + "=")]
    lines.append("%s=%s" % (name, path))
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")


class ExactlyOnceTest(unittest.TestCase):
    """A host without an event loop prints two jobs in a row, each built
    with InitialisePrintJob and Output: each arrives once, in order."""

    @classmethod
    def setUpClass(cls):
        cls.lib = load(LIBRARY)

    def setUp(self):
        self.c = Control(self.lib)

    def two_prints(self):
        for job in (b"JOB1", b"JOB2"):
            self.assertEqual(self.c.invoke(INITIALISE_PRINT_JOB, METHOD)[0], 0)
            self.assertEqual(self.c.invoke(OUTPUT, METHOD, Text(job))[0], 0)
            status, _ = self.c.invoke(PRINT, METHOD)
            self.assertEqual(status, 0, self.c.description())

    def test_tcpip(self):
        sink = TcpSink()
        self.addCleanup(sink.close)
        self.c.let(SHOW_TCPIP, boolean(True))
        self.assertEqual(self.c.let(PROTOCOL, long(2)), 0)
        self.c.let(PRINTER_IP, Text(b"127.0.0.1"))
        self.assertEqual(self.c.let(TCP_PORT, integer(sink.port)), 0, self.c.description())
        self.two_prints()
        self.c.release()
        self.assertEqual(sink.wait_for(2), [b"JOB1", b"JOB2"])
        # Nothing more comes after the release.
        time.sleep(0.2)
        self.assertEqual(sink.wait_for(3, 0), [b"JOB1", b"JOB2"])

    def test_serial(self):
        line = PtyLine()
        self.addCleanup(line.close)
        map_port("COM7", line.path)
        self.assertEqual(self.c.let(PROTOCOL, long(1)), 0)
        self.assertEqual(self.c.let(SERIAL_PORT_NUM, integer(7)), 0)
        self.two_prints()
        self.c.release()
        self.assertEqual(line.wait_for(8), b"JOB1JOB2")

    @unittest.skipUnless(os.environ.get("ORVOLINK_TEST_SPOOL_PRINTER"), "run by the spooler tests with a scheduler")
    def test_spooler(self):
        printer = os.environ["ORVOLINK_TEST_SPOOL_PRINTER"].encode()
        self.c.let(SHOW_SPOOLER, boolean(True))
        self.assertEqual(self.c.let(PROTOCOL, long(3)), 0)
        self.assertEqual(self.c.let(SPOOL_PRINTER, Text(printer)), 0)
        self.assertEqual(self.c.get(SPOOL_PRINTER), (TEXT, printer))
        self.two_prints()
        self.c.release()
        # The spooler tests read the two jobs off their printer.

    def tearDown(self):
        if self.c.handle:
            self.c.release()


class WaitAndMessagesTest(unittest.TestCase):
    """orvo_wait and orvo_set_message_handler: a host learns how a delivery
    ended, and the control's messages come to the host."""

    @classmethod
    def setUpClass(cls):
        cls.lib = load(LIBRARY)

    def setUp(self):
        self.c = Control(self.lib)
        self.messages = []

        def record(user, caption, text):
            self.messages.append((user, caption, text))

        # Kept alive as long as the instance may call it.
        self.handler = MESSAGE_HANDLER(record)

    def tearDown(self):
        if self.c.handle:
            self.c.release()

    def to_tcp(self, port):
        self.c.let(SHOW_TCPIP, boolean(True))
        self.assertEqual(self.c.let(PROTOCOL, long(2)), 0)
        self.c.let(PRINTER_IP, Text(b"127.0.0.1"))
        self.assertEqual(self.c.let(TCP_PORT, integer(port)), 0, self.c.description())

    def test_a_refused_connection_is_10061_from_the_wait_and_one_message_to_the_handler(self):
        self.lib.orvo_set_message_handler(self.c.handle, self.handler, ctypes.c_void_p(1234))
        self.to_tcp(refused_port())
        with StandardErrorCapture() as err:
            self.c.invoke(OUTPUT, METHOD, Text(b"JOB"))
            status, _ = self.c.invoke(PRINT, METHOD)
            self.assertEqual(status, 0, self.c.description())
            self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
            self.assertIn("Connection refused", self.c.description())
            # The result stays: a second wait tells it again, a message no more.
            self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
            self.c.release()
        self.assertEqual(self.messages, [(1234, b"OrvoLink", b"TCP/IP Error!")])
        self.assertEqual(err.text, b"")

    def test_without_a_handler_the_message_goes_to_standard_error_again(self):
        self.lib.orvo_set_message_handler(self.c.handle, self.handler, None)
        self.lib.orvo_set_message_handler(self.c.handle, MESSAGE_HANDLER(), None)
        self.to_tcp(refused_port())
        with StandardErrorCapture() as err:
            self.c.invoke(PRINT, METHOD)
            self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
        self.assertEqual(self.messages, [])
        self.assertEqual(err.text, b"OrvoLink: TCP/IP Error!\n")

    def test_a_wait_tells_a_delivered_job_and_one_that_stalls(self):
        sink = TcpSink()
        self.addCleanup(sink.close)
        self.to_tcp(sink.port)
        # Nothing printed yet: nothing to wait for.
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 1000), 0)
        self.c.invoke(OUTPUT, METHOD, Text(b"JOB"))
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 0, self.c.description())
        self.assertEqual(sink.wait_for(1), [b"JOB"])

        # A printer that takes the connection and never reads: the wait's
        # own deadline ends the job, long before the channel's usual one.
        silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(silent.close)
        silent.bind(("127.0.0.1", refused_port()))
        silent.listen(1)
        self.c.let(TCP_PORT, integer(silent.getsockname()[1]))
        self.c.invoke(INITIALISE_PRINT_JOB, METHOD)
        self.c.invoke(OUTPUT, METHOD, Text(b"x" * (64 << 20)))
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        # The channel keeps the host's deadline, and its error names the cause.
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 300), 10060)
        self.assertIn("took no bytes for 300 ms", self.c.description())
        self.assertIn("the printer may have printed part or all of the job", self.c.description())

    def failed_prints(self):
        """(place, number, description) of each failed print of the last wait."""
        failed = []
        place = ctypes.c_int32(-1)
        while True:
            number = self.lib.orvo_failed_print(self.c.handle, len(failed), ctypes.byref(place))
            if number == 0:
                self.assertEqual(place.value, 0)
                return failed
            failed.append((place.value, number, self.c.description()))

    def test_a_wait_reports_every_print_since_the_wait_before(self):
        sink = TcpSink()
        self.addCleanup(sink.close)
        self.lib.orvo_set_message_handler(self.c.handle, self.handler, None)
        self.c.invoke(OUTPUT, METHOD, Text(b"JOB"))
        # The first of three prints fails, the later two arrive: the wait
        # tells the first, and which one it was.
        self.to_tcp(refused_port())
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.to_tcp(sink.port)
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
        self.assertIn("Connection refused", self.c.description())
        failed = self.failed_prints()
        self.assertEqual([(place, number) for place, number, _ in failed], [(1, 10061)])
        self.assertIn("Connection refused", failed[0][2])
        self.assertEqual(sink.wait_for(2), [b"JOB", b"JOB"])
        # Asked again with no print in between, the report stands.
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
        self.assertEqual(len(self.failed_prints()), 1)

        # The next round: a file that cannot be made fails in the print
        # itself, and the wait still counts it, as the second of two.
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.c.let(SHOW_FILE_OUTPUT, boolean(True))
        self.assertEqual(self.c.let(PROTOCOL, long(4)), 0)
        self.c.let(OUTPUT_FILE, Text(b"/nonexistent-folder/job.prn"))
        refused, _ = self.c.invoke(PRINT, METHOD)
        self.assertNotEqual(refused, 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), refused)
        self.assertEqual([(place, number) for place, number, _ in self.failed_prints()], [(2, refused)])
        self.assertEqual(sink.wait_for(3), [b"JOB"] * 3)

        # A round where everything arrives is 0, with no failed print.
        self.to_tcp(sink.port)
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 0, self.c.description())
        self.assertEqual(self.failed_prints(), [])

    def figures(self, index):
        figures = OrvoFigures(-5, -5, -5, 5)
        number = self.lib.orvo_failed_print_figures(self.c.handle, index, ctypes.byref(figures))
        return number, (figures.total, figures.sent, figures.acknowledged, figures.may_have_printed)

    def test_a_failed_print_tells_how_far_it_got_and_whether_it_may_have_printed(self):
        self.lib.orvo_set_message_handler(self.c.handle, self.handler, None)
        # More than the system takes at once, so the reset below comes
        # while the job is still being handed over, before any look at
        # what the printer acknowledged.
        job = bytes(range(256)) * (32 << 10)

        # Refused: nothing went out, so sending again is safe.
        self.to_tcp(refused_port())
        self.c.invoke(OUTPUT, METHOD, Text(job))
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
        self.assertIn("the printer took none of the job", self.c.description())
        self.assertEqual(self.figures(0), (10061, (len(job), 0, 0, FALSE)))
        self.assertEqual(self.lib.orvo_failed_print_count(self.c.handle), 1)
        self.assertEqual(self.figures(1), (0, (0, 0, 0, FALSE)))

        # A printer that reads 2000 bytes and resets at once: its system had
        # acknowledged at least those, so the print may have printed.
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", refused_port()))
        listener.listen(1)
        listener.settimeout(20)
        read = []

        def serve():
            peer, _ = listener.accept()
            got = b""
            while len(got) < 2000:
                chunk = peer.recv(2000 - len(got))
                if not chunk:
                    break
                got += chunk
            read.append(len(got))
            peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            peer.close()

        server = threading.Thread(target=serve, daemon=True)
        server.start()
        self.to_tcp(listener.getsockname()[1])
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10054)
        server.join(20)
        self.assertEqual(read, [2000])
        description = self.c.description()
        number, (total, sent, acknowledged, may_have_printed) = self.figures(0)
        self.assertEqual((number, total, may_have_printed), (10054, len(job), TRUE))
        # Some of what it read was acknowledged before the reset; the reset
        # may leave before the acknowledgement of the last of it.
        self.assertGreater(acknowledged, 0, description)
        self.assertGreaterEqual(sent, acknowledged)
        self.assertIn("%d of %d bytes sent, %d acknowledged: the printer may have printed part or all of the job"
                      % (sent, total, acknowledged), description)

    def test_a_report_past_the_kept_failures_counts_them_all_and_the_next_report_is_its_own(self):
        self.lib.orvo_set_message_handler(self.c.handle, self.handler, None)
        self.c.invoke(OUTPUT, METHOD, Text(b"JOB"))
        self.to_tcp(refused_port())
        most = 10000
        for _ in range(most + 1):
            self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
        self.assertEqual(self.lib.orvo_failed_print_count(self.c.handle), most + 1)
        place = ctypes.c_int32(-1)
        self.assertEqual(self.lib.orvo_failed_print(self.c.handle, most - 1, ctypes.byref(place)), 10061)
        self.assertEqual(place.value, most)
        self.assertEqual(self.lib.orvo_failed_print(self.c.handle, most, ctypes.byref(place)), 0)
        # A full report leaves room for the next: one more refused print
        # is that report's failure, never a success.
        for rounds in range(2):
            self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
            self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061, rounds)
            self.assertEqual(self.lib.orvo_failed_print_count(self.c.handle), 1)
            self.assertEqual(self.lib.orvo_failed_print(self.c.handle, 0, ctypes.byref(place)), 10061)
            self.assertEqual(place.value, 1)
        # Exactly the kept number, then one more.
        for _ in range(most):
            self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
        self.assertEqual(self.lib.orvo_failed_print_count(self.c.handle), most)
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 10061)
        self.assertEqual(self.lib.orvo_failed_print_count(self.c.handle), 1)

    def test_a_call_from_another_thread_is_refused_at_once_and_changes_nothing(self):
        sink = TcpSink()
        self.addCleanup(sink.close)
        self.to_tcp(sink.port)
        self.c.invoke(OUTPUT, METHOD, Text(b"JOB"))
        seen = {}

        def elsewhere():
            value = OrvoValue(3, 4, None, 0)
            seen["let"] = self.lib.orvo_invoke(self.c.handle, PROTOCOL, LET, ctypes.byref(value), 1, None)
            seen["print"] = self.lib.orvo_invoke(self.c.handle, PRINT, METHOD, None, 0, None)
            seen["wait"] = self.lib.orvo_wait(self.c.handle, 3000)
            seen["failed"] = self.lib.orvo_failed_print(self.c.handle, 0, None)
            seen["description"] = self.lib.orvo_error_description(self.c.handle)
            self.lib.orvo_set_message_handler(self.c.handle, self.handler, None)
            self.lib.orvo_release(self.c.handle)

        thread = threading.Thread(target=elsewhere)
        thread.start()
        thread.join(20)
        self.assertFalse(thread.is_alive(), "a call from another thread hangs")
        self.assertEqual([seen[k] for k in ("let", "print", "wait", "failed")], [5, 5, 5, 5])
        self.assertIn(b"belongs to the thread that created it", seen["description"])
        # The owner's instance is as it was: alive, on TCP/IP, and nothing was sent.
        self.assertEqual(self.c.description(), "")
        self.assertEqual(self.c.get(PROTOCOL), (3, 2))
        self.assertEqual(sink.jobs, [])
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 0, self.c.description())
        self.assertEqual(sink.wait_for(1), [b"JOB"])

    def silent_printer(self):
        """A printer that takes the connection and never reads."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", refused_port()))
        listener.listen(1)
        listener.settimeout(20)
        return listener

    def test_a_cancel_from_another_thread_ends_the_delivery_under_way_with_its_figures(self):
        self.lib.orvo_set_message_handler(self.c.handle, self.handler, None)
        listener = self.silent_printer()
        self.to_tcp(listener.getsockname()[1])
        job = b"x" * (64 << 20)
        self.c.invoke(OUTPUT, METHOD, Text(job))
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        seen = {}

        def cancel_once_connected():
            peer, _ = listener.accept()
            seen["peer"] = peer
            seen["cancel"] = self.lib.orvo_cancel(self.c.handle)

        thread = threading.Thread(target=cancel_once_connected, daemon=True)
        thread.start()
        # Without the cancel this wait would end with 10060 after 20 s.
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 18, self.c.description())
        thread.join(20)
        self.assertEqual(seen["cancel"], 0)
        self.assertIn("the job was cancelled", self.c.description())
        number, (total, sent, acknowledged, may_have_printed) = self.figures(0)
        self.assertEqual((number, total), (18, len(job)))
        self.assertGreaterEqual(sent, acknowledged)
        self.assertEqual(may_have_printed, TRUE if acknowledged else FALSE)
        # The printer's side: the connection ends with part of the job.
        peer = seen["peer"]
        self.addCleanup(peer.close)
        peer.settimeout(20)
        got = 0
        try:
            while chunk := peer.recv(1 << 20):
                got += len(chunk)
        except ConnectionResetError:
            pass
        self.assertLess(got, len(job))

    def test_a_cancel_stops_the_prints_made_before_it_and_none_made_after(self):
        self.lib.orvo_set_message_handler(self.c.handle, self.handler, None)
        sink = TcpSink()
        self.addCleanup(sink.close)
        # With nothing under way a cancel does nothing, also to the next print.
        self.assertEqual(self.lib.orvo_cancel(self.c.handle), 0)
        self.to_tcp(sink.port)
        self.c.invoke(OUTPUT, METHOD, Text(b"FIRST"))
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 0, self.c.description())
        self.assertEqual(sink.wait_for(1), [b"FIRST"])

        # A job to a printer that never reads, cancelled (here by the
        # instance's own thread) before the next print: the next print
        # waits for it to end, which the cancel makes it do, then goes.
        listener = self.silent_printer()
        self.to_tcp(listener.getsockname()[1])
        self.c.invoke(INITIALISE_PRINT_JOB, METHOD)
        self.c.invoke(OUTPUT, METHOD, Text(b"x" * (64 << 20)))
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_cancel(self.c.handle), 0)
        self.to_tcp(sink.port)
        self.c.invoke(INITIALISE_PRINT_JOB, METHOD)
        self.c.invoke(OUTPUT, METHOD, Text(b"SECOND"))
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0)
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 20000), 18, self.c.description())
        self.assertEqual([(place, number) for place, number, _ in self.failed_prints()], [(1, 18)])
        self.assertEqual(sink.wait_for(2), [b"FIRST", b"SECOND"])

        # No instance, or one released: 91, from any thread.
        self.assertEqual(self.lib.orvo_cancel(None), 91)
        released = Control(self.lib)
        handle = released.handle
        released.release()
        self.assertEqual(self.lib.orvo_cancel(handle), 91)
        seen = []
        thread = threading.Thread(target=lambda: seen.append(self.lib.orvo_cancel(self.c.handle)))
        thread.start()
        thread.join(20)
        self.assertEqual(seen, [0])

    def test_instances_made_on_threads_of_the_hosts_own_print_over_tcpip(self):
        # The library's application object lives on the thread of the first
        # instance (this one's); threads the host started itself each own an
        # instance of their own, whose timers and sockets must run there.
        sink = TcpSink()
        self.addCleanup(sink.close)
        outcomes = {}

        def own_instance(job):
            c = Control(self.lib)
            c.let(SHOW_TCPIP, boolean(True))
            c.let(PROTOCOL, long(2))
            c.let(PRINTER_IP, Text(b"127.0.0.1"))
            c.let(TCP_PORT, integer(sink.port))
            c.invoke(OUTPUT, METHOD, Text(job))
            c.invoke(PRINT, METHOD)
            outcomes[job] = (self.lib.orvo_wait(c.handle, 5000), c.description())
            c.release()

        jobs = (b"FIRST-THREAD", b"SECOND-THREAD")
        threads = [threading.Thread(target=own_instance, args=(job,), daemon=True) for job in jobs]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(30)
        self.assertFalse(any(t.is_alive() for t in threads), "a print on a host's thread never ends")
        self.assertEqual(outcomes, {job: (0, "") for job in jobs})
        self.assertEqual(sorted(sink.wait_for(2)), sorted(jobs))

    def test_no_instance_or_a_released_one_is_an_error_never_a_crash(self):
        self.assertEqual(self.lib.orvo_wait(None, 1000), 91)
        released = self.lib.orvo_create(b"OrvoLink.OrvoComm")
        self.lib.orvo_release(released)
        self.assertEqual(self.lib.orvo_wait(released, 1000), 91)
        self.assertEqual(self.lib.orvo_invoke(released, PROTOCOL, GET, None, 0, None), 91)
        self.assertIn(b"Object variable", self.lib.orvo_error_description(released))
        self.lib.orvo_set_message_handler(None, self.handler, None)
        self.lib.orvo_set_message_handler(released, self.handler, None)
        self.lib.orvo_release(released)
        self.lib.orvo_release(None)
        # A deadline below 1 ms is no deadline.
        self.assertEqual(self.lib.orvo_wait(self.c.handle, 0), 5)
        self.assertNotEqual(self.c.description(), "")


class MethodsByNumberTest(unittest.TestCase):
    """The members the utility never calls, each through orvo_invoke."""

    @classmethod
    def setUpClass(cls):
        cls.lib = load(LIBRARY)

    def setUp(self):
        self.c = Control(self.lib)
        self.addCleanup(self.c.release)
        self.folder = tempfile.mkdtemp(dir=os.environ["XDG_STATE_HOME"])
        self.out = os.path.join(self.folder, "job.prn")
        self.c.let(SHOW_FILE_OUTPUT, boolean(True))
        self.c.let(PROTOCOL, long(4))
        self.c.let(OUTPUT_FILE, Text(os.fsencode(self.out)))

    def printed(self):
        with open(self.out, "rb") as f:
            return f.read()

    def test_save_and_load_settings_by_number(self):
        self.c.let(PRINTER_IP, Text(b"10.9.8.7"))
        self.c.let(BAUD_RATE, long(4))
        self.assertEqual(self.c.invoke(SAVE_SETTINGS, METHOD, Text(b"Till 1"))[0], 0, self.c.description())
        self.c.let(PRINTER_IP, Text(b"1.1.1.1"))
        self.c.let(BAUD_RATE, long(0))
        self.assertEqual(self.c.invoke(LOAD_SETTINGS, METHOD, Text(b"Till 1"))[0], 0, self.c.description())
        self.assertEqual(self.c.get(PRINTER_IP), (TEXT, b"10.9.8.7"))
        self.assertEqual(self.c.get(BAUD_RATE), (LONG, 4))
        # The section's name is a text argument like any other.
        self.assertEqual(self.c.invoke(SAVE_SETTINGS, METHOD, long(1))[0], 0, self.c.description())
        self.assertEqual(self.c.invoke(LOAD_SETTINGS, METHOD)[0], -2)

    def test_print_test_page_by_number(self):
        self.assertEqual(self.c.invoke(PRINT_TEST_PAGE, METHOD)[0], 0, self.c.description())
        page = self.printed()
        self.assertEqual(len(page), 282)
        self.assertTrue(page.startswith(b"\x1b@"), page[:8])
        self.assertIn(bytes(range(32, 256)), page)

    def test_command_by_number(self):
        self.c.invoke(INITIALISE_PRINT_JOB, METHOD)
        for code in (0, 1, 4):  # full cut, partial cut, cash drawer 1
            self.assertEqual(self.c.invoke(COMMAND, METHOD, long(code))[0], 0)
        # A code outside the table appends nothing, and a wrong type is refused.
        self.assertEqual(self.c.invoke(COMMAND, METHOD, long(30))[0], 0)
        self.assertEqual(self.c.invoke(COMMAND, METHOD, Text(b"cut"))[0], 13)
        self.assertEqual(self.c.invoke(PRINT, METHOD)[0], 0, self.c.description())
        self.assertEqual(self.printed(), b"\x1bd0\x1bd1\x1c")


def private_folders(root):
    """Per-user folders of this test process, and a device map of files."""
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
        path = os.path.join(root, name.lower())
        os.makedirs(path)
        os.chmod(path, stat.S_IRWXU)
        os.environ[name] = path
    devices = os.path.join(root, "devices")
    os.makedirs(devices)
    lines = ["LPT%d=%s/lpt%d" % (n, devices, n) for n in range(1, 5)]
    lines += ["COM%d=%s/com%d" % (n, devices, n) for n in range(1, 17)]
    os.makedirs(os.path.join(os.environ["XDG_CONFIG_HOME"], "orvolink"))
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "orvolink", "devices.conf"), "w") as f:
        f.write("\n".join(lines) + "\n")
    # No print scheduler: the printer list is asked of a socket that is not
    # there. (The spooler tests run the spooler case with their own.)
    if not os.environ.get("ORVOLINK_TEST_SPOOL_PRINTER"):
        os.environ["CUPS_SERVER"] = os.path.join(root, "no-scheduler.sock")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: host_test.py LIBRARY")
    LIBRARY = sys.argv.pop(1)
    with tempfile.TemporaryDirectory(prefix="orvolink-host-") as root:
        private_folders(root)
        program = unittest.main(exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
    sys.exit(0 if ok else 1)
