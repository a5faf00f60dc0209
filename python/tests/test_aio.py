"""AsyncOrvoComm: the control on a thread of its own for asyncio programs."""
from __future__ import annotations

import asyncio
import gc
import threading
from typing import Callable, List

import pytest

from orvolink import AsyncOrvoComm, Command, OrvoComm, OrvoConnectionError, OrvoError, OrvoValueError, Protocol
from conftest import VirtualPrinter, job_bytes
from test_printing import refused_port


def control_threads() -> List[threading.Thread]:
    return [t for t in threading.enumerate() if t.name == "orvolink-control"]


def test_prints_from_the_event_loop_arrive_in_order_and_the_loop_never_waits(tcp_printer: VirtualPrinter) -> None:
    async def till() -> None:
        async with AsyncOrvoComm() as printer:
            await printer.configure(show_tcpip=True, protocol=Protocol.TCP_IP, printer_ip="127.0.0.1",
                                    tcp_port=tcp_printer.port)  # type: ignore[attr-defined]
            assert await printer.read("protocol") is Protocol.TCP_IP
            await printer.output("Caf\xe9\n")
            await printer.command(Command.FEED_FULL_CUT)
            assert await printer.job_bytes() == b"Caf\x82\n\x1bd2"
            # The loop goes on while the control's thread prints.
            ticks = 0

            async def tick() -> None:
                nonlocal ticks
                while True:
                    ticks += 1
                    await asyncio.sleep(0)

            ticker = asyncio.ensure_future(tick())
            result = await printer.print()
            ticker.cancel()
            assert ticks > 0
            assert result.bytes == 8
            # Made elsewhere: the control's thread is not the loop's.
            owner = await printer.run(lambda comm: threading.get_ident())
            assert owner != threading.get_ident()
        assert printer.closed

    asyncio.run(asyncio.wait_for(till(), 30))
    assert job_bytes(tcp_printer.job()) == b"Caf\x82\n\x1bd2"


def test_errors_reach_the_awaiting_caller_with_their_figures() -> None:
    async def till() -> None:
        async with AsyncOrvoComm() as printer:
            with pytest.raises(OrvoValueError):
                await printer.output("\u20ac")
            with pytest.raises(AttributeError):
                await printer.configure(prnter_ip="127.0.0.1")
            with pytest.raises(AttributeError):
                await printer.read("print")
            await printer.configure(show_tcpip=True, protocol=Protocol.TCP_IP, printer_ip="127.0.0.1",
                                    tcp_port=refused_port())
            await printer.output(b"JOB")
            with pytest.raises(OrvoConnectionError) as raised:
                await printer.print()
            assert raised.value.number == 10061
            assert raised.value.may_have_printed is False
        with pytest.raises(OrvoError) as closed:
            await printer.output(b"late")
        assert closed.value.number == 5

    asyncio.run(asyncio.wait_for(till(), 30))


def test_the_queue_is_bounded_and_every_call_is_answered_in_order() -> None:
    async def till() -> List[int]:
        async with AsyncOrvoComm(queue_size=2) as printer:
            order: List[int] = []
            waiting = threading.Event()

            def hold(comm: OrvoComm) -> None:
                waiting.wait(30)

            held = asyncio.ensure_future(printer.run(hold))
            calls = [asyncio.ensure_future(printer.run(lambda comm, n=n: order.append(n))) for n in range(10)]
            # One call held on the thread, one queued behind it: the rest wait for room.
            while printer._room.locked() is False:
                await asyncio.sleep(0)
            assert len(printer._worker.work) <= 2
            waiting.set()
            await asyncio.gather(held, *calls)
            return order

    assert asyncio.run(asyncio.wait_for(till(), 30)) == list(range(10))


def test_a_bad_queue_size_is_refused_and_an_unclosed_one_ends_its_thread() -> None:
    for size in (0, -1, 1.5, True):
        with pytest.raises(OrvoValueError):
            AsyncOrvoComm(queue_size=size)  # type: ignore[arg-type]
    # A thread of an earlier test may still be ending.
    before = set(control_threads())
    printer = AsyncOrvoComm()
    made = [t for t in control_threads() if t not in before]
    assert len(made) == 1
    thread = made[0]
    del printer
    gc.collect()
    thread.join(30)
    assert not thread.is_alive()


def test_a_timeout_cancels_a_print_and_the_paper_width_reaches_the_control(
        faulty_printer: Callable[..., VirtualPrinter]) -> None:
    printer = faulty_printer("read-rate=1000000")

    async def till() -> None:
        async with AsyncOrvoComm(paper_mm=58) as comm:
            assert await comm.read("paper_mm") == 58
            await comm.configure(show_tcpip=True, protocol=Protocol.TCP_IP, printer_ip="127.0.0.1",
                                 tcp_port=printer.port)  # type: ignore[attr-defined]
            await comm.output(b"A" * (16 << 20))
            with pytest.raises(OrvoError) as raised:
                await comm.print(stall=60.0, timeout=0.5)
            assert raised.value.number == 18 and raised.value.may_have_printed is True
        with pytest.raises(OrvoError):
            AsyncOrvoComm(paper_mm=80)

    asyncio.run(asyncio.wait_for(till(), 30))
