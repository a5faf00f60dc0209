"""The job as it stands, what a print tells when it arrives, and the choice
between refusing and replacing a character the code page lacks."""
from __future__ import annotations

import threading
from typing import List, Optional, Union

import pytest

from orvolink import Command, OrvoComm, OrvoError, OrvoTypeError, OrvoValueError, PrintResult
from conftest import VirtualPrinter, job_bytes
from test_printing import to_tcp


def test_the_job_reads_as_the_printer_takes_it(tcp_printer: VirtualPrinter) -> None:
    with OrvoComm() as comm:
        assert comm.job_bytes() == b""
        comm.output(b"left over")
        comm.initialise_print_job()
        assert comm.job_bytes() == b""
        comm.command(Command.INITIALISE)
        comm.output("Caf\xe9\n")
        comm.output(bytearray(b"\xfe\xff"))
        comm.command(Command.FEED_FULL_CUT)
        job = comm.job_bytes()
        assert job == b"\x1b@Caf\x82\n\xfe\xff\x1bd2"
        to_tcp(comm, tcp_printer.port)  # type: ignore[attr-defined]
        result = comm.print()
        # The job stays after its print, and is what the printer read.
        assert comm.job_bytes() == job
    assert job_bytes(tcp_printer.job()) == job
    assert isinstance(result, PrintResult)
    assert result.bytes == len(job)
    assert 0 <= result.seconds < 30


def test_a_print_not_waited_for_tells_nothing_yet(tcp_printer: VirtualPrinter) -> None:
    with OrvoComm() as comm:
        to_tcp(comm, tcp_printer.port)  # type: ignore[attr-defined]
        comm.output(b"JOB")
        assert comm.print(wait=False) is None
        comm.wait()
        page = comm.print_test_page()
        assert page.bytes == len(comm.job_bytes()) > 0
    assert job_bytes(tcp_printer.job()) == b"JOB"


def test_the_job_of_another_thread_or_a_closed_instance_is_refused() -> None:
    comm = OrvoComm()
    comm.output(b"mine")
    caught: List[BaseException] = []

    def read() -> None:
        try:
            comm.job_bytes()
        except BaseException as error:
            caught.append(error)

    thread = threading.Thread(target=read)
    thread.start()
    thread.join()
    # Its family's class, as every 5 the library gives.
    assert isinstance(caught[0], OrvoValueError) and caught[0].number == 5
    assert comm.job_bytes() == b"mine"
    comm.close()
    with pytest.raises(OrvoError) as raised:
        comm.job_bytes()
    assert raised.value.number == 91


# text, the instance's errors, the call's errors, the code page, the job or
# the error class that refuses the text.
ENCODING_CASES = [
    ("Caf\xe9 \u20ac5", "strict", None, "cp437", OrvoValueError),
    ("Caf\xe9 \u20ac5", "replace", None, "cp437", b"Caf\x82 ?5"),
    ("Caf\xe9 \u20ac5", "strict", "replace", "cp437", b"Caf\x82 ?5"),
    ("Caf\xe9 \u20ac5", "replace", "strict", "cp437", OrvoValueError),
    ("Caf\xe9 \u20ac5", "strict", "replace", "cp858", b"Caf\x82 \xd55"),
    ("\U0001f600\U0001f600 x", "replace", None, "cp437", b"?? x"),
    ("ok", "strict", "ignore", "cp437", OrvoValueError),
    ("ok", "strict", 1, "cp437", OrvoTypeError),
]


@pytest.mark.parametrize("text,default,errors,page,expected", ENCODING_CASES)
def test_a_character_the_code_page_lacks_is_refused_unless_replacing_is_asked_for(
        text: str, default: str, errors: Optional[str], page: str,
        expected: Union[bytes, type]) -> None:
    with OrvoComm(code_page=page, errors=default) as comm:
        comm.output(b"<")
        if isinstance(expected, bytes):
            comm.output(text, errors=errors)
            assert comm.job_bytes() == b"<" + expected
        else:
            with pytest.raises(expected):  # type: ignore[call-overload]
                comm.output(text, errors=errors)
            # Nothing of the text was appended.
            assert comm.job_bytes() == b"<"


def test_refusing_is_the_default_and_the_choice_is_checked() -> None:
    with OrvoComm() as comm:
        assert comm.errors == "strict"
        comm.errors = "replace"
        comm.output("\u20ac")
        assert comm.job_bytes() == b"?"
        with pytest.raises(OrvoValueError):
            comm.errors = "backslashreplace"
        assert comm.errors == "replace"
    with pytest.raises(OrvoValueError):
        OrvoComm(errors="")


def test_every_property_and_public_member_tells_what_it_is() -> None:
    import inspect
    undocumented = []
    for name, member in vars(OrvoComm).items():
        if name.startswith("_"):
            continue
        doc = inspect.getdoc(member) or ""
        # A property's own text, not its kind's.
        if not doc.strip() or doc == inspect.getdoc(type(member)):
            undocumented.append(name)
    assert undocumented == []
    assert "9100" in (OrvoComm.tcp_port.__doc__ or "")
