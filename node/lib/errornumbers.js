'use strict';
// The control's error numbers, as orvolink_names.h gives them to C hosts
// (without the ORVO_E_ prefix), and the families that errors.js gives a class each.
//
// Written by orvolink-names from the library's own tables; do not edit: run
// `cmake --build build --target orvolink_names` to write it again.

const NUMBERS = Object.freeze({
  INVALID_PROCEDURE_CALL: 5,
  OVERFLOW: 6,
  OUT_OF_MEMORY: 7,
  TYPE_MISMATCH: 13,
  USER_INTERRUPT: 18,
  DEVICE_TIMEOUT: 24,
  BAD_FILE_NAME: 52,
  FILE_NOT_FOUND: 53,
  DEVICE_IO_ERROR: 57,
  DISK_FULL: 61,
  INPUT_PAST_END_OF_FILE: 62,
  DEVICE_UNAVAILABLE: 68,
  PERMISSION_DENIED: 70,
  PATH_FILE_ACCESS_ERROR: 75,
  PATH_NOT_FOUND: 76,
  INVALID_FILE_FORMAT: 321,
  INVALID_PROPERTY_VALUE: 380,
  NO_SUCH_PROPERTY: 438,
  NOT_AVAILABLE: 445,
  PRINTER_ERROR: 482,
  INVALID_PORT_NUMBER: 8002,
  PORT_ALREADY_OPEN: 8005,
  DEVICE_NOT_OPEN: 8012,
  ACCESS_DENIED: 10013,
  SOCKET_INVALID_ARGUMENT: 10022,
  ADDRESS_FAMILY_NOT_SUPPORTED: 10047,
  ADDRESS_IN_USE: 10048,
  ADDRESS_NOT_AVAILABLE: 10049,
  NETWORK_DOWN: 10050,
  NETWORK_UNREACHABLE: 10051,
  CONNECTION_RESET: 10054,
  NO_BUFFER_SPACE: 10055,
  TIMED_OUT: 10060,
  CONNECTION_REFUSED: 10061,
  HOST_UNREACHABLE: 10065,
  HOST_NOT_FOUND: 11001,
  WRONG_STATE: 40006,
});

// [first, last, family]: the numbers from first to last belong to the family;
// a number in no row belongs to none.
const FAMILIES = Object.freeze([
  Object.freeze([5, 6, 'value']), // an argument or a number out of range
  Object.freeze([13, 13, 'type']), // a value of a type the member does not take
  Object.freeze([380, 380, 'value']), // a value the property refuses
  Object.freeze([24, 24, 'device']), // no byte taken for the stall deadline
  Object.freeze([52, 76, 'device']), // the file and device errors
  Object.freeze([321, 321, 'device']), // a settings store not in its format
  Object.freeze([445, 445, 'device']), // the channel cannot be used in this build
  Object.freeze([482, 482, 'device']), // the printer reports a fault
  Object.freeze([8000, 8999, 'device']), // the serial port's errors
  Object.freeze([10000, 11999, 'connection']), // the socket errors
]);

module.exports = { NUMBERS, FAMILIES };
