'use strict';
// OrvoLink for Node.js: raw print jobs for the QV318 receipt printer, with
// the truth about each one. See README.md.
const native = require('./lib/native');
const { OrvoComm } = require('./lib/comm');
const { Appearance, BaudRate, Command, DataBits, Parity, Protocol } = require('./lib/enums');
const {
  OrvoError, OrvoValueError, OrvoTypeError, OrvoDeviceError, OrvoConnectionError, OrvoAbortError,
} = require('./lib/errors');
const layout = require('./lib/layout');

const { OrvoLayoutError, Receipt, paperColumns } = layout;

module.exports = {
  OrvoComm,
  Protocol, BaudRate, DataBits, Parity, Appearance, Command,
  OrvoError, OrvoValueError, OrvoTypeError, OrvoDeviceError, OrvoConnectionError, OrvoAbortError,
  Receipt, OrvoLayoutError, paperColumns,
  /** The layout's rules as plain functions: lineLines, rowLines, dividerLine. */
  layout: Object.freeze({ lineLines: layout.lineLines, rowLines: layout.rowLines, dividerLine: layout.dividerLine }),
  /** The library's own version, from its file (liborvolink.so.0.1.0.26). */
  libraryVersion: native.libraryVersion,
  /** The library file loaded. */
  libraryPath: native.libraryPath,
};
