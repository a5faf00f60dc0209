"""OrvoLink for Python: raw print jobs for the QV318 receipt printer.

    from orvolink import OrvoComm, Protocol, Command

    with OrvoComm() as printer:
        printer.show_tcpip = True
        printer.protocol = Protocol.TCP_IP
        printer.printer_ip = "192.168.1.50"
        printer.output("Coffee        2.50\\n")
        printer.command(Command.FEED_FULL_CUT)
        printer.print()

Importing the package loads liborvolink (``ORVOLINK_LIBRARY``, else the
soname ``liborvolink.so.0``); a library that is missing or too old is an
ImportError that says what was looked for.
"""
from .aio import AsyncOrvoComm
from .comm import LIBRARY, MessageCallback, OrvoComm
from .enums import Appearance, BaudRate, Command, DataBits, Parity, Protocol
from .errors import (OrvoConnectionError, OrvoDeviceError, OrvoError, OrvoTypeError, OrvoValueError,
                     PrintFailure)
from .layout import OrvoLayoutError, Receipt, paper_columns
from .results import PrintResult

# The library's own version, from its file (liborvolink.so.0.1.0.26).
__version__: str = LIBRARY.version
# The library file loaded.
library_path: str = LIBRARY.path

__all__ = [
    "Appearance", "AsyncOrvoComm", "BaudRate", "Command", "DataBits", "MessageCallback", "OrvoComm",
    "OrvoConnectionError", "OrvoDeviceError", "OrvoError", "OrvoTypeError", "OrvoValueError", "Parity", "PrintFailure",
    "PrintResult", "Protocol", "OrvoLayoutError", "Receipt", "paper_columns", "__version__", "library_path",
]
