"""The control's enumerations and printer commands.

Each member's value is the list position the control takes for it (the
baud rate 9600 is position 2), in the order of the control's own lists.
"""
from __future__ import annotations

import enum


class Protocol(enum.Enum):
    """The channel a print goes over."""

    DIRECT_PARALLEL = 0
    DIRECT_SERIAL = 1
    TCP_IP = 2
    SPOOLER = 3
    FILE = 4


class BaudRate(enum.Enum):
    """Direct Serial's speed."""

    B1200 = 0
    B2400 = 1
    B9600 = 2
    B14400 = 3
    B19200 = 4
    B38400 = 5


class DataBits(enum.Enum):
    """Direct Serial's data bits."""

    EIGHT = 0
    SEVEN = 1


class Parity(enum.Enum):
    """Direct Serial's parity."""

    NONE = 0
    ODD = 1
    EVEN = 2


class Appearance(enum.Enum):
    """How the connection panel is drawn."""

    FLAT = 0
    THREE_D = 1


class Command(enum.Enum):
    """The printer's thirty single commands, for ``OrvoComm.command``."""

    FULL_CUT = 0
    PARTIAL_CUT = 1
    FEED_FULL_CUT = 2
    FEED_PARTIAL_CUT = 3
    OPEN_CASH_DRAWER_1 = 4
    OPEN_CASH_DRAWER_2 = 5
    EMPHASIZE_ON = 6
    EMPHASIZE_OFF = 7
    INVERT_ON = 8
    INVERT_OFF = 9
    UNDERLINE_ON = 10
    UNDERLINE_OFF = 11
    UPPERLINE_ON = 12
    UPPERLINE_OFF = 13
    FORM_FEED = 14
    INITIALISE = 15
    RESET = 16
    BEEP = 17
    WIDTH_X1 = 18
    WIDTH_X2 = 19
    WIDTH_X3 = 20
    WIDTH_X4 = 21
    WIDTH_X5 = 22
    WIDTH_X6 = 23
    HEIGHT_X1 = 24
    HEIGHT_X2 = 25
    HEIGHT_X3 = 26
    HEIGHT_X4 = 27
    HEIGHT_X5 = 28
    HEIGHT_X6 = 29
