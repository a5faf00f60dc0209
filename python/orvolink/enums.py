"""The control's enumerations and printer commands.

Each member's value is the list position the control takes for it (the
baud rate 9600 is position 2), in the order of the control's own lists;
the values are the library's own, from _names.
"""
from __future__ import annotations

import enum

from . import _names


class Protocol(enum.Enum):
    """The channel a print goes over."""

    DIRECT_PARALLEL = _names.OC_DirectParallel
    DIRECT_SERIAL = _names.OC_DirectSerial
    TCP_IP = _names.OC_TCPIP
    SPOOLER = _names.OC_Spooler
    FILE = _names.OC_File


class BaudRate(enum.Enum):
    """Direct Serial's speed."""

    B1200 = _names.OC_1200
    B2400 = _names.OC_2400
    B9600 = _names.OC_9600
    B14400 = _names.OC_14400
    B19200 = _names.OC_19200
    B38400 = _names.OC_38400


class DataBits(enum.Enum):
    """Direct Serial's data bits."""

    EIGHT = _names.OC_DATABITS_8
    SEVEN = _names.OC_DATABITS_7


class Parity(enum.Enum):
    """Direct Serial's parity."""

    NONE = _names.OC_PARITY_NONE
    ODD = _names.OC_PARITY_ODD
    EVEN = _names.OC_PARITY_EVEN


class Appearance(enum.Enum):
    """How the connection panel is drawn."""

    FLAT = _names.SHOW_FLAT
    THREE_D = _names.SHOW_3D


class Command(enum.Enum):
    """The printer's thirty single commands, for ``OrvoComm.command``."""

    FULL_CUT = _names.OC_FULL_CUT
    PARTIAL_CUT = _names.OC_PARTIAL_CUT
    FEED_FULL_CUT = _names.OC_FEED_FULL_CUT
    FEED_PARTIAL_CUT = _names.OC_FEED_PARTIAL_CUT
    OPEN_CASH_DRAWER_1 = _names.OC_OPEN_CASH_DRAWER_1
    OPEN_CASH_DRAWER_2 = _names.OC_OPEN_CASH_DRAWER_2
    EMPHASIZE_ON = _names.OC_EMPHASIZE_ON
    EMPHASIZE_OFF = _names.OC_EMPHASIZE_OFF
    INVERT_ON = _names.OC_INVERT_ON
    INVERT_OFF = _names.OC_INVERT_OFF
    UNDERLINE_ON = _names.OC_UNDERLINE_ON
    UNDERLINE_OFF = _names.OC_UNDERLINE_OFF
    UPPERLINE_ON = _names.OC_UPPERLINE_ON
    UPPERLINE_OFF = _names.OC_UPPERLINE_OFF
    FORM_FEED = _names.OC_FORM_FEED
    INITIALISE = _names.OC_INITIALISE
    RESET = _names.OC_RESET
    BEEP = _names.OC_BEEP
    WIDTH_X1 = _names.OC_WIDTH_X1
    WIDTH_X2 = _names.OC_WIDTH_X2
    WIDTH_X3 = _names.OC_WIDTH_X3
    WIDTH_X4 = _names.OC_WIDTH_X4
    WIDTH_X5 = _names.OC_WIDTH_X5
    WIDTH_X6 = _names.OC_WIDTH_X6
    HEIGHT_X1 = _names.OC_HEIGHT_X1
    HEIGHT_X2 = _names.OC_HEIGHT_X2
    HEIGHT_X3 = _names.OC_HEIGHT_X3
    HEIGHT_X4 = _names.OC_HEIGHT_X4
    HEIGHT_X5 = _names.OC_HEIGHT_X5
    HEIGHT_X6 = _names.OC_HEIGHT_X6
