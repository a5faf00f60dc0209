"""The errors the control raises, as Python exceptions.

Every error keeps the control's number (13 Type mismatch, 10061 Connection
refused, ...) and its description. The families a caller usually wants to
tell apart have classes of their own; the refused values are also
ValueError (and a wrong type TypeError), so that ``except ValueError``
still catches a value the control refuses.
"""
from __future__ import annotations

from typing import Dict, NamedTuple, Optional, Tuple, Type, TypeVar

from . import _errors

# Numbers of the errors raised by the package itself, before the library
# sees a value. They are the control's own numbers for the same faults.
INVALID_ARGUMENT = _errors.INVALID_PROCEDURE_CALL
OVERFLOW = _errors.OVERFLOW
TYPE_MISMATCH = _errors.TYPE_MISMATCH
INVALID_PROPERTY_VALUE = _errors.INVALID_PROPERTY_VALUE


class OrvoError(Exception):
    """An error of the control: ``number`` and ``description``.

    Raised by a wait (``wait()``, ``print()`` with ``wait``, leaving the
    ``with`` block), it is the first of the prints since the wait before
    that failed, and ``failures`` lists every one of them, up to the
    library's ORVO_MOST_FAILED_PRINTS (10000); ``failure_count`` counts
    them all, also past those kept.

    The error of a print tells how far its job got, exact at the moment it
    failed: ``total`` bytes in the job, ``sent`` handed to the line,
    ``acknowledged`` by the printer, and ``may_have_printed``: False when
    the printer took none of the job (sending it again is safe), True when
    it acknowledged any of it (it may have printed part or all of the job:
    check it before sending the job again). They are None for an error that
    is not a print's (a value refused, a closed instance)."""

    number: int
    description: str
    failures: Tuple["PrintFailure", ...]
    failure_count: int
    total: Optional[int]
    sent: Optional[int]
    acknowledged: Optional[int]
    may_have_printed: Optional[bool]

    def __init__(self, number: int, description: str) -> None:
        super().__init__(number, description)
        self.number = number
        self.description = description
        self.failures = ()
        self.failure_count = 0
        self.total = None
        self.sent = None
        self.acknowledged = None
        self.may_have_printed = None

    def __str__(self) -> str:
        return f"{self.number}: {self.description}"


class PrintFailure(NamedTuple):
    """A print that failed: its place among the prints a wait reported on
    (1 for the first after the wait before) and its error, which carries
    the print's figures; ``total``, ``sent``, ``acknowledged`` and
    ``may_have_printed`` are the error's."""

    print: int
    error: OrvoError

    @property
    def total(self) -> int:
        """The job's bytes."""
        return _figure(self.error.total, self.error)

    @property
    def sent(self) -> int:
        """Bytes handed to the line."""
        return _figure(self.error.sent, self.error)

    @property
    def acknowledged(self) -> int:
        """Bytes the printer acknowledged (over TCP/IP its system; over the
        other channels the line, device, file or spooler that took them)."""
        return _figure(self.error.acknowledged, self.error)

    @property
    def may_have_printed(self) -> bool:
        """True when the printer acknowledged any byte: check it before
        sending the job again; False when it took none: resending is safe."""
        return _figure(self.error.may_have_printed, self.error)


F = TypeVar("F", int, bool)


def _figure(value: Optional[F], error: OrvoError) -> F:
    # The package gives every failed print its figures; a PrintFailure made
    # around another error has none to tell, and must not pass for one
    # whose printer took nothing.
    if value is None:
        raise ValueError(f"error {error.number} is not a print's: it has no figures")
    return value


class OrvoValueError(OrvoError, ValueError):
    """A value the control refuses: 5 Invalid procedure call or argument,
    6 Overflow, 380 Invalid property value. Nothing changed."""


class OrvoTypeError(OrvoValueError, TypeError):
    """13 Type mismatch: a value of a type the member does not take."""


class OrvoDeviceError(OrvoError):
    """A device, file, serial port or spooler printer failed: 24 Device
    timeout (no byte taken for the stall deadline), 52 to 76 the file and
    device errors, 8000s the serial port's. (Not an OSError: its numbers
    are the control's, not the system's.)"""


class OrvoConnectionError(OrvoError):
    """A TCP/IP printer could not be reached or broke the connection
    (10000s: 10061 Connection refused, 10060 timed out, also when the
    printer acknowledges no byte for the stall deadline, 10054 reset,
    11001 Host not found)."""


# The class of each family the library's table names.
_BY_FAMILY: Dict[str, Type[OrvoError]] = {
    "value": OrvoValueError,
    "type": OrvoTypeError,
    "device": OrvoDeviceError,
    "connection": OrvoConnectionError,
}


def error_for(number: int, description: str) -> OrvoError:
    """The exception of the family that `number` belongs to."""
    for first, last, family in _errors.FAMILIES:
        if first <= number <= last:
            return _BY_FAMILY[family](number, description)
    return OrvoError(number, description)
