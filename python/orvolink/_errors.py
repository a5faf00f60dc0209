"""The control's error numbers, as orvolink_names.h gives them to C hosts
(without the ORVO_E_ prefix), and the families that errors.py gives a class each.

Written by orvolink-names from the library's own tables; do not edit: run
`cmake --build build --target orvolink_names` to write it again.
"""
from typing import Final, Tuple

INVALID_PROCEDURE_CALL: Final = 5
OVERFLOW: Final = 6
OUT_OF_MEMORY: Final = 7
TYPE_MISMATCH: Final = 13
USER_INTERRUPT: Final = 18
DEVICE_TIMEOUT: Final = 24
BAD_FILE_NAME: Final = 52
FILE_NOT_FOUND: Final = 53
DEVICE_IO_ERROR: Final = 57
DISK_FULL: Final = 61
INPUT_PAST_END_OF_FILE: Final = 62
DEVICE_UNAVAILABLE: Final = 68
PERMISSION_DENIED: Final = 70
PATH_FILE_ACCESS_ERROR: Final = 75
PATH_NOT_FOUND: Final = 76
INVALID_FILE_FORMAT: Final = 321
INVALID_PROPERTY_VALUE: Final = 380
NO_SUCH_PROPERTY: Final = 438
NOT_AVAILABLE: Final = 445
PRINTER_ERROR: Final = 482
INVALID_PORT_NUMBER: Final = 8002
PORT_ALREADY_OPEN: Final = 8005
DEVICE_NOT_OPEN: Final = 8012
ACCESS_DENIED: Final = 10013
SOCKET_INVALID_ARGUMENT: Final = 10022
ADDRESS_FAMILY_NOT_SUPPORTED: Final = 10047
ADDRESS_IN_USE: Final = 10048
ADDRESS_NOT_AVAILABLE: Final = 10049
NETWORK_DOWN: Final = 10050
NETWORK_UNREACHABLE: Final = 10051
CONNECTION_RESET: Final = 10054
NO_BUFFER_SPACE: Final = 10055
TIMED_OUT: Final = 10060
CONNECTION_REFUSED: Final = 10061
HOST_UNREACHABLE: Final = 10065
HOST_NOT_FOUND: Final = 11001
WRONG_STATE: Final = 40006

# (first, last, family): the numbers from first to last belong to the family;
# a number in no row belongs to none.
FAMILIES: Final[Tuple[Tuple[int, int, str], ...]] = (
    (5, 6, "value"),  # an argument or a number out of range
    (13, 13, "type"),  # a value of a type the member does not take
    (380, 380, "value"),  # a value the property refuses
    (24, 24, "device"),  # no byte taken for the stall deadline
    (52, 76, "device"),  # the file and device errors
    (321, 321, "device"),  # a settings store not in its format
    (445, 445, "device"),  # the channel cannot be used in this build
    (482, 482, "device"),  # the printer reports a fault
    (8000, 8999, "device"),  # the serial port's errors
    (10000, 11999, "connection"),  # the socket errors
)
