"""Jobs from Python to the virtual printer, over TCP/IP and a serial line."""
from __future__ import annotations

import logging
import os
import subprocess
import sys
import threading
from pathlib import Path
from typing import List, Tuple

import pytest

import orvolink
from orvolink import Command, OrvoComm, OrvoConnectionError, OrvoError, Protocol
from conftest import VirtualPrinter, job_bytes

RECEIPT = (b"\x1b@Caf\x82 au lait      2.50\n"
           b"\x1b-1Total\x1b-0          2.50\n"
           b"\x1bd2")


def to_tcp(comm: OrvoComm, port: int) -> None:
    comm.show_tcpip = True
    comm.protocol = Protocol.TCP_IP
    comm.printer_ip = "127.0.0.1"
    comm.tcp_port = port


def to_pty(comm: OrvoComm) -> None:
    comm.protocol = Protocol.DIRECT_SERIAL
    comm.serial_port_num = 5


def print_receipt(comm: OrvoComm) -> None:
    comm.initialise_print_job()
    comm.command(Command.INITIALISE)
    comm.output("Café au lait      2.50\n")
    comm.command(Command.UNDERLINE_ON)
    comm.output(b"Total")
    comm.command(Command.UNDERLINE_OFF)
    comm.output(bytearray(b"          2.50\n"))
    comm.command(Command.FEED_FULL_CUT)
    comm.print()


def hex_of(data: bytes) -> str:
    return data.hex(" ")


def test_a_receipt_arrives_byte_exact_over_tcp(tcp_printer: VirtualPrinter) -> None:
    with OrvoComm() as comm:
        to_tcp(comm, tcp_printer.port)  # type: ignore[attr-defined]
        print_receipt(comm)
    report = tcp_printer.job()
    assert report["unknown"] == []
    assert hex_of(job_bytes(report)) == hex_of(RECEIPT)


def test_a_receipt_arrives_byte_exact_over_a_serial_line(pty_printer: VirtualPrinter) -> None:
    with OrvoComm() as comm:
        to_pty(comm)
        print_receipt(comm)
    report = pty_printer.job()
    assert report["unknown"] == []
    assert hex_of(job_bytes(report)) == hex_of(RECEIPT)


def test_the_test_page_arrives_as_the_control_writes_it_to_a_file(tcp_printer: VirtualPrinter,
                                                                   tmp_path: Path) -> None:
    with OrvoComm() as comm:
        comm.show_file_output = True
        comm.protocol = Protocol.FILE
        comm.output_file = tmp_path / "page.prn"
        comm.print_test_page()
        to_tcp(comm, tcp_printer.port)  # type: ignore[attr-defined]
        comm.print_test_page()
    on_file = (tmp_path / "page.prn").read_bytes()
    report = tcp_printer.job()
    assert report["unknown"] == []
    assert len(on_file) == 282 and on_file.startswith(b"\x1b@")
    assert bytes(range(32, 256)) in on_file
    assert hex_of(job_bytes(report)) == hex_of(on_file)


def test_store_settings_built_by_the_utility_goes_through_output(pty_printer: VirtualPrinter,
                                                                  tmp_path: Path) -> None:
    job = tmp_path / "store.prn"
    subprocess.run([os.environ["ORVOLINK_TEST_QVSWITCH"], "store", "--set", "Paper Width=58mm",
                    "--to", "file:%s" % job], check=True, timeout=60)
    data = job.read_bytes()
    assert data == bytes.fromhex("1b 1d 23 2b 32 30 34 30 30 0a 00 1b 1d 23 57 30 30 30 30 30 0a 00")
    with OrvoComm() as comm:
        to_pty(comm)
        comm.output(data)
        comm.print()
    report = pty_printer.job()
    assert hex_of(job_bytes(report)) == hex_of(data)
    assert report["stored"] == ["0000", "0000", "0400", "0000", "0000"]
    assert report["settings"]["Paper Width"] == "58mm"  # type: ignore[index]


@pytest.mark.parametrize("wait", [True, False], ids=["waiting", "not-waiting"])
def test_two_prints_in_a_row_arrive_once_each(tcp_printer: VirtualPrinter, wait: bool) -> None:
    with OrvoComm() as comm:
        to_tcp(comm, tcp_printer.port)  # type: ignore[attr-defined]
        for text in (b"JOB1", b"JOB2" * 100000):
            comm.initialise_print_job()
            comm.output(text)
            comm.print(wait=wait)
    # Released: nothing more can come. The printer ends and tells the rest.
    jobs = [job_bytes(tcp_printer.job())]
    jobs += [job_bytes(report) for report in tcp_printer.stop()]
    assert [len(j) for j in jobs] == [4, 400000]
    assert jobs == [b"JOB1", b"JOB2" * 100000]


def refused_port() -> int:
    import random
    import socket
    for attempt in range(200):
        probe = socket.socket()
        try:
            port = random.randrange(20000, 32768)
            probe.bind(("127.0.0.1", port))
            return port  # bound, never listening: a connection is refused
        except OSError:
            continue
        finally:
            probe.close()
    raise AssertionError("no free port")


def test_a_refused_port_raises_10061_and_logs_the_message_once(caplog: pytest.LogCaptureFixture,
                                                                capfd: pytest.CaptureFixture[str]) -> None:
    caplog.set_level(logging.DEBUG, logger="orvolink")
    with OrvoComm() as comm:
        to_tcp(comm, refused_port())
        comm.output(b"JOB")
        with pytest.raises(OrvoConnectionError) as raised:
            comm.print()
    assert raised.value.number == 10061
    assert "Connection refused" in raised.value.description
    assert [(r.name, r.levelname, r.getMessage()) for r in caplog.records] == \
        [("orvolink", "ERROR", "TCP/IP Error!")]
    assert capfd.readouterr().err == ""


def test_a_callback_takes_the_message_instead_of_logging(caplog: pytest.LogCaptureFixture,
                                                         capfd: pytest.CaptureFixture[str]) -> None:
    caplog.set_level(logging.DEBUG, logger="orvolink")
    messages: List[Tuple[str, str]] = []
    comm = OrvoComm(on_message=lambda caption, text: messages.append((caption, text)))
    to_tcp(comm, refused_port())
    comm.output(b"JOB")
    comm.print(wait=False)
    with pytest.raises(OrvoError) as raised:
        comm.wait()
    assert raised.value.number == 10061
    # Told once; the next wait tells the result again, the message no more.
    with pytest.raises(OrvoError):
        comm.wait()
    comm.close()
    assert messages == [("OrvoLink", "TCP/IP Error!")]
    assert caplog.records == []
    assert capfd.readouterr().err == ""


def test_a_wait_raises_the_first_failed_print_since_the_last_and_lists_each(tcp_printer: VirtualPrinter) -> None:
    messages: List[Tuple[str, str]] = []
    with OrvoComm(on_message=lambda caption, text: messages.append((caption, text))) as comm:
        comm.output(b"JOB")
        to_tcp(comm, refused_port())
        comm.print(wait=False)
        to_tcp(comm, tcp_printer.port)  # type: ignore[attr-defined]
        comm.print(wait=False)
        to_tcp(comm, refused_port())
        comm.print(wait=False)
        with pytest.raises(OrvoConnectionError) as raised:
            comm.wait()
        assert raised.value.number == 10061
        assert [(f.print, f.error.number) for f in raised.value.failures] == [(1, 10061), (3, 10061)]
        assert all("Connection refused" in f.error.description for f in raised.value.failures)
        # The next print and wait start a new report.
        to_tcp(comm, tcp_printer.port)  # type: ignore[attr-defined]
        comm.print()
    assert [job_bytes(tcp_printer.job()), job_bytes(tcp_printer.job())] == [b"JOB", b"JOB"]
    assert messages == [("OrvoLink", "TCP/IP Error!")] * 2


def test_a_failure_no_one_waited_for_is_raised_on_release() -> None:
    with pytest.raises(OrvoConnectionError) as raised:
        with OrvoComm() as comm:
            to_tcp(comm, refused_port())
            comm.print(wait=False)
    assert raised.value.number == 10061


def test_an_error_in_the_callback_reaches_the_caller() -> None:
    def broken(caption: str, text: str) -> None:
        raise KeyError("from the callback")

    with OrvoComm(on_message=broken) as comm:
        to_tcp(comm, refused_port())
        with pytest.raises(KeyError, match="from the callback"):
            comm.print()


def test_closing_from_the_callback_is_refused_not_a_crash() -> None:
    comm = OrvoComm(on_message=lambda caption, text: comm.close())
    to_tcp(comm, refused_port())
    with pytest.raises(OrvoError) as raised:
        comm.print()
    assert raised.value.number == 5 and "on_message" in raised.value.description
    assert not comm.closed
    comm.close()


def test_release_on_exit_waits_for_the_job_under_way(tcp_printer: VirtualPrinter) -> None:
    data = bytes(range(0x20, 0x7f)) * 20000
    with OrvoComm() as comm:
        to_tcp(comm, tcp_printer.port)  # type: ignore[attr-defined]
        comm.output(data)
        comm.print(wait=False)
    assert comm.closed
    assert job_bytes(tcp_printer.job()) == data


def test_another_thread_is_refused_and_the_instance_stays_usable(tmp_path: Path) -> None:
    with OrvoComm() as comm:
        caught: List[BaseException] = []

        def use() -> None:
            try:
                comm.output(b"x")
            except BaseException as error:
                caught.append(error)

        t = threading.Thread(target=use)
        t.start()
        t.join()
        assert isinstance(caught[0], OrvoError) and caught[0].number == 5
        comm.show_file_output = True
        comm.protocol = Protocol.FILE
        comm.output_file = str(tmp_path / "out.prn")
        comm.output(b"mine")
        comm.print()
    assert (tmp_path / "out.prn").read_bytes() == b"mine"


def test_a_closed_instance_raises_91() -> None:
    comm = OrvoComm()
    comm.close()
    comm.close()
    with pytest.raises(OrvoError) as raised:
        comm.output(b"x")
    assert raised.value.number == 91


def test_every_command_appends_its_own_bytes(tmp_path: Path) -> None:
    from conftest import EVENT_BYTES
    with OrvoComm() as comm:
        comm.show_file_output = True
        comm.protocol = Protocol.FILE
        comm.output_file = tmp_path / "commands.prn"
        for command in Command:
            comm.command(command)
        comm.print()
    expected = b"".join(EVENT_BYTES["OC_" + command.name] for command in Command)
    assert len(Command) == 30
    assert hex_of((tmp_path / "commands.prn").read_bytes()) == hex_of(expected)


def test_nothing_reaches_standard_error_unasked(tmp_path: Path) -> None:
    # A program that sets up no logging and takes no messages.
    program = ("import orvolink\n"
               "c = orvolink.OrvoComm()\n"
               "c.show_tcpip = True; c.protocol = orvolink.Protocol.TCP_IP\n"
               "c.printer_ip = '127.0.0.1'; c.tcp_port = %d\n"
               "try:\n"
               "    c.print()\n"
               "except orvolink.OrvoConnectionError as e:\n"
               "    print(e.number)\n"
               "c.close()\n" % refused_port())
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (0, "10061\n", "")
