"""AsyncOrvoComm: the control for asyncio programs.

The control serves only the thread that made it, and a print holds that
thread until the printer has the job. An AsyncOrvoComm makes its control
on a thread of its own, and every call goes there in the order it was
made; the event loop awaits the answer and never waits for a printer.
"""
from __future__ import annotations

import asyncio
import collections
import threading
import weakref
from types import TracebackType
from typing import Any, Callable, Deque, Optional, Tuple, Type, TypeVar, Union

from .comm import Bytes, MessageCallback, OrvoComm, logger
from .enums import Command
from .errors import INVALID_ARGUMENT, OrvoError, OrvoValueError, error_for
from .results import PrintResult

T = TypeVar("T")
# A call for the control's thread: what to run, and where to tell the result.
_Work = Tuple[Callable[[OrvoComm], Any], "asyncio.Future[Any]", asyncio.AbstractEventLoop]

# Calls that may wait for the control's thread at once, by default.
DEFAULT_QUEUE_SIZE = 64


class _Worker:
    """The control's thread and its queue. Holds nothing of the
    AsyncOrvoComm, so that one dropped unclosed can be collected: its
    finalizer then ends the thread, which releases the control."""

    def __init__(self, make: Callable[[], OrvoComm]) -> None:
        self.work: Deque[Optional[_Work]] = collections.deque()
        self.ready = threading.Condition()
        self.made: "Optional[Union[OrvoComm, BaseException]]" = None
        self.thread = threading.Thread(target=self.run, args=(make,), name="orvolink-control", daemon=True)
        self.thread.start()
        with self.ready:
            self.ready.wait_for(lambda: self.made is not None)
        if isinstance(self.made, BaseException):
            raise self.made

    def put(self, item: Optional[_Work]) -> None:
        with self.ready:
            self.work.append(item)
            self.ready.notify()

    def run(self, make: Callable[[], OrvoComm]) -> None:
        try:
            comm = make()
        except BaseException as error:  # told to the constructor
            with self.ready:
                self.made = error
                self.ready.notify_all()
            return
        with self.ready:
            self.made = comm
            self.ready.notify_all()
        try:
            while True:
                with self.ready:
                    self.ready.wait_for(lambda: bool(self.work))
                    item = self.work.popleft()
                if item is None:
                    break
                function, future, loop = item
                try:
                    outcome: Tuple[bool, Any] = (True, function(comm))
                except BaseException as error:  # the caller's to see
                    outcome = (False, error)
                _tell(loop, future, outcome)
        finally:
            # Dropped unclosed: released here, on its own thread.
            if not comm.closed:
                try:
                    comm.close()
                except OrvoError as error:
                    logger.error("%s (while releasing an AsyncOrvoComm never closed)", error)


def _tell(loop: asyncio.AbstractEventLoop, future: "asyncio.Future[Any]", outcome: Tuple[bool, Any]) -> None:
    def settle() -> None:
        # A caller that stopped waiting has no one to tell.
        if future.cancelled():
            return
        if outcome[0]:
            future.set_result(outcome[1])
        else:
            future.set_exception(outcome[1])
    try:
        loop.call_soon_threadsafe(settle)
    except RuntimeError:
        pass  # the loop is closed: no one is waiting


class AsyncOrvoComm:
    """The OrvoLink control on a thread of its own, for asyncio.

        async with AsyncOrvoComm() as printer:
            await printer.configure(show_tcpip=True, protocol=Protocol.TCP_IP,
                                    printer_ip="192.168.1.50")
            await printer.output("Coffee        2.50\\n")
            await printer.command(Command.FEED_FULL_CUT)
            result = await printer.print()

    Calls run on the control's thread in the order they were made, as
    OrvoComm's; each raises what OrvoComm's raises. At most `queue_size`
    calls wait there at once: more wait on the event loop for room. A call
    whose awaiting task is cancelled still runs (a print cannot be taken
    back), only its result goes unheard. `on_message` is called on the
    control's thread."""

    def __init__(self, *, on_message: Optional[MessageCallback] = None, code_page: str = "cp437",
                 errors: str = "strict", paper_mm: int = 76, queue_size: int = DEFAULT_QUEUE_SIZE) -> None:
        if not isinstance(queue_size, int) or isinstance(queue_size, bool) or queue_size < 1:
            raise OrvoValueError(INVALID_ARGUMENT, f"Invalid procedure call or argument: queue_size is a "
                                 f"number of calls above 0, not {queue_size!r}")
        self._room = asyncio.Semaphore(queue_size)
        self._closing: "Optional[asyncio.Future[None]]" = None
        self._worker = _Worker(lambda: OrvoComm(on_message=on_message, code_page=code_page, errors=errors,
                                                paper_mm=paper_mm))
        self._finalizer = weakref.finalize(self, self._worker.put, None)

    async def run(self, function: Callable[[OrvoComm], T]) -> T:
        """`function(comm)` on the control's thread, with the control; its
        result. For what has no method here (several settings at once, a
        whole receipt in one trip)."""
        if self._closing is not None:
            raise error_for(INVALID_ARGUMENT, "Invalid procedure call or argument: this AsyncOrvoComm "
                            "is closed or being closed")
        return await self._submit(function)

    async def _submit(self, function: Callable[[OrvoComm], T]) -> T:
        async with self._room:
            loop = asyncio.get_running_loop()
            future: "asyncio.Future[T]" = loop.create_future()
            self._worker.put((function, future, loop))
            return await future

    async def configure(self, **settings: Any) -> None:
        """Sets the control's properties by name (protocol=..., tcp_port=...),
        in the order given; the first refused raises, those before it stay."""
        def apply(comm: OrvoComm) -> None:
            for name, value in settings.items():
                if not hasattr(OrvoComm, name) or name in ("closed",) or callable(getattr(OrvoComm, name)):
                    raise AttributeError(f"OrvoComm has no setting {name!r}")
                setattr(comm, name, value)
        await self.run(apply)

    async def read(self, name: str) -> Any:
        """The control's property `name` (protocol, tcp_port, ...)."""
        def get(comm: OrvoComm) -> Any:
            if name.startswith("_") or not hasattr(OrvoComm, name) or callable(getattr(OrvoComm, name)):
                raise AttributeError(f"OrvoComm has no setting {name!r}")
            return getattr(comm, name)
        return await self.run(get)

    async def initialise_print_job(self) -> None:
        """Empties the print job."""
        await self.run(lambda comm: comm.initialise_print_job())

    async def output(self, data: Union[Bytes, str], code_page: Optional[str] = None,
                     errors: Optional[str] = None) -> None:
        """Appends `data` to the job, as OrvoComm.output. A bytearray or a
        memoryview is copied first: the caller may change it at once."""
        if isinstance(data, (bytearray, memoryview)):
            data = bytes(data)
        await self.run(lambda comm: comm.output(data, code_page, errors))

    async def command(self, command: Command) -> None:
        """Appends one printer command."""
        await self.run(lambda comm: comm.command(command))

    async def job_bytes(self) -> bytes:
        """The job as it stands."""
        return await self.run(lambda comm: comm.job_bytes())

    async def print(self, stall: float = 10.0, timeout: Optional[float] = None) -> PrintResult:
        """Delivers the job, as OrvoComm.print with `wait`: once the printer
        has acknowledged every byte, the bytes and the seconds it took; a
        print not ended within `timeout` seconds is cancelled (OrvoError 18)."""
        return await self.run(lambda comm: comm.print(True, stall, timeout))

    async def print_test_page(self, stall: float = 10.0) -> PrintResult:
        """Delivers the control's test page as `print` delivers a job."""
        return await self.run(lambda comm: comm.print_test_page(True, stall))

    async def close(self) -> None:
        """Releases the control after the calls made before, and ends its
        thread. Closing again awaits the same end."""
        if self._closing is None:
            self._closing = asyncio.ensure_future(self._close())
        await asyncio.shield(self._closing)

    async def _close(self) -> None:
        try:
            await self._submit(lambda comm: comm.close())
        finally:
            self._finalizer()

    @property
    def closed(self) -> bool:
        """True once close() has been called."""
        return self._closing is not None

    async def __aenter__(self) -> AsyncOrvoComm:
        return self

    async def __aexit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                        traceback: Optional[TracebackType]) -> None:
        if kind is None:
            await self.close()
            return
        # The error under way is the one to see, as OrvoComm's exit does.
        try:
            await self.close()
        except OrvoError as failure:
            logger.error("%s (while releasing after %s)", failure, kind.__name__)

    def __repr__(self) -> str:
        return f"<AsyncOrvoComm {'closed' if self._closing is not None else 'open'}>"


__all__ = ["AsyncOrvoComm"]
