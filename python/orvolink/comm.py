"""OrvoComm: the control, with its properties as attributes."""
from __future__ import annotations

import ctypes
import difflib
import enum
import logging
import math
import os
import threading
import time
from types import TracebackType
from typing import (TYPE_CHECKING, Any, Callable, Generic, List, Literal, Optional, Set, Tuple, Type, TypeVar, Union,
                    overload)

from . import _library, _names
from ._library import BOOLEAN, FALSE, GET, LET, LONG, METHOD, TEXT, TRUE, OrvoResult, OrvoValue
from .enums import Appearance, BaudRate, Command, DataBits, Parity, Protocol
from .errors import (INVALID_ARGUMENT, INVALID_PROPERTY_VALUE, OVERFLOW, TYPE_MISMATCH, OrvoError,
                     OrvoTypeError, OrvoValueError, PrintFailure, error_for)
from .results import PrintResult

LIBRARY = _library.load()

logger = logging.getLogger("orvolink")
# The control's messages are the program's to show: without a handler of
# its own, logging would print them on standard error.
logger.addHandler(logging.NullHandler())

MessageCallback = Callable[[str, str], None]
Bytes = Union[bytes, bytearray, memoryview]

# Member numbers of the control's interface.
_INITIALISE_PRINT_JOB = _names.MEMBER_OrvoComm_InitialisePrintJob
_OUTPUT = _names.MEMBER_OrvoComm_Output
_PRINT = _names.MEMBER_OrvoComm_Print
_PRINT_TEST_PAGE = _names.MEMBER_OrvoComm_PrintTestPage
_COMMAND = _names.MEMBER_OrvoComm_Command
_SAVE_SETTINGS = _names.MEMBER_SaveSettings
_LOAD_SETTINGS = _names.MEMBER_LoadSettings

# What orvo_invoke's negative results mean: this package asked for a
# member the library does not have as it was asked.
_CALL_FAULTS = {
    -1: "the library lacks member 0x%08X",
    -2: "member 0x%08X was given the wrong number of arguments",
    -3: "member 0x%08X does not have the kind asked for",
}
_INT16 = (-(2 ** 15), 2 ** 15 - 1)
_INT32 = (-(2 ** 31), 2 ** 31 - 1)
_RELEASE_STALL_MS = 30000
# A call on an instance released, or none: no print was made.
_NO_OBJECT = 91
_get_ident = threading.get_ident
# What output() does with a character the code page lacks: refuses the
# text, or puts the code page's question mark in its place.
_ERRORS = ("strict", "replace")

T = TypeVar("T")
E = TypeVar("E", bound=enum.Enum)
Argument = Tuple[int, int, Optional[bytes]]


def _type_name(value: object) -> str:
    return type(value).__name__


def _latin1(what: str, text: str) -> bytes:
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError as error:
        raise OrvoValueError(INVALID_PROPERTY_VALUE,
                             f"Invalid property value: {what} takes characters U+0000 to U+00FF, "
                             f"not {text[error.start]!r}") from error


class _Property(Generic[T]):
    """One property of the control: converts a value to the control's type
    before anything reaches the library, and back."""

    def __init__(self, member: int, name: str, doc: str) -> None:
        self.member = member
        self.name = name
        self.__doc__ = doc

    def argument(self, value: object) -> Argument:
        raise NotImplementedError

    def value(self, result: OrvoResult) -> T:
        raise NotImplementedError

    @overload
    def __get__(self, comm: None, owner: Type[OrvoComm]) -> _Property[T]: ...
    @overload
    def __get__(self, comm: OrvoComm, owner: Type[OrvoComm]) -> T: ...

    def __get__(self, comm: Optional[OrvoComm], owner: Type[OrvoComm]) -> Union[T, _Property[T]]:
        if comm is None:
            return self
        return self.value(comm._get(self.member))

    def __set__(self, comm: OrvoComm, value: T) -> None:
        comm._let(self.member, self.argument(value))

    def refuse_type(self, value: object, wanted: str) -> OrvoTypeError:
        return OrvoTypeError(TYPE_MISMATCH, f"Type mismatch: {self.name} takes {wanted}, not {_type_name(value)}")


class _EnumProperty(_Property[E]):
    def __init__(self, member: int, name: str, enumeration: Type[E], doc: str) -> None:
        super().__init__(member, name, doc)
        self.enumeration = enumeration

    def argument(self, value: object) -> Argument:
        if isinstance(value, self.enumeration):
            return LONG, int(value.value), None
        wanted = f"a {self.enumeration.__name__}"
        if isinstance(value, int) and not isinstance(value, (bool, enum.Enum)):
            names = ", ".join(f"{self.enumeration.__name__}.{m.name}" for m in self.enumeration)
            raise OrvoValueError(INVALID_PROPERTY_VALUE,
                                 f"Invalid property value: {self.name} takes {wanted} ({names}), not {value}")
        raise self.refuse_type(value, wanted)

    def value(self, result: OrvoResult) -> E:
        return self.enumeration(result.integer)


class _IntegerProperty(_Property[int]):
    """A 16-bit number of the control."""

    def argument(self, value: object) -> Argument:
        if not isinstance(value, int) or isinstance(value, (bool, enum.Enum)):
            raise self.refuse_type(value, "an int")
        if not _INT16[0] <= value <= _INT16[1]:
            raise OrvoValueError(OVERFLOW, f"Overflow: {self.name} takes {_INT16[0]} to {_INT16[1]}, not {value}")
        return LONG, value, None

    def value(self, result: OrvoResult) -> int:
        return int(result.integer)


class _BooleanProperty(_Property[bool]):
    def argument(self, value: object) -> Argument:
        if not isinstance(value, bool):
            raise self.refuse_type(value, "a bool")
        return BOOLEAN, TRUE if value else FALSE, None

    def value(self, result: OrvoResult) -> bool:
        return bool(result.integer != 0)


class _TextProperty(_Property[str]):
    """Text of one byte a character (U+0000 to U+00FF)."""

    def argument(self, value: object) -> Argument:
        if not isinstance(value, str):
            raise self.refuse_type(value, "a str")
        return TEXT, 0, _latin1(self.name, value)

    def value(self, result: OrvoResult) -> str:
        return ctypes.string_at(result.text, result.length).decode("latin-1") if result.length else ""


class _PathProperty(_TextProperty):
    """A path: a str or a path object (its characters U+0000 to U+00FF)."""

    def argument(self, value: object) -> Argument:
        if isinstance(value, os.PathLike):
            value = os.fspath(value)
        if not isinstance(value, str):
            raise self.refuse_type(value, "a str or a path object")
        return super().argument(value)


def _unknown_attribute(name: str) -> str:
    if hasattr(OrvoComm, name):
        return f"OrvoComm's {name!r} cannot be set: it is no setting"
    settable = sorted(OrvoComm._PUBLIC_ATTRIBUTES.union(
        n for n, v in vars(OrvoComm).items() if isinstance(v, _Property)))
    close = difflib.get_close_matches(name, settable, n=1)
    hint = f" (did you mean {close[0]!r}?)" if close else ""
    return f"OrvoComm has no attribute {name!r} to set{hint}"


def _errors_of(errors: object) -> str:
    if not isinstance(errors, str):
        raise OrvoTypeError(TYPE_MISMATCH, f"Type mismatch: errors takes a str, not {_type_name(errors)}")
    if errors not in _ERRORS:
        raise OrvoValueError(INVALID_ARGUMENT, f"Invalid procedure call or argument: errors is \"strict\" or "
                             f"\"replace\", not {errors!r}")
    return errors


class OrvoComm:
    """The OrvoLink control: build a print job and deliver it.

    Use it as a context manager; on exit it is released, after the delivery
    under way (a TCP/IP job goes on after ``print(wait=False)``) has ended.
    Every call must come from the thread that made the instance.

    The control's messages ("TCP/IP Error!") go to `on_message(caption,
    text)` when given, else to the logger ``orvolink`` as errors.
    """

    protocol = _EnumProperty(_names.MEMBER_Protocol, "protocol", Protocol,
                             "The channel a print goes over (Protocol.TCP_IP, ...); a channel is "
                             "chosen only while it is shown (show_tcpip, ...).")
    show_direct_parallel = _BooleanProperty(_names.MEMBER_ShowDirectParallel, "show_direct_parallel",
                                            "Whether the control offers printing straight to a parallel port.")
    show_direct_serial = _BooleanProperty(_names.MEMBER_ShowDirectSerial, "show_direct_serial",
                                          "Whether the control offers printing straight to a serial port.")
    show_spooler = _BooleanProperty(_names.MEMBER_ShowSpooler, "show_spooler",
                                    "Whether the control offers printing through the print spooler.")
    show_tcpip = _BooleanProperty(_names.MEMBER_ShowTCPIP, "show_tcpip",
                                  "Whether the control offers printing to a raw TCP/IP printer.")
    show_file_output = _BooleanProperty(_names.MEMBER_ShowFileOutput, "show_file_output",
                                        "Whether the control offers printing to a file.")
    printer_ip = _TextProperty(_names.MEMBER_PrinterIP, "printer_ip",
                               "The address of the TCP/IP printer (192.168.1.50).")
    tcp_port = _IntegerProperty(_names.MEMBER_TCPPort, "tcp_port",
                                "The port of the TCP/IP printer, 9100 unless set; 16-bit, up to 32767.")
    parallel_port_num = _IntegerProperty(_names.MEMBER_ParallelPortNum, "parallel_port_num",
                                         "The parallel port a direct print goes to (1 for LPT1).")
    serial_port_num = _IntegerProperty(_names.MEMBER_SerialPortNum, "serial_port_num",
                                       "The serial port a direct print goes to (1 for COM1).")
    baud_rate = _EnumProperty(_names.MEMBER_BaudRate, "baud_rate", BaudRate,
                              "The speed of the serial line (BaudRate.B9600, ...).")
    data_bits = _EnumProperty(_names.MEMBER_DataBits, "data_bits", DataBits,
                              "The data bits of the serial line (DataBits.EIGHT, ...).")
    parity = _EnumProperty(_names.MEMBER_Parity, "parity", Parity,
                           "The parity of the serial line (Parity.NONE, ...).")
    output_file = _PathProperty(_names.MEMBER_OutputFile, "output_file",
                                "The file a print to a file writes; a path object is taken too.")
    spool_printer = _TextProperty(_names.MEMBER_SpoolPrinter, "spool_printer",
                                  "The spooler's printer a spooled print goes to (reads back only a listed one).")
    visual_appearance = _EnumProperty(_names.MEMBER_VisualAppearance, "visual_appearance", Appearance,
                                      "How the control's panel is drawn (Appearance.FLAT, ...).")

    # What a program may set besides the control's properties.
    _PUBLIC_ATTRIBUTES = frozenset({"code_page", "errors", "on_message", "paper_mm"})

    def __init__(self, *, on_message: Optional[MessageCallback] = None, code_page: str = "cp437",
                 errors: str = "strict", paper_mm: int = 76) -> None:
        """`code_page` encodes the str that `output` is given; `errors` says
        what becomes of a character it lacks: "strict" refuses the text,
        "replace" prints "?" in its place. `paper_mm` is the printer's paper
        width (58 or 76), which a Receipt lays its lines out for: it must be
        what the printer's Paper Width memory switch is set to."""
        self._thread = threading.get_ident()
        self._errors = "strict"
        self.errors = errors
        self.paper_mm = paper_mm
        self._lib = LIBRARY.cdll
        self._invoke = self._lib.orvo_invoke
        self.code_page = code_page
        self.on_message = on_message
        self._callback_error: Optional[BaseException] = None
        # Inside on_message: the library is in a call of this instance.
        self._in_message = False
        # A print whose result no one has been told yet.
        self._unreported = False
        # The prints since the last wait's report, by their place in the
        # next one, and those of them whose error the print raised itself:
        # the wait's report does not tell those again. A wait ends the
        # round; the first print after it starts the next.
        self._prints = 0
        self._raised_at_once: Set[int] = set()
        self._waited = False
        self._arg = OrvoValue()
        self._arg_ref = ctypes.byref(self._arg)
        # Output's own argument, always text.
        self._text = OrvoValue(TEXT, 0, None, 0)
        self._text_ref = ctypes.byref(self._text)
        self._result = OrvoResult()
        self._result_ref = ctypes.byref(self._result)
        handle = self._lib.orvo_create(b"OrvoLink.OrvoComm")
        if not handle:
            raise OrvoError(7, "Out of memory: the library made no OrvoLink.OrvoComm")
        self._handle: Optional[ctypes.c_void_p] = ctypes.c_void_p(handle)
        # Kept as long as the instance may call it.
        self._handler = _library.MESSAGE_HANDLER(self._message)
        self._lib.orvo_set_message_handler(self._handle, self._handler, None)

    # --- the job ---------------------------------------------------------

    def initialise_print_job(self) -> None:
        """Empties the print job."""
        self._call(_INITIALISE_PRINT_JOB)

    @property
    def paper_mm(self) -> int:
        """The printer's paper width in millimetres, 58 or 76 (76 unless
        given), as its Paper Width memory switch is set: a Receipt of this
        printer has as many columns as that paper holds (32 or 48). Any
        other width is an OrvoValueError (5)."""
        return self._paper_mm

    @paper_mm.setter
    def paper_mm(self, paper_mm: int) -> None:
        # The layout knows the widths the printer has, and refuses others.
        from .layout import paper_columns
        paper_columns(paper_mm)
        self._paper_mm = paper_mm

    @property
    def errors(self) -> str:
        """What `output` does with a character the code page lacks:
        "strict" (the default) refuses the whole text with an
        OrvoValueError, "replace" appends "?" in its place."""
        return self._errors

    @errors.setter
    def errors(self, errors: str) -> None:
        self._errors = _errors_of(errors)

    def output(self, data: Union[Bytes, str], code_page: Optional[str] = None, errors: Optional[str] = None) -> None:
        """Appends `data` to the job: bytes as they are, a str encoded with
        `code_page` (the instance's, cp437 unless given). A character the
        code page lacks is an OrvoValueError, and nothing is appended,
        unless `errors` (the instance's unless given) is "replace": then
        "?" stands in its place."""
        if type(data) is not bytes or errors is not None:
            data = self._job_bytes(data, code_page, errors)
        if _get_ident() != self._thread:
            raise self._wrong_thread()
        arg = self._text
        arg.text = data
        arg.length = len(data)
        status = self._invoke(self._handle, _OUTPUT, METHOD, self._text_ref, 1, None)
        if status or self._callback_error is not None:
            self._raise(status, _OUTPUT)

    def command(self, command: Command) -> None:
        """Appends one printer command."""
        if not isinstance(command, Command):
            if isinstance(command, int) and not isinstance(command, (bool, enum.Enum)):
                raise OrvoValueError(INVALID_ARGUMENT, f"Invalid procedure call or argument: command takes "
                                     f"a Command (Command.FEED_FULL_CUT, ...), not {command}")
            raise OrvoTypeError(TYPE_MISMATCH, f"Type mismatch: command takes a Command, not {_type_name(command)}")
        self._call(_COMMAND, (LONG, command.value, None))

    def job_bytes(self) -> bytes:
        """The job as it stands: the bytes `print` would deliver now (the
        commands as the printer takes them), for a test or a preview."""
        self._check_thread()
        data = ctypes.c_void_p()
        length = ctypes.c_size_t()
        status = self._lib.orvo_print_job(self._handle, ctypes.byref(data), ctypes.byref(length))
        if status:
            self._raise(status, 0)
        return ctypes.string_at(data, length.value) if length.value else b""

    @overload
    def print(self, wait: Literal[True] = ..., stall: float = ..., timeout: Optional[float] = ...) -> PrintResult: ...
    @overload
    def print(self, wait: Literal[False], stall: float = ..., timeout: None = ...) -> None: ...
    @overload
    def print(self, wait: bool, stall: float = ..., timeout: Optional[float] = ...) -> Optional[PrintResult]: ...

    def print(self, wait: bool = True, stall: float = 10.0, timeout: Optional[float] = None) -> Optional[PrintResult]:
        """Delivers the job over the protocol chosen; the job stays.

        With `wait`, returns once the printer has acknowledged every byte,
        what happened as a PrintResult (the job's bytes, the seconds the
        delivery took), and raises when the delivery fails, also when the printer
        acknowledges no byte for `stall` seconds (10060 over TCP/IP, 24 over
        the other channels); the error tells how far the job got. A print
        that has not ended `timeout` seconds after the call (none unless
        given; only with `wait`) is cancelled, however the printer is doing:
        it raises OrvoError 18 (User interrupt occurred) with its figures,
        and over TCP/IP its connection is closed at once. Without
        it, a TCP/IP job goes on only while this instance is inside a call:
        learn how it ended with `wait()`. (A print that fails at once, as a
        file or a serial line does, raises then too, without the figures,
        and no wait tells that failure again.)"""
        return self._deliver(_PRINT, wait, stall, timeout)

    @overload
    def print_test_page(self, wait: Literal[True] = ..., stall: float = ...) -> PrintResult: ...
    @overload
    def print_test_page(self, wait: Literal[False], stall: float = ...) -> None: ...
    @overload
    def print_test_page(self, wait: bool, stall: float = ...) -> Optional[PrintResult]: ...

    def print_test_page(self, wait: bool = True, stall: float = 10.0) -> Optional[PrintResult]:
        """Delivers the control's test page as `print` delivers a job."""
        return self._deliver(_PRINT_TEST_PAGE, wait, stall)

    def wait(self, stall: float = 10.0) -> None:
        """Waits for the delivery under way; raises the error of the first
        print since the last wait that failed, with every failed one in its
        ``failures`` and how many failed in its ``failure_count``."""
        stall_ms = self._stall_ms(stall)
        self._check_thread()
        failure = self._wait(stall_ms)
        self._unreported = False
        self._raise_pending()
        if failure is not None:
            raise failure

    # --- settings --------------------------------------------------------

    def save_settings(self, section: str) -> None:
        """Keeps the settings under `section` of the user's settings store."""
        self._call(_SAVE_SETTINGS, self._section(section))

    def load_settings(self, section: str) -> None:
        """Takes the settings kept under `section`."""
        self._call(_LOAD_SETTINGS, self._section(section))

    # --- lifetime --------------------------------------------------------

    def close(self) -> None:
        """Releases the instance, after the delivery under way has ended;
        raises the error of a print no one has waited for. Closing twice
        does nothing."""
        if self._handle is None:
            return
        self._check_thread()
        if self._in_message:
            raise error_for(INVALID_ARGUMENT, "Invalid procedure call or argument: an OrvoComm cannot be "
                            "closed from its own on_message")
        failure = None
        if self._unreported:
            failure = self._wait(_RELEASE_STALL_MS)
            self._unreported = False
        handle, self._handle = self._handle, None
        self._lib.orvo_release(handle)
        self._raise_pending()
        if failure is not None:
            raise failure

    @property
    def closed(self) -> bool:
        """True once the instance is released (close(), or leaving its with block)."""
        return self._handle is None

    def __enter__(self) -> OrvoComm:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        if kind is None:
            self.close()
            return
        # The error under way is the one to see; a delivery that failed as
        # well is logged, not raised over it.
        try:
            self.close()
        except OrvoError as failure:
            logger.error("%s (while releasing after %s)", failure, kind.__name__)

    def __del__(self) -> None:
        # Released where it was made, never from another thread.
        handle = getattr(self, "_handle", None)
        if handle is not None and threading.get_ident() == self._thread:
            self._handle = None
            self._lib.orvo_release(handle)

    if not TYPE_CHECKING:
        # Hidden from the type checker, which then still refuses unknown
        # attributes itself instead of taking whatever this accepts.
        def __setattr__(self, name: str, value: object) -> None:
            # A misspelt property (prnter_ip) would otherwise be a new
            # attribute that nothing reads, and the job would go elsewhere.
            # A subclass may add attributes of its own, not replace ours.
            if not (name.startswith("_") or name in self._PUBLIC_ATTRIBUTES
                    or isinstance(getattr(OrvoComm, name, None), _Property)
                    or (type(self) is not OrvoComm and not hasattr(OrvoComm, name))):
                raise AttributeError(_unknown_attribute(name))
            object.__setattr__(self, name, value)

    def __repr__(self) -> str:
        return f"<OrvoComm {'closed' if self._handle is None else 'open'}>"

    # --- calls -------------------------------------------------------------

    def _call(self, member: int, argument: Optional[Argument] = None) -> None:
        self._check_thread()
        if argument is None:
            status = self._invoke(self._handle, member, METHOD, None, 0, None)
        else:
            self._fill(argument)
            status = self._invoke(self._handle, member, METHOD, self._arg_ref, 1, None)
        if status or self._callback_error is not None:
            self._raise(status, member)

    def _get(self, member: int) -> OrvoResult:
        self._check_thread()
        status = self._invoke(self._handle, member, GET, None, 0, self._result_ref)
        if status or self._callback_error is not None:
            self._raise(status, member)
        return self._result

    def _let(self, member: int, argument: Argument) -> None:
        self._check_thread()
        self._fill(argument)
        status = self._invoke(self._handle, member, LET, self._arg_ref, 1, None)
        if status or self._callback_error is not None:
            self._raise(status, member)

    def _fill(self, argument: Argument) -> None:
        kind, integer, text = argument
        arg = self._arg
        arg.type = kind
        arg.integer = integer
        arg.text = text
        arg.length = len(text) if text is not None else 0

    def _deliver(self, member: int, wait: bool, stall: float,
                 timeout: Optional[float] = None) -> Optional[PrintResult]:
        stall_ms = self._stall_ms(stall)
        if timeout is not None:
            self._stall_ms(timeout, "timeout")
            if not wait:
                raise OrvoValueError(INVALID_ARGUMENT, "Invalid procedure call or argument: a timeout needs "
                                     "wait=True (without it, wait() ends the print)")
        self._check_thread()
        if timeout is None:
            return self._deliver_now(member, wait, stall_ms)
        # The library's one call another thread may make: the timer's
        # thread cancels the print, and is gone before the instance may be.
        timer = threading.Timer(timeout, self._lib.orvo_cancel, (self._handle,))
        timer.daemon = True
        timer.start()
        try:
            return self._deliver_now(member, wait, stall_ms)
        finally:
            timer.cancel()
            timer.join()

    def _deliver_now(self, member: int, wait: bool, stall_ms: int) -> Optional[PrintResult]:
        started = time.monotonic()
        if self._waited:
            self._waited = False
            self._prints = 0
            self._raised_at_once.clear()
        status = self._invoke(self._handle, member, METHOD, None, 0, None)
        # A call on a released instance, or one the library refused as
        # asked, made no print.
        printed = status >= 0 and status != _NO_OBJECT
        if printed:
            self._prints += 1
        if not wait:
            if status > 0 and printed and self._callback_error is None:
                self._raised_at_once.add(self._prints)
            if status or self._callback_error is not None:
                self._raise(status, member)
            self._unreported = True
            return None
        if not printed or self._callback_error is not None:
            # The program's callback failed inside the print: that is the
            # error to see, and the print's own is the next wait's.
            self._raise(status, member)
        # A print that failed at once (a file, a serial line) is in the
        # wait's report too: taken from there, its error has the figures,
        # and the next wait does not report it again.
        first = error_for(status, self._description()) if status else None
        self._unreported = False
        failure = self._wait(stall_ms)
        self._raise_pending()
        if failure is None:
            failure = first
        if failure is not None:
            raise failure
        # The job stays after its print: its size is what the printer took.
        length = ctypes.c_size_t()
        self._lib.orvo_print_job(self._handle, None, ctypes.byref(length))
        return PrintResult(length.value, time.monotonic() - started)

    def _wait(self, stall_ms: int) -> Optional[OrvoError]:
        """orvo_wait: None when every print since the last wait arrived
        (or failed and raised its error itself), else the first failure's
        error, carrying every failure kept and the count of all of them."""
        status = self._lib.orvo_wait(self._handle, stall_ms)
        self._waited = True
        if not status:
            return None
        described = self._description()
        kept: List[PrintFailure] = []
        place = ctypes.c_int32()
        figures = _library.OrvoFigures()
        while True:
            index = len(kept)
            number = self._lib.orvo_failed_print(self._handle, index, ctypes.byref(place))
            if number <= 0:
                break
            self._lib.orvo_failed_print_figures(self._handle, index, ctypes.byref(figures))
            error = error_for(number, self._description())
            error.total, error.sent, error.acknowledged = figures.total, figures.sent, figures.acknowledged
            error.may_have_printed = figures.may_have_printed != FALSE
            kept.append(PrintFailure(place.value, error))
        count = self._lib.orvo_failed_print_count(self._handle)
        if not kept and not count:
            # The wait's own error (no print's): a stall it refused.
            return error_for(status, described)
        failures = [failure for failure in kept if failure.print not in self._raised_at_once]
        count -= len(self._raised_at_once)
        if not count:
            return None
        if failures:
            told = failures[0].error
            first = error_for(told.number, told.description)
            first.total, first.sent, first.acknowledged = told.total, told.sent, told.acknowledged
            first.may_have_printed = told.may_have_printed
        else:
            # Every failure kept was raised by its print; those past the
            # kept ones are known only by their count.
            first = error_for(status, described)
        first.failures = tuple(failures)
        first.failure_count = count
        return first

    def _raise(self, status: int, member: int) -> None:
        self._raise_pending()
        if status > 0:
            raise error_for(status, self._description())
        if status < 0:
            raise OrvoError(status, _CALL_FAULTS.get(status, "member 0x%08X failed") % member)

    def _raise_pending(self) -> None:
        error, self._callback_error = self._callback_error, None
        if error is not None:
            raise error

    def _description(self) -> str:
        text: Optional[bytes] = self._lib.orvo_error_description(self._handle)
        return text.decode("utf-8", "replace") if text else ""

    def _message(self, user: Any, caption: Optional[bytes], text: Optional[bytes]) -> None:
        caption_text = caption.decode("utf-8", "replace") if caption else ""
        message = text.decode("utf-8", "replace") if text else ""
        callback = self.on_message
        if callback is None:
            logger.error("%s", message)
            return
        self._in_message = True
        try:
            callback(caption_text, message)
        except BaseException as error:  # raised to the caller once the library has returned
            if self._callback_error is None:
                self._callback_error = error
        finally:
            self._in_message = False

    def _check_thread(self) -> None:
        if threading.get_ident() != self._thread:
            raise self._wrong_thread()

    def _wrong_thread(self) -> OrvoError:
        return error_for(INVALID_ARGUMENT, "Invalid procedure call or argument: an OrvoComm is used "
                         "only on the thread that made it")

    def _job_bytes(self, data: object, code_page: Optional[str], errors: Optional[str]) -> bytes:
        handling = self._errors if errors is None else _errors_of(errors)
        if isinstance(data, (bytes, bytearray, memoryview)):
            return bytes(data)
        if isinstance(data, str):
            page = code_page or self.code_page
            try:
                return data.encode(page, handling)
            except UnicodeEncodeError as error:
                raise OrvoValueError(INVALID_ARGUMENT, f"Invalid procedure call or argument: {page} has no "
                                     f"{data[error.start]!r} (at {error.start}); nothing was appended") from error
            except LookupError as error:
                raise OrvoValueError(INVALID_ARGUMENT, f"Invalid procedure call or argument: no code page "
                                     f"named {page!r}") from error
        raise OrvoTypeError(TYPE_MISMATCH, f"Type mismatch: output takes bytes or str, not {_type_name(data)}")

    def _section(self, section: object) -> Argument:
        if not isinstance(section, str):
            raise OrvoTypeError(TYPE_MISMATCH, f"Type mismatch: a section is a str, not {_type_name(section)}")
        return TEXT, 0, _latin1("a section", section)

    @staticmethod
    def _stall_ms(stall: object, name: str = "stall") -> int:
        if not isinstance(stall, (int, float)) or isinstance(stall, bool):
            raise OrvoTypeError(TYPE_MISMATCH, f"Type mismatch: {name} is seconds, not {_type_name(stall)}")
        if not stall > 0 or (isinstance(stall, float) and math.isinf(stall)):
            raise OrvoValueError(INVALID_ARGUMENT, f"Invalid procedure call or argument: {name} must be "
                                 f"a number of seconds above 0, not {stall}")
        # Compared before multiplying: a number near the float's limit has
        # no milliseconds a float can hold.
        if stall > _INT32[1] / 1000:
            raise OrvoValueError(OVERFLOW, f"Overflow: {name} may be up to {_INT32[1] // 1000} seconds, not {stall}")
        return min(int(math.ceil(stall * 1000)), _INT32[1])


__all__ = ["OrvoComm", "MessageCallback"]
