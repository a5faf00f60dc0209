"""What the live page shows of each job, against the real program: the same
paper as --paper, a large job's first bytes, a file's job, and a serial
line whose faults are set from the page."""
import errno
import json
import os
import urllib.request

import pytest

from conftest import DEADLINE_S, RECEIPT, LivePrinter, wait_for
from guards_test import hello, post_faults


def fetch(printer, path):
    with urllib.request.urlopen("%s%s?token=%s" % (printer.url.rstrip("/"), path, printer.token),
                                timeout=DEADLINE_S) as answer:
        return answer.read()


def test_the_paper_on_the_page_is_the_picture_paper_draws(tmp_path):
    folder = tmp_path / "paper"
    folder.mkdir()
    printer = LivePrinter(tmp_path, "--paper", str(folder))
    try:
        # The switches a job starts with decide its paper: 58 mm, and the
        # self-test slip lists them.
        store = printer.qvswitch("store", "--set", "Paper Width=58mm", "--to", "tcp://127.0.0.1:%d" % printer.port)
        assert store.returncode == 0, store.stderr
        assert printer.report()["paper"]["files"] == []
        printer.send(RECEIPT + b"\x1b?\n\x00")
        assert printer.report()["paper"]["files"] == [str(folder / "job-0002.png")]
        wait_for("the job on the page", lambda: len(hello(printer)["printers"][0]["jobs"]) == 2)
        assert fetch(printer, "/printers/0/jobs/2/paper.png") == (folder / "job-0002.png").read_bytes()
    finally:
        assert printer.stop() == 0


def test_a_large_job_shows_its_first_bytes_and_says_so(printer):
    job = b"".join(b"line %07d\n" % n for n in range(150000))  # 1.8 MB
    printer.send(job)
    assert printer.report()["bytes"] == len(job)
    shown = wait_for("the job on the page", lambda: hello(printer)["printers"][0]["jobs"])[0]
    assert shown["bytes"] == len(job) and shown["kept"] == 1024 * 1024
    assert fetch(printer, "/printers/0/jobs/1/raw") == job[:1024 * 1024]
    assert any("not drawn" in note for note in shown["paper"]["notes"])


def test_a_files_job_stays_on_the_page_until_interrupted(tmp_path):
    path = tmp_path / "job.prn"
    path.write_bytes(RECEIPT)
    printer = LivePrinter(tmp_path, source=("--file", str(path)))
    try:
        assert printer.report()["bytes"] == len(RECEIPT)
        state = wait_for("the job on the page", lambda: hello(printer)["printers"][0])
        assert state["name"] == "file " + str(path) and state["choices"] == [] and state["line"] is None
        assert [job["job"] for job in state["jobs"]] == [1]
        status = post_faults(printer, ["never-read"])[0]
        assert status == 409
    finally:
        assert printer.stop() == 0


def test_a_serial_line_takes_its_faults_from_the_page(tmp_path):
    link = str(tmp_path / "ttyQV318")
    printer = LivePrinter(tmp_path, source=("--pty", link, "--quiet-gap", "0.2"))
    try:
        names = [choice["name"] for choice in hello(printer)["printers"][0]["choices"]]
        assert names == ["cts-off", "hang-up-after"]
        assert post_faults(printer, ["cts-off"])[0] == 200
        wait_for("cts-off in force", lambda: hello(printer)["printers"][0]["faults"] == ["cts-off"])
        line = os.open(link, os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            # A held line takes no byte.
            with pytest.raises(OSError) as held:
                os.write(line, b"held\n")
            assert held.value.errno == errno.EAGAIN
            assert post_faults(printer, [])[0] == 200
            wait_for("the line released", lambda: hello(printer)["printers"][0]["faults"] == [])
            assert wait_for("a write", lambda: _write(line, b"released\n")) == len(b"released\n")
        finally:
            os.close(line)
        report = printer.report()
        assert report["bytes"] == len(b"released\n") and report["faults"] == []
    finally:
        assert printer.stop() == 0


def _write(fd, data):
    try:
        return os.write(fd, data)
    except BlockingIOError:
        return 0


def free_ports(count):
    """A run of `count` loopback ports that nothing listens on now."""
    import random
    import socket
    for _ in range(100):
        first = random.randrange(20000, 30000)
        taken = []
        try:
            for port in range(first, first + count):
                s = socket.socket()
                s.bind(("127.0.0.1", port))
                taken.append(s)
            return first
        except OSError:
            continue
        finally:
            for s in taken:
                s.close()
    raise AssertionError("no free run of ports")


def test_a_shop_has_a_section_for_each_printer(tmp_path):
    first = free_ports(2)
    link = str(tmp_path / "ttyKitchen")
    printer = LivePrinter(tmp_path, source=("--tcp", "127.0.0.1:%d-%d" % (first, first + 1), "--pty", link))
    try:
        names = [p["name"] for p in hello(printer)["printers"]]
        assert names == ["tcp 127.0.0.1:%d" % first, "tcp 127.0.0.1:%d" % (first + 1), "pty " + link]
        # A job to the second port is that printer's alone.
        printer.port = first + 1
        printer.send(RECEIPT)
        assert printer.report()["port"] == first + 1
        state = wait_for("the job on the page", lambda: hello(printer)["printers"])
        wait_for("the job on the second printer", lambda: [len(p["jobs"]) for p in hello(printer)["printers"]] == [0, 1, 0])
        # A fault for the first port is the first printer's alone.
        status, _, body = post_faults(printer, ["never-read"])
        assert status == 200, body
        wait_for("the fault on the first printer",
                 lambda: [p["faults"] for p in hello(printer)["printers"]] == [["never-read"], [], []])
        assert state[2]["choices"][0]["name"] == "cts-off"
    finally:
        assert printer.stop() == 0
