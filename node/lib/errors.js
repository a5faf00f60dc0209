'use strict';
// The errors the control raises, as JavaScript errors. Every error keeps
// the control's number (13 Type mismatch, 10061 Connection refused, ...)
// and its description; the families a caller usually tells apart have
// classes of their own, given by the number as for C and Python hosts.

// Numbers of the errors the package raises itself, before the library sees
// a value: the control's own numbers for the same faults.
const INVALID_ARGUMENT = 5;
const OVERFLOW = 6;
const TYPE_MISMATCH = 13;
const INVALID_PROPERTY_VALUE = 380;

class OrvoError extends Error {
  /** @param {number} number @param {string} description */
  constructor(number, description) {
    super(`${number}: ${description}`);
    this.number = number;
    this.description = description;
  }

  get name() {
    return this.constructor.name;
  }
}

/** A value the control refuses (5, 6, 380): nothing changed, nothing was sent. */
class OrvoValueError extends OrvoError {}

/** 13 Type mismatch: a value of a type the member does not take. */
class OrvoTypeError extends OrvoValueError {}

/** A device, file, serial port or spooler printer failed: 24 Device timeout,
 * 52 to 76 the file and device errors, the serial port's 8000s. */
class OrvoDeviceError extends OrvoError {}

/** A TCP/IP printer could not be reached or broke the connection (10000s:
 * 10061 Connection refused, 10060 timed out, 10054 reset, 11001 Host not found). */
class OrvoConnectionError extends OrvoError {}

const BY_NUMBER = new Map([
  [INVALID_ARGUMENT, OrvoValueError],
  [OVERFLOW, OrvoValueError],
  [TYPE_MISMATCH, OrvoTypeError],
  [INVALID_PROPERTY_VALUE, OrvoValueError],
  [24, OrvoDeviceError], // Device timeout
  [321, OrvoDeviceError], // Invalid file format: a settings store not in its format
  [445, OrvoDeviceError], // the channel cannot be used in this build
  [482, OrvoDeviceError], // Printer error
]);

/** The error of the family that `number` belongs to. */
function errorFor(number, description) {
  let Class = BY_NUMBER.get(number);
  if (Class === undefined) {
    if (number >= 10000 && number < 12000) Class = OrvoConnectionError;
    else if ((number >= 52 && number <= 76) || (number >= 8000 && number < 9000)) Class = OrvoDeviceError;
    else Class = OrvoError;
  }
  return new Class(number, description);
}

module.exports = {
  INVALID_ARGUMENT, OVERFLOW, TYPE_MISMATCH, INVALID_PROPERTY_VALUE,
  OrvoError, OrvoValueError, OrvoTypeError, OrvoDeviceError, OrvoConnectionError, errorFor,
};
