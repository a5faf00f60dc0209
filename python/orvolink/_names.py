"""The names of the control's numbers, as orvolink_names.h gives them to C
hosts (without the ORVO_ prefix).

Written by orvolink-names from the library's own tables; do not edit: run
`cmake --build build --target orvolink_names` to write it again.
"""
from typing import Final

# The kinds of a call, orvo_invoke's `kind`.
METHOD: Final = 1
GET: Final = 2
LET: Final = 4

# The types of a value, OrvoValue's `type`, and the Boolean's two values.
TYPE_EMPTY: Final = 0
TYPE_INTEGER: Final = 2
TYPE_LONG: Final = 3
TYPE_TEXT: Final = 8
TYPE_BOOLEAN: Final = 11
TRUE: Final = -1
FALSE: Final = 0

# The member numbers of `_OrvoComm`, in the interface's order; a property has one
# number for its get and its let.
MEMBER_OrvoComm_InitialisePrintJob: Final = 0x6003006E
MEMBER_OrvoComm_Output: Final = 0x6003006F
MEMBER_OrvoComm_Print: Final = 0x60030070
MEMBER_OrvoComm_PrintTestPage: Final = 0x60030071
MEMBER_OrvoComm_Command: Final = 0x60030072
MEMBER_Protocol: Final = 0x68030065
MEMBER_ShowDirectParallel: Final = 0x68030064
MEMBER_ShowDirectSerial: Final = 0x68030063
MEMBER_ShowSpooler: Final = 0x68030062
MEMBER_ShowTCPIP: Final = 0x68030061
MEMBER_PrinterIP: Final = 0x68030060
MEMBER_ParallelPortNum: Final = 0x6803005F
MEMBER_BaudRate: Final = 0x6803005E
MEMBER_SerialPortNum: Final = 0x6803005D
MEMBER_DataBits: Final = 0x6803005C
MEMBER_Parity: Final = 0x6803005B
MEMBER_SaveSettings: Final = 0x6003007A
MEMBER_LoadSettings: Final = 0x6003007B
MEMBER_TCPPort: Final = 0x6803005A
MEMBER_ShowFileOutput: Final = 0x6803007D
MEMBER_OutputFile: Final = 0x6803007C
MEMBER_SpoolPrinter: Final = 0x6803007E
MEMBER_VisualAppearance: Final = 0x6803007F

# The kinds each member has.
KINDS_OrvoComm_InitialisePrintJob: Final = METHOD
KINDS_OrvoComm_Output: Final = METHOD
KINDS_OrvoComm_Print: Final = METHOD
KINDS_OrvoComm_PrintTestPage: Final = METHOD
KINDS_OrvoComm_Command: Final = METHOD
KINDS_Protocol: Final = (GET | LET)
KINDS_ShowDirectParallel: Final = (GET | LET)
KINDS_ShowDirectSerial: Final = (GET | LET)
KINDS_ShowSpooler: Final = (GET | LET)
KINDS_ShowTCPIP: Final = (GET | LET)
KINDS_PrinterIP: Final = (GET | LET)
KINDS_ParallelPortNum: Final = (GET | LET)
KINDS_BaudRate: Final = (GET | LET)
KINDS_SerialPortNum: Final = (GET | LET)
KINDS_DataBits: Final = (GET | LET)
KINDS_Parity: Final = (GET | LET)
KINDS_SaveSettings: Final = METHOD
KINDS_LoadSettings: Final = METHOD
KINDS_TCPPort: Final = (GET | LET)
KINDS_ShowFileOutput: Final = (GET | LET)
KINDS_OutputFile: Final = (GET | LET)
KINDS_SpoolPrinter: Final = (GET | LET)
KINDS_VisualAppearance: Final = (GET | LET)

# The enumeration CutTypes.
OC_FullCut: Final = 0
OC_PartialCut: Final = 1
OC_FullCutNoFeed: Final = 2
OC_PartialCutNoFeed: Final = 3

# The enumeration AppearanceTypes.
SHOW_FLAT: Final = 0
SHOW_3D: Final = 1

# The enumeration Protocols.
OC_DirectParallel: Final = 0
OC_DirectSerial: Final = 1
OC_TCPIP: Final = 2
OC_Spooler: Final = 3
OC_File: Final = 4

# The enumeration BaudRates.
OC_1200: Final = 0
OC_2400: Final = 1
OC_9600: Final = 2
OC_14400: Final = 3
OC_19200: Final = 4
OC_38400: Final = 5

# The enumeration DataBitTypes.
OC_DATABITS_8: Final = 0
OC_DATABITS_7: Final = 1

# The enumeration ParityTypes.
OC_PARITY_NONE: Final = 0
OC_PARITY_ODD: Final = 1
OC_PARITY_EVEN: Final = 2

# The enumeration PrinterCommands.
OC_FULL_CUT: Final = 0
OC_PARTIAL_CUT: Final = 1
OC_FEED_FULL_CUT: Final = 2
OC_FEED_PARTIAL_CUT: Final = 3
OC_OPEN_CASH_DRAWER_1: Final = 4
OC_OPEN_CASH_DRAWER_2: Final = 5
OC_EMPHASIZE_ON: Final = 6
OC_EMPHASIZE_OFF: Final = 7
OC_INVERT_ON: Final = 8
OC_INVERT_OFF: Final = 9
OC_UNDERLINE_ON: Final = 10
OC_UNDERLINE_OFF: Final = 11
OC_UPPERLINE_ON: Final = 12
OC_UPPERLINE_OFF: Final = 13
OC_FORM_FEED: Final = 14
OC_INITIALISE: Final = 15
OC_RESET: Final = 16
OC_BEEP: Final = 17
OC_WIDTH_X1: Final = 18
OC_WIDTH_X2: Final = 19
OC_WIDTH_X3: Final = 20
OC_WIDTH_X4: Final = 21
OC_WIDTH_X5: Final = 22
OC_WIDTH_X6: Final = 23
OC_HEIGHT_X1: Final = 24
OC_HEIGHT_X2: Final = 25
OC_HEIGHT_X3: Final = 26
OC_HEIGHT_X4: Final = 27
OC_HEIGHT_X5: Final = 28
OC_HEIGHT_X6: Final = 29
