/* The names of the control's numbers, for hosts of orvolink_c.h, which
 * includes this file. Every name is a macro for an integer constant expression.
 *
 * Written by orvolink-names from the library's own tables; do not edit: run
 * `cmake --build build --target orvolink_names` to write it again. */
#ifndef ORVOLINK_NAMES_H
#define ORVOLINK_NAMES_H

/* The kinds of a call, orvo_invoke's `kind`. */
#define ORVO_METHOD 1
#define ORVO_GET 2
#define ORVO_LET 4

/* The types of a value, OrvoValue's `type`, and the Boolean's two values. */
#define ORVO_TYPE_EMPTY 0
#define ORVO_TYPE_INTEGER 2
#define ORVO_TYPE_LONG 3
#define ORVO_TYPE_TEXT 8
#define ORVO_TYPE_BOOLEAN 11
#define ORVO_TRUE (-1)
#define ORVO_FALSE 0

/* The member numbers of `_OrvoComm`, in the interface's order; a property has one
 * number for its get and its let. */
#define ORVO_MEMBER_OrvoComm_InitialisePrintJob 0x6003006E
#define ORVO_MEMBER_OrvoComm_Output 0x6003006F
#define ORVO_MEMBER_OrvoComm_Print 0x60030070
#define ORVO_MEMBER_OrvoComm_PrintTestPage 0x60030071
#define ORVO_MEMBER_OrvoComm_Command 0x60030072
#define ORVO_MEMBER_Protocol 0x68030065
#define ORVO_MEMBER_ShowDirectParallel 0x68030064
#define ORVO_MEMBER_ShowDirectSerial 0x68030063
#define ORVO_MEMBER_ShowSpooler 0x68030062
#define ORVO_MEMBER_ShowTCPIP 0x68030061
#define ORVO_MEMBER_PrinterIP 0x68030060
#define ORVO_MEMBER_ParallelPortNum 0x6803005F
#define ORVO_MEMBER_BaudRate 0x6803005E
#define ORVO_MEMBER_SerialPortNum 0x6803005D
#define ORVO_MEMBER_DataBits 0x6803005C
#define ORVO_MEMBER_Parity 0x6803005B
#define ORVO_MEMBER_SaveSettings 0x6003007A
#define ORVO_MEMBER_LoadSettings 0x6003007B
#define ORVO_MEMBER_TCPPort 0x6803005A
#define ORVO_MEMBER_ShowFileOutput 0x6803007D
#define ORVO_MEMBER_OutputFile 0x6803007C
#define ORVO_MEMBER_SpoolPrinter 0x6803007E
#define ORVO_MEMBER_VisualAppearance 0x6803007F

/* The kinds each member has. */
#define ORVO_KINDS_OrvoComm_InitialisePrintJob ORVO_METHOD
#define ORVO_KINDS_OrvoComm_Output ORVO_METHOD
#define ORVO_KINDS_OrvoComm_Print ORVO_METHOD
#define ORVO_KINDS_OrvoComm_PrintTestPage ORVO_METHOD
#define ORVO_KINDS_OrvoComm_Command ORVO_METHOD
#define ORVO_KINDS_Protocol (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_ShowDirectParallel (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_ShowDirectSerial (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_ShowSpooler (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_ShowTCPIP (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_PrinterIP (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_ParallelPortNum (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_BaudRate (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_SerialPortNum (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_DataBits (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_Parity (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_SaveSettings ORVO_METHOD
#define ORVO_KINDS_LoadSettings ORVO_METHOD
#define ORVO_KINDS_TCPPort (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_ShowFileOutput (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_OutputFile (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_SpoolPrinter (ORVO_GET | ORVO_LET)
#define ORVO_KINDS_VisualAppearance (ORVO_GET | ORVO_LET)

/* The enumeration CutTypes. */
#define ORVO_OC_FullCut 0
#define ORVO_OC_PartialCut 1
#define ORVO_OC_FullCutNoFeed 2
#define ORVO_OC_PartialCutNoFeed 3

/* The enumeration AppearanceTypes. */
#define ORVO_SHOW_FLAT 0
#define ORVO_SHOW_3D 1

/* The enumeration Protocols. */
#define ORVO_OC_DirectParallel 0
#define ORVO_OC_DirectSerial 1
#define ORVO_OC_TCPIP 2
#define ORVO_OC_Spooler 3
#define ORVO_OC_File 4

/* The enumeration BaudRates. */
#define ORVO_OC_1200 0
#define ORVO_OC_2400 1
#define ORVO_OC_9600 2
#define ORVO_OC_14400 3
#define ORVO_OC_19200 4
#define ORVO_OC_38400 5

/* The enumeration DataBitTypes. */
#define ORVO_OC_DATABITS_8 0
#define ORVO_OC_DATABITS_7 1

/* The enumeration ParityTypes. */
#define ORVO_OC_PARITY_NONE 0
#define ORVO_OC_PARITY_ODD 1
#define ORVO_OC_PARITY_EVEN 2

/* The enumeration PrinterCommands. */
#define ORVO_OC_FULL_CUT 0
#define ORVO_OC_PARTIAL_CUT 1
#define ORVO_OC_FEED_FULL_CUT 2
#define ORVO_OC_FEED_PARTIAL_CUT 3
#define ORVO_OC_OPEN_CASH_DRAWER_1 4
#define ORVO_OC_OPEN_CASH_DRAWER_2 5
#define ORVO_OC_EMPHASIZE_ON 6
#define ORVO_OC_EMPHASIZE_OFF 7
#define ORVO_OC_INVERT_ON 8
#define ORVO_OC_INVERT_OFF 9
#define ORVO_OC_UNDERLINE_ON 10
#define ORVO_OC_UNDERLINE_OFF 11
#define ORVO_OC_UPPERLINE_ON 12
#define ORVO_OC_UPPERLINE_OFF 13
#define ORVO_OC_FORM_FEED 14
#define ORVO_OC_INITIALISE 15
#define ORVO_OC_RESET 16
#define ORVO_OC_BEEP 17
#define ORVO_OC_WIDTH_X1 18
#define ORVO_OC_WIDTH_X2 19
#define ORVO_OC_WIDTH_X3 20
#define ORVO_OC_WIDTH_X4 21
#define ORVO_OC_WIDTH_X5 22
#define ORVO_OC_WIDTH_X6 23
#define ORVO_OC_HEIGHT_X1 24
#define ORVO_OC_HEIGHT_X2 25
#define ORVO_OC_HEIGHT_X3 26
#define ORVO_OC_HEIGHT_X4 27
#define ORVO_OC_HEIGHT_X5 28
#define ORVO_OC_HEIGHT_X6 29

/* The error numbers a call gives (orvo_invoke, orvo_wait, orvo_failed_print). */
#define ORVO_E_INVALID_PROCEDURE_CALL 5
#define ORVO_E_OVERFLOW 6
#define ORVO_E_OUT_OF_MEMORY 7
#define ORVO_E_TYPE_MISMATCH 13
#define ORVO_E_USER_INTERRUPT 18
#define ORVO_E_DEVICE_TIMEOUT 24
#define ORVO_E_BAD_FILE_NAME 52
#define ORVO_E_FILE_NOT_FOUND 53
#define ORVO_E_DEVICE_IO_ERROR 57
#define ORVO_E_DISK_FULL 61
#define ORVO_E_INPUT_PAST_END_OF_FILE 62
#define ORVO_E_DEVICE_UNAVAILABLE 68
#define ORVO_E_PERMISSION_DENIED 70
#define ORVO_E_PATH_FILE_ACCESS_ERROR 75
#define ORVO_E_PATH_NOT_FOUND 76
#define ORVO_E_INVALID_FILE_FORMAT 321
#define ORVO_E_INVALID_PROPERTY_VALUE 380
#define ORVO_E_NO_SUCH_PROPERTY 438
#define ORVO_E_NOT_AVAILABLE 445
#define ORVO_E_PRINTER_ERROR 482
#define ORVO_E_INVALID_PORT_NUMBER 8002
#define ORVO_E_PORT_ALREADY_OPEN 8005
#define ORVO_E_DEVICE_NOT_OPEN 8012
#define ORVO_E_ACCESS_DENIED 10013
#define ORVO_E_SOCKET_INVALID_ARGUMENT 10022
#define ORVO_E_ADDRESS_FAMILY_NOT_SUPPORTED 10047
#define ORVO_E_ADDRESS_IN_USE 10048
#define ORVO_E_ADDRESS_NOT_AVAILABLE 10049
#define ORVO_E_NETWORK_DOWN 10050
#define ORVO_E_NETWORK_UNREACHABLE 10051
#define ORVO_E_CONNECTION_RESET 10054
#define ORVO_E_NO_BUFFER_SPACE 10055
#define ORVO_E_TIMED_OUT 10060
#define ORVO_E_CONNECTION_REFUSED 10061
#define ORVO_E_HOST_UNREACHABLE 10065
#define ORVO_E_HOST_NOT_FOUND 11001
#define ORVO_E_WRONG_STATE 40006

#endif /* ORVOLINK_NAMES_H */
