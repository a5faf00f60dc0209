'use strict';
// The errors the control raises, as JavaScript errors. Every error keeps
// the control's number (13 Type mismatch, 10061 Connection refused, ...)
// and its description; the families a caller usually tells apart have
// classes of their own, given by the number as for C and Python hosts.

const { NUMBERS, FAMILIES } = require('./errornumbers');

// Numbers of the errors the package raises itself, before the library sees
// a value: the control's own numbers for the same faults.
const INVALID_ARGUMENT = NUMBERS.INVALID_PROCEDURE_CALL;
const { OVERFLOW, TYPE_MISMATCH, INVALID_PROPERTY_VALUE } = NUMBERS;

// The error of a print tells how far its job got, exact at the moment it
// failed: `total` bytes in the job, `sent` handed to the line,
// `acknowledged` by the printer, and `mayHavePrinted`, false when the
// printer took none of the job (sending it again is safe), true when it
// acknowledged any of it (check the printer before sending the job again).
// They are null for an error that is not a delivery's. `failures` lists
// the failed prints of the print's wait, `failureCount` counts them.
class OrvoError extends Error {
  /** @param {number} number @param {string} description */
  constructor(number, description) {
    super(`${number}: ${description}`);
    this.number = number;
    this.description = description;
    this.total = null;
    this.sent = null;
    this.acknowledged = null;
    this.mayHavePrinted = null;
    this.failures = Object.freeze([]);
    this.failureCount = 0;
  }

  get name() {
    return this.constructor.name;
  }
}

/** A value the control refuses (5, 6, 380): nothing changed, nothing was sent. */
class OrvoValueError extends OrvoError {}

/** 13 Type mismatch: a value of a type the member does not take. */
class OrvoTypeError extends OrvoValueError {}

/** A device, file, serial port or spooler printer failed: 24 Device timeout
 * (no byte taken for the stall deadline), 52 to 76 the file and device
 * errors, the serial port's 8000s. */
class OrvoDeviceError extends OrvoError {}

/** A TCP/IP printer could not be reached or broke the connection (10000s:
 * 10061 Connection refused, 10060 timed out, also when the printer
 * acknowledges no byte for the stall deadline, 10054 reset, 11001 Host not
 * found). */
class OrvoConnectionError extends OrvoError {}

/** A print that its AbortSignal or its timeoutMs cancelled (18 User
 * interrupt occurred), named 'AbortError' with code 'ABORT_ERR' as Node
 * names an aborted operation, with the figures of any failed print; its
 * `cause` is the signal's reason, or a TimeoutError for timeoutMs. */
class OrvoAbortError extends OrvoError {
  get name() {
    return 'AbortError';
  }

  get code() {
    return 'ABORT_ERR';
  }
}

// The class of each family the library's table names.
const BY_FAMILY = new Map([
  ['value', OrvoValueError],
  ['type', OrvoTypeError],
  ['device', OrvoDeviceError],
  ['connection', OrvoConnectionError],
]);

/** The error of the family that `number` belongs to. */
function errorFor(number, description) {
  const row = FAMILIES.find(([first, last]) => number >= first && number <= last);
  const Class = row === undefined ? OrvoError : BY_FAMILY.get(row[2]);
  return new Class(number, description);
}

/**
 * The error a print rejects with: `number` and `description` from its
 * wait, with its wait's failed prints as the library gives them, each
 * [print, number, description, total, sent, acknowledged, mayHavePrinted].
 */
function printError(number, description, failed, failureCount, Class = undefined) {
  const error = Class === undefined ? errorFor(number, description) : new Class(number, description);
  const failures = failed.map(([print, failedNumber, failedDescription, total, sent, acknowledged,
    mayHavePrinted]) => Object.freeze({
    print, number: failedNumber, description: failedDescription, total, sent, acknowledged, mayHavePrinted,
  }));
  // Each print has a wait of its own: its report's one failed print is
  // this print, whose figures the error carries.
  const own = failures[0];
  if (own && own.number === number) {
    error.total = own.total;
    error.sent = own.sent;
    error.acknowledged = own.acknowledged;
    error.mayHavePrinted = own.mayHavePrinted;
  }
  error.failures = Object.freeze(failures);
  error.failureCount = failureCount;
  return error;
}

module.exports = {
  INVALID_ARGUMENT, OVERFLOW, TYPE_MISMATCH, INVALID_PROPERTY_VALUE,
  OrvoError, OrvoValueError, OrvoTypeError, OrvoDeviceError, OrvoConnectionError, OrvoAbortError,
  errorFor, printError,
};
