"""Values the control cannot take raise before anything is sent, and change nothing."""
from __future__ import annotations

import enum
from pathlib import Path
from typing import Any, Callable, Dict, Type

import pytest

from orvolink import (BaudRate, Command, OrvoComm, OrvoError, OrvoTypeError, OrvoValueError, Parity,
                      Protocol)
from conftest import VirtualPrinter, job_bytes


class Shape(enum.Enum):
    TCP_IP = 2


def let(name: str, value: object) -> Callable[[OrvoComm], None]:
    return lambda comm: setattr(comm, name, value)


CASES = [
    # what, call, error class, number
    ("a list position for an enumeration", let("protocol", 2), OrvoValueError, 380),
    ("a baud rate as a number", let("baud_rate", 9600), OrvoValueError, 380),
    ("a member of another enumeration", let("baud_rate", Parity.NONE), OrvoTypeError, 13),
    ("a look-alike enumeration", let("protocol", Shape.TCP_IP), OrvoTypeError, 13),
    ("an enumeration's name as text", let("protocol", "TCP_IP"), OrvoTypeError, 13),
    ("a port past 16 bits", let("tcp_port", 70000), OrvoValueError, 6),
    ("a port past 32 bits", let("tcp_port", 2 ** 40), OrvoValueError, 6),
    ("a negative port past 32 bits", let("serial_port_num", -(2 ** 31) - 1), OrvoValueError, 6),
    ("a port as text", let("tcp_port", "9100"), OrvoTypeError, 13),
    ("a port as a float", let("tcp_port", 9100.0), OrvoTypeError, 13),
    ("a port as a bool", let("parallel_port_num", True), OrvoTypeError, 13),
    ("a flag as a number", let("show_spooler", 1), OrvoTypeError, 13),
    ("an address as bytes", let("printer_ip", b"127.0.0.1"), OrvoTypeError, 13),
    ("an address beyond one byte a character", let("printer_ip", "10.0.0.\u0661"), OrvoValueError, 380),
    ("no value at all", let("spool_printer", None), OrvoTypeError, 13),
    ("output of a number", lambda c: c.output(12), OrvoTypeError, 13),  # type: ignore[arg-type]
    ("output of a character the code page lacks", lambda c: c.output("total 2.50 \u20ac"), OrvoValueError, 5),
    ("output with a code page that does not exist", lambda c: c.output("x", "cp9999"), OrvoValueError, 5),
    ("a command by number", lambda c: c.command(30), OrvoValueError, 5),  # type: ignore[arg-type]
    ("a command by name", lambda c: c.command("OC_FULL_CUT"), OrvoTypeError, 13),  # type: ignore[arg-type]
    ("a stall of no time", lambda c: c.print(stall=0), OrvoValueError, 5),
    ("a stall that is not a number", lambda c: c.print(stall="1"), OrvoTypeError, 13),  # type: ignore[arg-type]
    ("a stall past 32 bits of milliseconds", lambda c: c.print(stall=1e12), OrvoValueError, 6),
    ("a stall whose milliseconds are past any float", lambda c: c.print(stall=1e308), OrvoValueError, 6),
    ("a timeout whose milliseconds are past any float", lambda c: c.print(timeout=1e308), OrvoValueError, 6),
    ("a stall of more seconds than a float holds", lambda c: c.print(stall=10**400), OrvoValueError, 6),
    ("a stall of nan seconds", lambda c: c.wait(stall=float("nan")), OrvoValueError, 5),
    ("a section that is no text", lambda c: c.save_settings(1), OrvoTypeError, 13),  # type: ignore[arg-type]
    ("an empty section", lambda c: c.save_settings(""), OrvoValueError, 5),
]


SETTINGS = ("protocol", "baud_rate", "tcp_port", "serial_port_num", "parallel_port_num", "show_spooler",
            "printer_ip", "output_file")


def settings(comm: OrvoComm) -> Dict[str, object]:
    return {name: getattr(comm, name) for name in SETTINGS}


def refuse(comm: OrvoComm, call: Callable[[OrvoComm], Any], error: Type[OrvoError], number: int) -> None:
    before = settings(comm)
    with pytest.raises(error) as raised:
        call(comm)
    assert raised.value.number == number, raised.value
    assert raised.value.description
    assert settings(comm) == before


@pytest.mark.parametrize("what,call,error,number", CASES, ids=[c[0] for c in CASES])
def test_a_refused_value_raises_and_changes_nothing(tmp_path: Path, what: str, call: Callable[[OrvoComm], Any],
                                                    error: Type[OrvoError], number: int) -> None:
    with OrvoComm() as comm:
        comm.show_file_output = True
        comm.protocol = Protocol.FILE
        comm.output_file = tmp_path / "job.prn"
        comm.output(b"GOOD")
        refuse(comm, call, error, number)
        comm.print()
    assert (tmp_path / "job.prn").read_bytes() == b"GOOD"


def test_refused_values_send_nothing_to_the_printer(tcp_printer: VirtualPrinter) -> None:
    with OrvoComm() as comm:
        comm.show_tcpip = True
        comm.protocol = Protocol.TCP_IP
        comm.printer_ip = "127.0.0.1"
        comm.tcp_port = tcp_printer.port  # type: ignore[attr-defined]
        comm.output(b"GOOD")
        for what, call, error, number in CASES:
            refuse(comm, call, error, number)
        comm.print()
    # The one job is the one built before, with nothing of the refused calls in it.
    assert job_bytes(tcp_printer.job()) == b"GOOD"
    assert tcp_printer.stop() == []


def test_the_errors_are_the_builtin_kinds_as_well() -> None:
    with OrvoComm() as comm:
        with pytest.raises(ValueError):
            comm.baud_rate = 9600  # type: ignore[assignment]
        with pytest.raises(TypeError):
            comm.tcp_port = "9100"  # type: ignore[assignment]


@pytest.mark.parametrize("name,value", [
    ("tcp_port", 37627),  # a port the system picks on its own is above 32767
    ("tcp_port", 32768),
    ("serial_port_num", -32769),
    ("parallel_port_num", 2 ** 40),
])
def test_an_overflow_names_the_attribute_its_range_and_the_value(name: str, value: int) -> None:
    with OrvoComm() as comm:
        with pytest.raises(OrvoValueError) as raised:
            setattr(comm, name, value)
    assert (raised.value.number, raised.value.description) == (
        6, f"Overflow: {name} takes -32768 to 32767, not {value}")


class Till(OrvoComm):
    shop = "north"


def test_a_misspelt_attribute_is_refused_and_changes_nothing(tmp_path: Path) -> None:
    with OrvoComm() as comm:
        comm.printer_ip = "127.0.0.1"
        before = settings(comm)
        with pytest.raises(AttributeError, match=r"no attribute 'prnter_ip' to set \(did you mean 'printer_ip'\?\)"):
            comm.prnter_ip = "10.0.0.7"  # type: ignore[attr-defined]
        # Methods and read-only attributes are not settings either.
        for name in ("print", "closed"):
            with pytest.raises(AttributeError, match=f"OrvoComm's '{name}' cannot be set: it is no setting"):
                setattr(comm, name, 1)
        for name in ("tcpport", "PrinterIP", ""):
            with pytest.raises(AttributeError, match="no attribute"):
                setattr(comm, name, 1)
        assert settings(comm) == before
        assert not hasattr(comm, "prnter_ip")
        # What a program may set: the properties, the code page and the message handler.
        comm.code_page = "cp1252"
        comm.on_message = None
        comm.tcp_port = 9101
    # A subclass may add attributes of its own, but not replace the control's.
    with Till() as till:
        till.shop = "south"
        till.register = 4  # type: ignore[attr-defined]
        with pytest.raises(AttributeError):
            till.output = None  # type: ignore[assignment]
        assert (till.shop, till.register) == ("south", 4)  # type: ignore[attr-defined]


def test_every_setting_reads_back_what_was_set(tmp_path: Path) -> None:
    with OrvoComm() as comm:
        comm.show_tcpip = True
        comm.show_spooler = True
        rows = [
            ("protocol", Protocol.TCP_IP), ("baud_rate", BaudRate.B38400), ("parity", Parity.EVEN),
            ("tcp_port", 32767), ("serial_port_num", 16), ("parallel_port_num", 4),
            ("printer_ip", "10.0.0.\xe9"),
            ("output_file", str(tmp_path / "caf\xe9.prn")), ("show_direct_parallel", False),
        ]
        for name, value in rows:
            setattr(comm, name, value)
            assert getattr(comm, name) == value, name
        # (spool_printer reads back only a printer the spooler lists.)
        # A path object is taken as its text.
        comm.output_file = tmp_path / "job.prn"
        assert comm.output_file == str(tmp_path / "job.prn")
        # Printing to the file with a name outside ASCII.
        comm.show_file_output = True
        comm.protocol = Protocol.FILE
        comm.output_file = str(tmp_path / "caf\xe9.prn")
        comm.output("Caf\xe9\n")
        comm.command(Command.FULL_CUT)
        comm.print()
    assert (tmp_path / "caf\xe9.prn").read_bytes() == b"Caf\x82\n\x1bd0"
