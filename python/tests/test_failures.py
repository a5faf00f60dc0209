"""What a failed print tells: how far its job got, and whether the printer
may have printed it; and that a slow printer that keeps acknowledging is
no failure at all. Each case is judged against what qvprinter read."""
from __future__ import annotations

import hashlib
import time
from pathlib import Path
from typing import Callable, Dict, List, Tuple

import pytest

from orvolink import OrvoComm, OrvoConnectionError, OrvoDeviceError, OrvoError, PrintFailure, Protocol
from conftest import VirtualPrinter
from test_printing import refused_port, to_tcp

StartPrinter = Callable[..., VirtualPrinter]

TOOK_NONE = "the printer took none of the job; sending it again is safe"
MAY_HAVE_PRINTED = "the printer may have printed part or all of the job; check it before sending the job again"


def receipt_lines(count: int) -> bytes:
    """What `seq -f "Receipt line %g" COUNT` writes."""
    return b"".join(b"Receipt line %d\n" % n for n in range(1, count + 1))


def figures(error: OrvoError) -> Tuple[object, object, object, object]:
    return error.total, error.sent, error.acknowledged, error.may_have_printed


def print_raising(comm: OrvoComm, stall: float = 10.0) -> OrvoError:
    with pytest.raises(OrvoError) as raised:
        comm.print(stall=stall)
    return raised.value


def the_one_failure(error: OrvoError) -> PrintFailure:
    """The failed print of a wait that reported on one print: its figures
    are the raised error's."""
    assert error.failure_count == 1 and len(error.failures) == 1, error.failures
    failure = error.failures[0]
    assert failure.print == 1
    assert (failure.error.number, failure.error.description) == (error.number, error.description)
    assert (failure.total, failure.sent, failure.acknowledged, failure.may_have_printed) == figures(error)
    return failure


def assert_read_whole(report: Dict[str, object], job: bytes) -> None:
    assert (report["bytes"], report["sha256"]) == (len(job), hashlib.sha256(job).hexdigest()), \
        {k: v for k, v in report.items() if k != "events"}


def test_a_print_the_printer_took_none_of_says_so(tmp_path: Path) -> None:
    job = receipt_lines(3000)
    cases: List[Tuple[str, Callable[[OrvoComm], None], type, int]] = [
        ("a refused connection", lambda comm: to_tcp(comm, refused_port()), OrvoConnectionError, 10061),
        ("a file in a folder that does not exist", lambda comm: to_missing_folder(comm, tmp_path),
         OrvoDeviceError, 76),
    ]
    for what, aim, family, number in cases:
        with OrvoComm(on_message=lambda caption, text: None) as comm:
            aim(comm)
            comm.output(job)
            error = print_raising(comm)
            assert (type(error), error.number) == (family, number), what
            assert figures(error) == (len(job), 0, 0, False), what
            assert error.description.endswith("; 0 of %d bytes sent, 0 acknowledged: %s" % (len(job), TOOK_NONE))
            assert the_one_failure(error).may_have_printed is False
            # The failure was reported with its print: a good print after
            # it is a success, not that failure told again.
            to_file(comm, tmp_path / "good.prn")
            comm.print()
        assert (tmp_path / "good.prn").read_bytes() == job


def to_file(comm: OrvoComm, path: Path) -> None:
    comm.show_file_output = True
    comm.protocol = Protocol.FILE
    comm.output_file = path


def to_missing_folder(comm: OrvoComm, tmp_path: Path) -> None:
    to_file(comm, tmp_path / "no such folder" / "job.prn")


def test_a_failure_a_print_raised_itself_is_not_told_again_by_a_wait(tmp_path: Path) -> None:
    with OrvoComm(on_message=lambda caption, text: None) as comm:
        comm.output(b"JOB")
        # Fails at once, so print raises it, without a wait to read the
        # figures from.
        to_missing_folder(comm, tmp_path)
        with pytest.raises(OrvoDeviceError) as raised:
            comm.print(wait=False)
        assert raised.value.number == 76 and figures(raised.value) == (None, None, None, None)
        # Neither a good print that waits nor the wait itself tells it again.
        to_file(comm, tmp_path / "good.prn")
        comm.print()
        comm.wait()
        # Beside a failure no print raised, the wait tells that one alone.
        to_missing_folder(comm, tmp_path)
        with pytest.raises(OrvoDeviceError):
            comm.print(wait=False)
        to_tcp(comm, refused_port())
        comm.print(wait=False)
        with pytest.raises(OrvoConnectionError) as waited:
            comm.wait()
        assert [(f.print, f.error.number) for f in waited.value.failures] == [(2, 10061)]
        assert waited.value.failure_count == 1
        assert figures(waited.value) == (3, 0, 0, False)
        # Told again by a wait with no print between, the same.
        with pytest.raises(OrvoConnectionError) as again:
            comm.wait()
        assert [(f.print, f.error.number) for f in again.value.failures] == [(2, 10061)]


@pytest.mark.parametrize("faults,job", [
    # Reads 2000 bytes of 8 MB and resets, the job still going out.
    (("reset-after=2000",), receipt_lines(450000)[:8 << 20]),
    # The README's printer: it ends its sending side, reads 50000 bytes of
    # about 100 KB and resets once the whole job is in its system.
    (("half-close", "reset-after=50000"), receipt_lines(6000)),
], ids=["reset-after-2000-of-8-MB", "half-close-reset-after-50000-of-100-KB"])
def test_a_printer_that_read_part_of_the_job_may_have_printed(faulty_printer: StartPrinter, faults: Tuple[str, ...],
                                                              job: bytes) -> None:
    printer = faulty_printer(*faults)
    with OrvoComm(on_message=lambda caption, text: None) as comm:
        to_tcp(comm, printer.port)  # type: ignore[attr-defined]
        comm.output(job)
        error = print_raising(comm)
    read = printer.job()
    assert (read["ending"], read["bytes"]) == ("printer-reset", int(faults[-1].split("=")[1])), read["ending"]
    assert isinstance(error, OrvoConnectionError) and error.number == 10054, error
    assert error.total == len(job)
    assert error.may_have_printed is True
    # Its system acknowledged some of what the printer read: a reset can
    # leave before the acknowledgement of the last bytes it read.
    assert error.acknowledged is not None and error.sent is not None
    assert 0 < error.acknowledged <= error.sent <= len(job), figures(error)  # type: ignore[operator]
    assert error.description.endswith("; %d of %d bytes sent, %d acknowledged: %s"
                                      % (error.sent, len(job), error.acknowledged, MAY_HAVE_PRINTED))
    assert the_one_failure(error).may_have_printed is True


def test_a_printer_that_acknowledges_nothing_for_the_stall_is_a_connection_time_out(
        faulty_printer: StartPrinter) -> None:
    printer = faulty_printer("never-read")
    # More than the systems' buffers take while the printer reads nothing.
    job = b"A" * (32 << 20)
    with OrvoComm(on_message=lambda caption, text: None) as comm:
        to_tcp(comm, printer.port)  # type: ignore[attr-defined]
        comm.output(job)
        started = time.monotonic()
        error = print_raising(comm, stall=1.0)
        took = time.monotonic() - started
    assert isinstance(error, OrvoConnectionError), error
    assert error.number == 10060 and "took no bytes for 1000 ms" in error.description, error
    assert took >= 1.0
    # Its system took some of the job into its buffers: it may hold it.
    assert error.may_have_printed is True and 0 < error.acknowledged <= error.sent < len(job)  # type: ignore[operator]
    the_one_failure(error)
    assert printer.job()["bytes"] == 0


def test_a_print_past_its_timeout_is_cancelled_however_the_printer_reads(faulty_printer: StartPrinter) -> None:
    # A printer that reads steadily, so no stall deadline ends the job: the
    # timeout alone does, and the instance prints on after it.
    printer = faulty_printer("read-rate=1000000")
    job = receipt_lines(300000)[:16 << 20]
    with OrvoComm(on_message=lambda caption, text: None) as comm:
        to_tcp(comm, printer.port)  # type: ignore[attr-defined]
        comm.output(job)
        with pytest.raises(OrvoError) as raised:
            comm.print(stall=60.0, timeout=0.5)
        error = raised.value
        assert error.number == 18 and "the job was cancelled" in error.description, error
        assert 0 < error.acknowledged <= error.sent < len(job)  # type: ignore[operator]
        assert error.may_have_printed is True
        assert the_one_failure(error).error.number == 18
        assert printer.job()["bytes"] < len(job)
        comm.initialise_print_job()
        comm.output(b"after\n")
        assert comm.print(timeout=30.0).bytes == 6
        assert printer.job()["bytes"] == 6
        for timeout, number in ((0, 5), (-1.0, 5), (float("inf"), 5), ("1", 13), (True, 13), (3e6, 6)):
            with pytest.raises(OrvoError) as refused:
                comm.print(timeout=timeout)  # type: ignore[arg-type]
            assert refused.value.number == number, (timeout, refused.value)
        with pytest.raises(OrvoError, match="a timeout needs wait=True"):
            comm.print(False, timeout=1.0)  # type: ignore[call-overload]


@pytest.mark.parametrize("faults,job,stall", [
    # Several seconds of steady reading, far past the stall deadline.
    (("read-rate=1000000",), receipt_lines(300000)[:6 << 20], 1.0),
    # The whole receipt is in the printer's system at once; it reads it
    # for a second, and nothing is left for a stall to measure.
    (("read-rate=100",), receipt_lines(7), 0.5),
], ids=["6-MB-at-1-MB-a-second-stall-1-s", "a-receipt-at-100-B-a-second-stall-half-a-second"])
def test_a_slow_printer_that_keeps_acknowledging_gets_the_whole_job(faulty_printer: StartPrinter,
                                                                    faults: Tuple[str, ...], job: bytes,
                                                                    stall: float) -> None:
    printer = faulty_printer(*faults)
    with OrvoComm(on_message=lambda caption, text: None) as comm:
        to_tcp(comm, printer.port)  # type: ignore[attr-defined]
        comm.output(job)
        comm.print(stall=stall)
    assert_read_whole(printer.job(), job)


def test_a_report_of_more_failures_than_are_kept_counts_them_all() -> None:
    most = 10000
    with OrvoComm(on_message=lambda caption, text: None) as comm:
        to_tcp(comm, refused_port())
        comm.output(b"JOB")
        for _ in range(most + 1):
            comm.print(wait=False)
        with pytest.raises(OrvoConnectionError) as raised:
            comm.wait()
        error = raised.value
        assert (error.failure_count, len(error.failures)) == (most + 1, most)
        assert [f.print for f in error.failures] == list(range(1, most + 1))
        assert {(f.error.number, f.total, f.sent, f.acknowledged, f.may_have_printed) for f in error.failures} \
            == {(10061, 3, 0, 0, False)}
        # The next report is its own.
        with pytest.raises(OrvoConnectionError) as raised:
            comm.print()
        assert (raised.value.failure_count, [f.print for f in raised.value.failures]) == (1, [1])


def test_an_error_that_is_not_a_prints_has_no_figures() -> None:
    closed = OrvoComm()
    closed.close()
    cases: List[Tuple[str, Callable[[], None], int]] = [
        ("a value refused", lambda: setattr(OrvoComm(), "tcp_port", 40000), 6),
        ("a print on a closed instance", lambda: closed.print(), 91),
    ]
    for what, call, number in cases:
        with pytest.raises(OrvoError) as raised:
            call()
        error = raised.value
        assert error.number == number, what
        assert figures(error) == (None, None, None, None), what
        assert (error.failures, error.failure_count) == ((), 0), what
        with pytest.raises(ValueError, match="not a print's"):
            PrintFailure(1, error).may_have_printed
