'use strict';
// OrvoComm: the control, with its properties as camelCase properties. Each
// instance has a thread of its own that owns the control and makes its
// calls (src/instance.h); print() and close() are answered from there, so
// the event loop never waits for a printer.
const { EventEmitter } = require('node:events');
const { fileURLToPath } = require('node:url');
const native = require('./native');
const { Appearance, BaudRate, Command, DataBits, Parity, Protocol, isMember } = require('./enums');
const { paperColumns } = require('./layout');
const {
  INVALID_ARGUMENT, OVERFLOW, TYPE_MISMATCH, INVALID_PROPERTY_VALUE,
  OrvoAbortError, OrvoTypeError, OrvoValueError, errorFor, printError,
} = require('./errors');

const C = native.constants;
const INT16 = [-(2 ** 15), 2 ** 15 - 1];
const INT32_MAX = 2 ** 31 - 1;
const DEFAULT_STALL_MS = 10000;
// The library's number for a cancelled print (User interrupt occurred).
const USER_INTERRUPT = 18;
// What output() does with a character the code page lacks: refuses the
// text, or puts the code page's question mark in its place.
const ERRORS = ['strict', 'replace'];
const asyncDispose = Symbol.asyncDispose ?? Symbol.for('nodejs.asyncDispose');
// Bytes output() keeps on the event loop's thread before it hands them to
// the instance's thread in one append; a larger output goes over at once.
const PENDING_BYTES = 16384;
// Half of a surrogate pair, with no other half beside it.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
// Up to this many bytes a loop copies faster than TypedArray's set().
const COPY_BY_LOOP = 32;

// A Uint8Array (a Buffer is one) and its length, from the typed array's own
// slots: an object made with Uint8Array.prototype, or a subclass with a
// length of its own, cannot pass for one or lie about its bytes.
const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const typedArrayKind = Object.getOwnPropertyDescriptor(TypedArrayPrototype, Symbol.toStringTag).get;
const typedArrayLength = Object.getOwnPropertyDescriptor(TypedArrayPrototype, 'length').get;

function typeName(value) {
  if (value === null) return 'null';
  if (typeof value === 'object') return value.constructor?.name ?? 'object';
  return typeof value;
}

function typeMismatch(what, wanted, value) {
  return new OrvoTypeError(TYPE_MISMATCH, `Type mismatch: ${what} takes ${wanted}, not ${typeName(value)}`);
}

// A text of one byte a character: U+0000 to U+00FF.
function latin1(what, text) {
  // eslint-disable-next-line no-control-regex
  const wide = /[^\u0000-\u00ff]/u.exec(text);
  if (wide) {
    throw new OrvoValueError(INVALID_PROPERTY_VALUE, `Invalid property value: ${what} takes characters `
      + `U+0000 to U+00FF, not '${wide[0]}'`);
  }
  return text;
}

// Each property converts a value to the control's type before anything
// reaches the library (`let` gives [type, integer, text]), and back (`get`).
const kinds = {
  enumeration: (enumerationObject) => ({
    let(name, value) {
      if (isMember(enumerationObject, value)) return [C.ORVO_TYPE_LONG, value.value, undefined];
      const wanted = `a ${enumerationObject.name}`;
      if (typeof value === 'number') {
        const names = Object.keys(enumerationObject).map((m) => `${enumerationObject.name}.${m}`).join(', ');
        throw new OrvoValueError(INVALID_PROPERTY_VALUE,
          `Invalid property value: ${name} takes ${wanted} (${names}), not ${value}`);
      }
      throw typeMismatch(name, wanted, value);
    },
    get: (value) => enumerationObject.fromValue(value),
  }),
  integer16: {
    let(name, value) {
      if (typeof value !== 'number' || !Number.isInteger(value)) {
        throw typeMismatch(name, 'an integer', value);
      }
      if (value < INT16[0] || value > INT16[1]) {
        throw new OrvoValueError(OVERFLOW, `Overflow: ${name} takes ${INT16[0]} to ${INT16[1]}, not ${value}`);
      }
      return [C.ORVO_TYPE_LONG, value, undefined];
    },
    get: (value) => value,
  },
  boolean: {
    let(name, value) {
      if (typeof value !== 'boolean') throw typeMismatch(name, 'a boolean', value);
      return [C.ORVO_TYPE_BOOLEAN, value ? C.ORVO_TRUE : C.ORVO_FALSE, undefined];
    },
    get: (value) => value,
  },
  text: {
    let(name, value) {
      if (typeof value !== 'string') throw typeMismatch(name, 'a string', value);
      return [C.ORVO_TYPE_TEXT, 0, latin1(name, value)];
    },
    get: (value) => value,
  },
  // A path: a string or a file: URL.
  path: {
    let(name, value) {
      if (value instanceof URL) {
        if (value.protocol !== 'file:') {
          throw new OrvoValueError(INVALID_PROPERTY_VALUE, `Invalid property value: ${name} takes a file: URL, `
            + `not a ${value.protocol} one`);
        }
        value = fileURLToPath(value);
      }
      if (typeof value !== 'string') throw typeMismatch(name, 'a string or a file: URL', value);
      return [C.ORVO_TYPE_TEXT, 0, latin1(name, value)];
    },
    get: (value) => value,
  },
};

// The control's properties: the package's name, the member, the kind.
const PROPERTIES = [
  ['protocol', C.ORVO_MEMBER_Protocol, kinds.enumeration(Protocol)],
  ['showDirectParallel', C.ORVO_MEMBER_ShowDirectParallel, kinds.boolean],
  ['showDirectSerial', C.ORVO_MEMBER_ShowDirectSerial, kinds.boolean],
  ['showSpooler', C.ORVO_MEMBER_ShowSpooler, kinds.boolean],
  ['showTcpIp', C.ORVO_MEMBER_ShowTCPIP, kinds.boolean],
  ['showFileOutput', C.ORVO_MEMBER_ShowFileOutput, kinds.boolean],
  ['printerIp', C.ORVO_MEMBER_PrinterIP, kinds.text],
  ['tcpPort', C.ORVO_MEMBER_TCPPort, kinds.integer16],
  ['parallelPortNum', C.ORVO_MEMBER_ParallelPortNum, kinds.integer16],
  ['serialPortNum', C.ORVO_MEMBER_SerialPortNum, kinds.integer16],
  ['baudRate', C.ORVO_MEMBER_BaudRate, kinds.enumeration(BaudRate)],
  ['dataBits', C.ORVO_MEMBER_DataBits, kinds.enumeration(DataBits)],
  ['parity', C.ORVO_MEMBER_Parity, kinds.enumeration(Parity)],
  ['outputFile', C.ORVO_MEMBER_OutputFile, kinds.path],
  ['spoolPrinter', C.ORVO_MEMBER_SpoolPrinter, kinds.text],
  ['visualAppearance', C.ORVO_MEMBER_VisualAppearance, kinds.enumeration(Appearance)],
];

// Instances by id, for their events; held strongly only while a print or
// a close is under way, so that one dropped otherwise can be collected
// (its thread then releases the control and ends).
const live = new Map();
const pinned = new Map();
const forget = new FinalizationRegistry((id) => live.delete(id));
let nextId = 1;

const EVENT = Symbol('event');
native.configure(errorFor, (id, kind, ...args) => {
  const comm = pinned.get(id) ?? live.get(id)?.deref();
  if (comm) comm[EVENT](kind, ...args);
});

// A number of milliseconds above 0, rounded up, as the library takes it.
function millisecondsOf(name, value) {
  if (typeof value !== 'number') throw typeMismatch(name, 'a number of milliseconds', value);
  if (!(value > 0) || value === Infinity) {
    throw new OrvoValueError(INVALID_ARGUMENT, `Invalid procedure call or argument: ${name} must be a number `
      + `of milliseconds above 0, not ${value}`);
  }
  const ms = Math.ceil(value);
  if (ms > INT32_MAX) {
    throw new OrvoValueError(OVERFLOW, `Overflow: ${name} may be up to ${INT32_MAX}, not ${value}`);
  }
  return ms;
}

// A print's options, checked: [stallMs, signal, timeoutMs].
function printOptionsOf(options) {
  if (options === undefined) return [DEFAULT_STALL_MS, undefined, undefined];
  if (options === null || typeof options !== 'object') throw typeMismatch('print', 'an options object', options);
  const { stallMs = DEFAULT_STALL_MS, signal, timeoutMs } = options;
  const stall = millisecondsOf('stallMs', stallMs);
  if (signal !== undefined && !(signal instanceof AbortSignal)) {
    throw typeMismatch('signal', 'an AbortSignal', signal);
  }
  return [stall, signal, timeoutMs === undefined ? undefined : millisecondsOf('timeoutMs', timeoutMs)];
}

class OrvoComm extends EventEmitter {
  #id = nextId++;
  #handle;
  #codePage;
  #errors;
  #paperMm;
  // Requests under way by number: [resolve, reject].
  #requests = new Map();
  #nextRequest = 1;
  #printsUnderWay = 0;
  // The prints with a signal or a deadline, by request: why each was
  // aborted (null until it is) and what stops watching it.
  #watched = new Map();
  #closing;
  // The library's error for any call once the control is released.
  #released;
  // Bytes output() took that the instance's thread does not have yet.
  // Only the event loop's thread reads or writes them: the thread of the
  // instance never sees this array, only the copy #handOver() makes of it,
  // inside a native call of this thread, into the instance's queue under
  // its lock. Every call that is not output() hands them over first, so
  // the instance's thread performs the calls in the order they were made.
  #pending = null;
  #pendingLength = 0;
  // The properties' values as the last print began, by name: what a read
  // answers while a print holds the instance's thread (no write changes
  // them then). Null once a write or a load may have changed one.
  #settings = null;

  /**
   * @param {{codePage?: string, errors?: 'strict' | 'replace', paperMm?: number}} [options]
   *   codePage encodes the strings that output() is given (cp437 unless
   *   given); errors says what becomes of a character it lacks: 'strict'
   *   (the default) refuses the text, 'replace' prints '?' in its place;
   *   paperMm is the printer's paper width (58 or 76, 76 unless given), as
   *   its Paper Width memory switch is set, which a Receipt lays out for.
   */
  constructor(options = {}) {
    super();
    if (options === null || typeof options !== 'object') {
      throw typeMismatch('OrvoComm', 'an options object', options);
    }
    const { codePage = 'cp437', errors = 'strict', paperMm = 76 } = options;
    this.#codePage = OrvoComm.#codePageOf(codePage);
    this.#errors = OrvoComm.#errorsOf(errors);
    this.#paperMm = OrvoComm.#paperMmOf(paperMm);
    live.set(this.#id, new WeakRef(this));
    forget.register(this, this.#id);
    this.#handle = native.open(this.#id);
    // A misspelt property (prnterIp) would otherwise be a new property that
    // nothing reads, and the job would go elsewhere. A subclass may add its own.
    if (new.target === OrvoComm) Object.preventExtensions(this);
  }

  /** The code page output() encodes strings with. */
  get codePage() {
    return this.#codePage;
  }

  set codePage(codePage) {
    this.#codePage = OrvoComm.#codePageOf(codePage);
  }

  /** The printer's paper width in millimetres (58 or 76), as its Paper
   * Width memory switch is set: a Receipt of this printer has the columns
   * that paper holds (32 or 48). */
  get paperMm() {
    return this.#paperMm;
  }

  set paperMm(paperMm) {
    this.#paperMm = OrvoComm.#paperMmOf(paperMm);
  }

  /** What output() does with a character the code page lacks: 'strict'
   * refuses the text, 'replace' appends '?' in its place. */
  get errors() {
    return this.#errors;
  }

  set errors(errors) {
    this.#errors = OrvoComm.#errorsOf(errors);
  }

  // --- the job -------------------------------------------------------------

  /** Empties the print job. */
  initialisePrintJob() {
    this.#jobCall();
    this.#handOver();
    native.job(this.#handle, C.ORVO_MEMBER_OrvoComm_InitialisePrintJob, C.ORVO_TYPE_EMPTY, 0);
  }

  /**
   * Appends bytes as they are, or a string encoded with `codePage` (the
   * instance's unless given): a character the code page lacks is an
   * OrvoValueError, and nothing is appended, unless `errors` (the
   * instance's unless given) is 'replace': then '?' stands in its place.
   */
  output(data, codePage, errors) {
    if (typedArrayKind.call(data) !== 'Uint8Array') {
      if (typeof data !== 'string') throw typeMismatch('output', 'a Buffer, a Uint8Array or a string', data);
      this.#outputText(data, codePage === undefined ? this.#codePage : OrvoComm.#codePageOf(codePage),
        errors === undefined ? this.#errors : OrvoComm.#errorsOf(errors));
      return;
    }
    if (codePage !== undefined) OrvoComm.#codePageOf(codePage);
    if (errors !== undefined) OrvoComm.#errorsOf(errors);
    this.#jobCall();
    const length = typedArrayLength.call(data);
    let at = this.#pendingLength;
    if (at + length > PENDING_BYTES) {
      this.#handOver();
      at = 0;
      if (length > PENDING_BYTES) {
        native.output(this.#handle, data, length);
        return;
      }
    }
    const pending = this.#pending ??= new Uint8Array(PENDING_BYTES);
    if (length <= COPY_BY_LOOP) {
      for (let i = 0; i < length; i++) pending[at + i] = data[i];
    } else {
      pending.set(data, at);
    }
    this.#pendingLength = at + length;
  }

  // A string goes over with the bytes before it, or, when the code page
  // lacks one of its characters, neither does.
  #outputText(data, page, errors) {
    this.#jobCall();
    // Half of a surrogate pair is no character: passed on, it would become
    // U+FFFD, which a Unicode code page would print in its place.
    const lone = data.search(LONE_SURROGATE);
    if (lone >= 0) {
      throw new OrvoValueError(INVALID_ARGUMENT, 'Invalid procedure call or argument: the text holds half of a '
        + `surrogate pair (at ${lone}), which is no character; nothing was appended`);
    }
    const refused = native.outputText(this.#handle, this.#pending, this.#pendingLength, data, page,
      errors === 'replace');
    if (refused === undefined) {
      this.#pendingLength = 0;
      return;
    }
    const [what, index] = refused;
    if (what === 0) {
      throw new OrvoValueError(INVALID_ARGUMENT, `Invalid procedure call or argument: no code page named '${page}'`);
    }
    const character = String.fromCodePoint(data.codePointAt(index));
    throw new OrvoValueError(INVALID_ARGUMENT, `Invalid procedure call or argument: ${page} has no `
      + `'${character}' (at ${index}); nothing was appended`);
  }

  /** Appends one of the printer's commands (Command.FEED_FULL_CUT, ...). */
  command(command) {
    if (!isMember(Command, command)) {
      if (typeof command === 'number') {
        throw new OrvoValueError(INVALID_ARGUMENT, 'Invalid procedure call or argument: command takes a Command '
          + `(Command.FEED_FULL_CUT, ...), not ${command}`);
      }
      throw typeMismatch('command', 'a Command', command);
    }
    this.#jobCall();
    this.#handOver();
    native.job(this.#handle, C.ORVO_MEMBER_OrvoComm_Command, C.ORVO_TYPE_LONG, command.value);
  }

  /**
   * The job as it stands: the bytes print() would deliver now (the commands
   * as the printer takes them), for a test or a preview. Refused while a
   * print is under way, as the settings are.
   * @returns {Buffer}
   */
  jobBytes() {
    this.#usable();
    this.#refuseDuringPrint('reading its job');
    this.#handOver();
    return native.printJob(this.#handle);
  }

  /**
   * Delivers the job over the protocol chosen; the job stays. Resolves once
   * the printer has acknowledged every byte, with what happened: `bytes`,
   * the job's size, and `ms`, how long the delivery took; rejects with the delivery's
   * OrvoError, also when the printer acknowledges no byte for `stallMs`
   * (10060 over TCP/IP, 24 over the other channels). The error tells how
   * far the job got: resend only when the printer took none of it
   * (`mayHavePrinted` false). An AbortSignal `signal` that aborts, or
   * `timeoutMs` passing, cancels the print (the printer keeps what it
   * took; over TCP/IP the connection is closed at once): it rejects with
   * an OrvoAbortError with the same figures, and one aborted before it
   * began sends nothing.
   * @param {{stallMs?: number, signal?: AbortSignal, timeoutMs?: number}} [options]
   */
  print(options) {
    return this.#deliver(C.ORVO_MEMBER_OrvoComm_Print, options);
  }

  /** Delivers the control's test page as print() delivers a job. */
  printTestPage(options) {
    return this.#deliver(C.ORVO_MEMBER_OrvoComm_PrintTestPage, options);
  }

  // --- settings ------------------------------------------------------------

  /** Keeps the settings under `section` of the user's settings store. */
  saveSettings(section) {
    this.#call(C.ORVO_MEMBER_SaveSettings, C.ORVO_METHOD, OrvoComm.#section(section));
  }

  /** Takes the settings kept under `section`. */
  loadSettings(section) {
    this.#call(C.ORVO_MEMBER_LoadSettings, C.ORVO_METHOD, OrvoComm.#section(section));
  }

  // --- lifetime ------------------------------------------------------------

  /** Releases the control once what was asked of it is done. Closing again
   * gives the same promise. */
  close() {
    if (this.#closing === undefined) {
      this.#handOver();
      this.#closing = this.#request((request) => native.close(this.#handle, request));
    }
    return this.#closing;
  }

  get closed() {
    return this.#released !== undefined;
  }

  [asyncDispose]() {
    return this.close();
  }

  // --- calls ---------------------------------------------------------------

  #usable() {
    if (this.#released) throw errorFor(...this.#released);
    if (this.#closing) {
      throw errorFor(INVALID_ARGUMENT, 'Invalid procedure call or argument: this OrvoComm is being closed');
    }
  }

  // Job calls are queued behind a print under way: they never wait.
  #jobCall() {
    this.#usable();
  }

  // The bytes output() kept, to the instance's queue (copied there: the
  // array is this thread's again when the call returns).
  #handOver() {
    if (this.#pendingLength === 0) return;
    native.output(this.#handle, this.#pending, this.#pendingLength);
    this.#pendingLength = 0;
  }

  // Gets, lets and settings are answered at once by the instance's thread,
  // which is busy while a print is under way: then reads are answered from
  // the values the print began with, and the rest refused rather than keep
  // the event loop waiting for the printer.
  #call(member, kind, [type, integer, text] = [C.ORVO_TYPE_EMPTY, 0, undefined]) {
    this.#usable();
    this.#refuseDuringPrint('changing its settings');
    // A write or a load may change any property.
    if (kind !== C.ORVO_GET) this.#settings = null;
    // A load may change the protocol, and the control appends only under a
    // known one: bytes output before a call go over before it.
    this.#handOver();
    return native.call(this.#handle, member, kind, type, integer, text);
  }

  #refuseDuringPrint(what) {
    if (this.#printsUnderWay) {
      throw errorFor(INVALID_ARGUMENT, 'Invalid procedure call or argument: a print is under way on this '
        + `OrvoComm; await it before ${what}`);
    }
  }

  #deliver(member, options) {
    let stallMs, signal, timeoutMs;
    try {
      [stallMs, signal, timeoutMs] = printOptionsOf(options);
      this.#usable();
      if (this.#printsUnderWay === 0 && this.#settings === null) this.#settings = this.#readSettings();
    } catch (error) {
      return Promise.reject(error);
    }
    this.#handOver();
    this.#printsUnderWay++;
    return this.#request((request) => {
      if (signal !== undefined || timeoutMs !== undefined) this.#watch(request, signal, timeoutMs);
      native.deliver(this.#handle, member, stallMs, request);
    });
  }

  // Cancels print `request` when `signal` aborts or `timeoutMs` passes. A
  // signal aborted already cancels it before it begins: the instance's
  // thread then sends none of it, and tells its figures all the same.
  #watch(request, signal, timeoutMs) {
    const watch = { why: null, reason: undefined, stop: null };
    const abort = (why, reason) => {
      if (watch.why !== null) return;
      watch.why = why;
      watch.reason = reason;
      native.cancel(this.#handle, request);
    };
    let onAbort;
    let timer;
    if (signal?.aborted) {
      abort('signal', signal.reason);
    } else {
      if (signal !== undefined) {
        onAbort = () => abort('signal', signal.reason);
        signal.addEventListener('abort', onAbort, { once: true });
      }
      if (timeoutMs !== undefined) {
        timer = setTimeout(() => abort('timeout', new DOMException(
          `The print did not end within timeoutMs, ${timeoutMs} ms`, 'TimeoutError')), timeoutMs);
      }
    }
    watch.timeoutMs = timeoutMs;
    watch.stop = () => {
      if (onAbort !== undefined) signal.removeEventListener('abort', onAbort);
      clearTimeout(timer);
    };
    this.#watched.set(request, watch);
  }

  // The error of a print that its signal or deadline cancelled.
  static #abortError(watch, description, failures, failureCount) {
    const why = watch.why === 'signal' ? 'its signal aborted it'
      : `it did not end within timeoutMs, ${watch.timeoutMs} ms`;
    const error = printError(USER_INTERRUPT, `${description} (${why})`, failures, failureCount, OrvoAbortError);
    error.cause = watch.reason;
    return error;
  }

  // Every property's value, read on the instance's thread before a print.
  #readSettings() {
    const settings = new Map();
    for (const [name, member, kind] of PROPERTIES) {
      settings.set(name, kind.get(native.call(this.#handle, member, C.ORVO_GET, C.ORVO_TYPE_EMPTY, 0, undefined)));
    }
    return settings;
  }

  #request(send) {
    const request = this.#nextRequest++;
    const answered = new Promise((resolve, reject) => this.#requests.set(request, [resolve, reject]));
    pinned.set(this.#id, this);
    send(request);
    return answered;
  }

  [EVENT](kind, ...args) {
    if (kind === 'message') {
      const [caption, text] = args;
      this.emit('message', caption, text);
      return;
    }
    const [request, number, description, failures, failureCount, bytes, ms] = args;
    const [resolve, reject] = this.#requests.get(request);
    this.#requests.delete(request);
    if (this.#requests.size === 0) pinned.delete(this.#id);
    if (kind === 'closed') {
      this.#released = [number, description];
      resolve();
      return;
    }
    this.#printsUnderWay--;
    const watch = this.#watched.get(request);
    if (watch !== undefined) {
      this.#watched.delete(request);
      watch.stop();
    }
    // An abort that came too late to stop the print leaves its outcome as it was.
    if (number === 0) resolve({ bytes, ms });
    else if (number === USER_INTERRUPT && watch?.why) reject(OrvoComm.#abortError(watch, description, failures, failureCount));
    else reject(printError(number, description, failures, failureCount));
  }

  static #codePageOf(codePage) {
    if (typeof codePage !== 'string') throw typeMismatch('codePage', 'a string', codePage);
    return codePage;
  }

  // The layout knows the widths the printer has, and refuses others.
  static #paperMmOf(paperMm) {
    paperColumns(paperMm);
    return paperMm;
  }

  static #errorsOf(errors) {
    if (typeof errors !== 'string') throw typeMismatch('errors', 'a string', errors);
    if (!ERRORS.includes(errors)) {
      throw new OrvoValueError(INVALID_ARGUMENT, `Invalid procedure call or argument: errors is 'strict' or `
        + `'replace', not '${errors}'`);
    }
    return errors;
  }

  static #section(section) {
    if (typeof section !== 'string') throw typeMismatch('a section', 'a string', section);
    return [C.ORVO_TYPE_TEXT, 0, latin1('a section', section)];
  }

  static {
    for (const [name, member, kind] of PROPERTIES) {
      Object.defineProperty(OrvoComm.prototype, name, {
        get() {
          if (this.#printsUnderWay && this.#settings !== null && !this.#released && !this.#closing) {
            return this.#settings.get(name);
          }
          return kind.get(this.#call(member, C.ORVO_GET));
        },
        set(value) {
          this.#call(member, C.ORVO_LET, kind.let(name, value));
        },
        enumerable: true,
      });
    }
  }
}

module.exports = { OrvoComm, PROPERTIES };
