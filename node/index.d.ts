// Type declarations of the orvolink package (checked with tsc --strict).
// Self-contained: they need no @types/node.

/** A member of one of the control's enumerations: `Protocol.TCP_IP`. */
export interface EnumerationMember<E extends string, N extends string> {
  /** The enumeration's name: 'Protocol'. */
  readonly enumeration: E;
  /** The member's name: 'TCP_IP'. */
  readonly name: N;
  /** The control's list position. */
  readonly value: number;
  /** 'Protocol.TCP_IP'. */
  toString(): string;
  /** The member's name, for JSON.stringify. */
  toJSON(): N;
}

/** One of the control's enumerations: its members by name, and the member
 * at a list position. */
type Enumeration<E extends string, N extends string> = {
  readonly [K in N]: EnumerationMember<E, K>;
} & {
  /** The member at a list position, or undefined. */
  fromValue(value: number): EnumerationMember<E, N> | undefined;
  readonly name: E;
};

/** The names of Protocol's members. */
export type ProtocolName = 'DIRECT_PARALLEL' | 'DIRECT_SERIAL' | 'TCP_IP' | 'SPOOLER' | 'FILE';
/** The names of BaudRate's members. */
export type BaudRateName = 'B1200' | 'B2400' | 'B9600' | 'B14400' | 'B19200' | 'B38400';
/** The names of DataBits' members. */
export type DataBitsName = 'EIGHT' | 'SEVEN';
/** The names of Parity's members. */
export type ParityName = 'NONE' | 'ODD' | 'EVEN';
/** The names of Appearance's members. */
export type AppearanceName = 'FLAT' | 'THREE_D';
/** The names of the printer's commands (Command's members). */
export type CommandName =
  | 'FULL_CUT' | 'PARTIAL_CUT' | 'FEED_FULL_CUT' | 'FEED_PARTIAL_CUT'
  | 'OPEN_CASH_DRAWER_1' | 'OPEN_CASH_DRAWER_2' | 'EMPHASIZE_ON' | 'EMPHASIZE_OFF'
  | 'INVERT_ON' | 'INVERT_OFF' | 'UNDERLINE_ON' | 'UNDERLINE_OFF' | 'UPPERLINE_ON' | 'UPPERLINE_OFF'
  | 'FORM_FEED' | 'INITIALISE' | 'RESET' | 'BEEP'
  | 'WIDTH_X1' | 'WIDTH_X2' | 'WIDTH_X3' | 'WIDTH_X4' | 'WIDTH_X5' | 'WIDTH_X6'
  | 'HEIGHT_X1' | 'HEIGHT_X2' | 'HEIGHT_X3' | 'HEIGHT_X4' | 'HEIGHT_X5' | 'HEIGHT_X6';

/** A member of Protocol: `Protocol.TCP_IP`. */
export type ProtocolMember = EnumerationMember<'Protocol', ProtocolName>;
/** A member of BaudRate: `BaudRate.B9600`. */
export type BaudRateMember = EnumerationMember<'BaudRate', BaudRateName>;
/** A member of DataBits: `DataBits.EIGHT`. */
export type DataBitsMember = EnumerationMember<'DataBits', DataBitsName>;
/** A member of Parity: `Parity.NONE`. */
export type ParityMember = EnumerationMember<'Parity', ParityName>;
/** A member of Appearance: `Appearance.FLAT`. */
export type AppearanceMember = EnumerationMember<'Appearance', AppearanceName>;
/** One of the printer's commands: `Command.FEED_FULL_CUT`. */
export type CommandMember = EnumerationMember<'Command', CommandName>;

/** The channel a print goes over. */
export declare const Protocol: Enumeration<'Protocol', ProtocolName>;
/** Direct Serial's speed. */
export declare const BaudRate: Enumeration<'BaudRate', BaudRateName>;
/** Direct Serial's data bits. */
export declare const DataBits: Enumeration<'DataBits', DataBitsName>;
/** Direct Serial's parity. */
export declare const Parity: Enumeration<'Parity', ParityName>;
/** How the connection panel is drawn. */
export declare const Appearance: Enumeration<'Appearance', AppearanceName>;
/** The printer's thirty single commands, for `OrvoComm.command`. */
export declare const Command: Enumeration<'Command', CommandName>;

/**
 * A failed print of a print's wait, and how far its job got. Each print has
 * a wait of its own, so a rejected print's `failures` holds that print alone.
 */
export interface PrintFailure {
  /** Its place among the prints the wait reported on (1: the print itself). */
  readonly print: number;
  /** Its error's number. */
  readonly number: number;
  /** Its error's description, ending with the figures in words. */
  readonly description: string;
  /** The job's bytes. */
  readonly total: number;
  /** Bytes handed to the line. */
  readonly sent: number;
  /** Bytes the printer acknowledged (over TCP/IP its system; for the other
   * channels the line, device, file or spooler that took them). */
  readonly acknowledged: number;
  /** True when the printer acknowledged any byte: it may have printed part or
   * all of the job, so check it before sending the job again. False when it
   * took none of it: sending it again is safe. */
  readonly mayHavePrinted: boolean;
}

/**
 * An error of the control: the same numbers and descriptions as for C and
 * Python hosts. A rejected print's error tells how far the job got, exact at
 * the moment it failed, and its description ends with the same figures in
 * words: resend only when the printer took none of it
 * (`mayHavePrinted === false`).
 */
export declare class OrvoError extends Error {
  /** An error with the control's `number` and `description`. */
  constructor(number: number, description: string);
  /** The control's number: 13 Type mismatch, 10061 Connection refused, ... */
  readonly number: number;
  /** The control's description (the message is `number: description`). */
  readonly description: string;
  /** The job's bytes; null for an error that is not a delivery's (a value
   * refused, a job call that failed, a closed instance: nothing was sent). */
  readonly total: number | null;
  /** Bytes handed to the line; null when not a delivery's. */
  readonly sent: number | null;
  /** Bytes the printer acknowledged; null when not a delivery's. */
  readonly acknowledged: number | null;
  /** As PrintFailure's; null when not a delivery's. */
  readonly mayHavePrinted: boolean | null;
  /** The failed prints of the print's wait, up to the library's 10000 kept
   * (ORVO_MOST_FAILED_PRINTS); empty for an error that is not a delivery's. */
  readonly failures: readonly PrintFailure[];
  /** How many prints of the wait failed, also past those kept. */
  readonly failureCount: number;
}
/** 5, 6, 380: a value the control refuses; nothing changed, nothing was sent. */
export declare class OrvoValueError extends OrvoError {}
/** 13 Type mismatch. */
export declare class OrvoTypeError extends OrvoValueError {}
/** 24 Device timeout (no byte taken for the stall deadline), 52 to 76 the file and
 * device errors, the serial port's 8000s. */
export declare class OrvoDeviceError extends OrvoError {}
/** 10061 Connection refused, 10060 timed out (also a TCP/IP printer that acknowledges
 * no byte for the stall deadline), 10054 reset, 11001 Host not found, ... */
export declare class OrvoConnectionError extends OrvoError {}
/** A print that its `signal` or its `timeoutMs` cancelled: 18 User interrupt
 * occurred, named 'AbortError' with code 'ABORT_ERR' as Node names an aborted
 * operation, with the print's figures as any failed print (one cancelled
 * before it began sent nothing: `mayHavePrinted` false). */
export declare class OrvoAbortError extends OrvoError {
  /** 'AbortError', whatever the class. */
  readonly name: 'AbortError';
  /** 'ABORT_ERR', as Node's own aborted operations. */
  readonly code: 'ABORT_ERR';
  /** The signal's reason, or a TimeoutError (a DOMException) for `timeoutMs`. */
  readonly cause: unknown;
}

/** What print() reads of an AbortSignal (Node's and the DOM's both fit). */
export interface PrintSignal {
  /** True once aborted. */
  readonly aborted: boolean;
  /** Why it was aborted. */
  readonly reason?: unknown;
  addEventListener(type: 'abort', listener: () => void, options?: { once?: boolean }): void;
  removeEventListener(type: 'abort', listener: () => void): void;
}

/** The options of `new OrvoComm()`. */
export interface OrvoCommOptions {
  /** The printer's paper width in millimetres, 58 or 76 (76 unless given): it
   * must match the printer's Paper Width memory switch, and a Receipt of this
   * printer lays out for it (32 or 48 characters a line). */
  paperMm?: number;
  /** Encodes the strings output() is given; iconv's name for it (cp437 unless given). */
  codePage?: string;
  /** What output() does with a character the code page lacks: 'strict' (the
   * default) refuses the text with an OrvoValueError, 'replace' prints '?'. */
  errors?: TextErrors;
}

/** 'strict' refuses a text with a character the code page lacks; 'replace'
 * puts the code page's '?' in its place. */
export type TextErrors = 'strict' | 'replace';

/** What a print that arrived tells: every byte of the job was acknowledged. */
export interface PrintResult {
  /** The job's size in bytes, all of them acknowledged by the printer. */
  readonly bytes: number;
  /** How long the delivery took, from its start until the printer had every byte. */
  readonly ms: number;
}

/** The options of print() and printTestPage(). */
export interface PrintOptions {
  /** Cancels the print when it aborts: the delivery under way stops (over
   * TCP/IP its connection is closed) and the print rejects with an
   * OrvoAbortError; one aborted already sends nothing. */
  signal?: PrintSignal;
  /** Cancels the print, as `signal` does, when it has not ended this many
   * milliseconds after print() was called, however the printer is doing. */
  timeoutMs?: number;
  /** A delivery whose printer acknowledges no byte for this long fails: 10060
   * over TCP/IP, 24 over the other channels (default 10000). Once the printer
   * has acknowledged every byte, no deadline runs. */
  stallMs?: number;
}

/** What a WHATWG URL object has that the package reads (a file: URL). */
export interface FileUrl {
  readonly href: string;
  readonly protocol: string;
  readonly pathname: string;
}

/** A listener of the control's messages: their caption ("OrvoLink") and text. */
export type MessageListener = (caption: string, text: string) => void;

/** The OrvoLink control: build a print job and deliver it. */
export declare class OrvoComm {
  /** A control with its defaults, on a thread of its own. */
  constructor(options?: OrvoCommOptions);

  /** The channel a print goes over; one whose show property is false is refused. */
  protocol: ProtocolMember;
  /** Whether Direct Parallel is offered. */
  showDirectParallel: boolean;
  /** Whether Direct Serial is offered. */
  showDirectSerial: boolean;
  /** Whether the print spooler is offered. */
  showSpooler: boolean;
  /** Whether TCP/IP is offered. */
  showTcpIp: boolean;
  /** Whether a print to a file is offered. */
  showFileOutput: boolean;
  /** The TCP/IP printer's address (a numeric address or a name). */
  printerIp: string;
  /** The TCP/IP printer's port; 16-bit, as in the control: up to 32767. */
  tcpPort: number;
  /** The parallel port a direct print goes to (1 for LPT1). */
  parallelPortNum: number;
  /** The serial port a direct print goes to (1 for COM1). */
  serialPortNum: number;
  /** The serial line's speed. */
  baudRate: BaudRateMember;
  /** The serial line's data bits. */
  dataBits: DataBitsMember;
  /** The serial line's parity. */
  parity: ParityMember;
  /** The file a print to a file writes: a path; a file: URL is taken too, and
   * read back as its path. */
  get outputFile(): string;
  set outputFile(file: string | FileUrl);
  /** The spooler's printer a spooled print goes to. */
  spoolPrinter: string;
  /** How the control's panel is drawn. */
  visualAppearance: AppearanceMember;
  /** The code page output() encodes strings with (iconv's name). */
  codePage: string;
  /** What output() does with a character the code page lacks. */
  errors: TextErrors;
  /** The printer's paper width in millimetres, 58 or 76, as its Paper Width
   * memory switch is set: what a Receipt of this printer lays out for. */
  paperMm: number;
  /** True once close() has released the control. */
  readonly closed: boolean;

  /** Empties the print job. */
  initialisePrintJob(): void;
  /** Appends bytes as they are, or a string encoded with `codePage` (the
   * instance's unless given); a character the code page lacks is an
   * OrvoValueError and nothing is appended, unless `errors` is 'replace'. */
  output(data: Uint8Array | string, codePage?: string, errors?: TextErrors): void;
  /** The job as it stands (a Buffer): the bytes print() would deliver now. Refused while
   * a print is under way. */
  jobBytes(): Uint8Array;
  /** Appends one of the printer's commands. */
  command(command: CommandMember): void;
  /** Delivers the job (which stays); resolves once the printer has
   * acknowledged every byte; rejects with an OrvoError that tells how far the
   * job got, an OrvoAbortError when `signal` or `timeoutMs` cancelled it. */
  print(options?: PrintOptions): Promise<PrintResult>;
  /** Delivers the control's test page as print() delivers a job. */
  printTestPage(options?: PrintOptions): Promise<PrintResult>;
  /** Keeps the settings under `section` of the user's settings store. */
  saveSettings(section: string): void;
  /** Takes the settings kept under `section`. */
  loadSettings(section: string): void;
  /** Releases the control once what was asked of it is done. Closing again
   * gives the same promise. */
  close(): Promise<void>;
  /** close(), for `await using printer = new OrvoComm()` (TypeScript 5.2 and later). */
  [Symbol.asyncDispose](): Promise<void>;

  /** The control's messages ("TCP/IP Error!"); nothing goes to standard error. */
  on(event: 'message', listener: MessageListener): this;
  /** The next message alone. */
  once(event: 'message', listener: MessageListener): this;
  /** Stops `listener` hearing messages. */
  off(event: 'message', listener: MessageListener): this;
  /** As off(). */
  removeListener(event: 'message', listener: MessageListener): this;
  /** Stops every listener hearing messages. */
  removeAllListeners(event?: 'message'): this;
  /** How many listeners hear messages. */
  listenerCount(event: 'message'): number;
}

/** The library's own version, from its file (liborvolink.so.0.1.0.26 is 0.1.0.26). */
export declare const libraryVersion: string;
/** The library file loaded. */
export declare const libraryPath: string;

/** How a line or a cell is aligned, by padding with spaces. */
export type Alignment = 'left' | 'centre' | 'right';

/** A layout the rules refuse (widths that do not make up the line, an
 * unknown alignment, a control character in text): number 5, nothing appended. */
export declare class OrvoLayoutError extends OrvoValueError {
  /** Error 5 with `problem` in its description. */
  constructor(problem: string);
}

/** Characters a line holds on paper `paperMm` wide (58 or 76), half as many
 * at double width; OrvoLayoutError for any other width. */
export declare function paperColumns(paperMm: number, doubleWidth?: boolean): number;

/** Lays out a receipt in a printer's job: lines wrapped at word boundaries
 * (a word longer than the line is cut), aligned by padding, rows of cells
 * and dividers, each line encoded with the printer's code page and ended
 * with a line feed. `paperMm` (58 or 76, 76 unless given) must match the
 * printer's Paper Width memory switch. `wide` prints at double width
 * (WIDTH_X2 before, WIDTH_X1 after), half as many characters a line. */
export declare class Receipt {
  /** A layout in `printer`'s job, for `paperMm` (the printer's paperMm unless given). */
  constructor(printer: OrvoComm, options?: { paperMm?: number });
  /** The paper width the layout is for, in millimetres. */
  readonly paperMm: number;
  /** Characters a line holds at normal width. */
  readonly columns: number;
  /** Characters a line holds, at double width when `wide`. */
  columnsAt(wide?: boolean): number;
  /** `text` wrapped and aligned. */
  line(text: string, options?: { align?: Alignment; wide?: boolean }): this;
  /** Cells side by side in their widths (one may be 0: the rest of the line),
   * which make up the line; a cell that needs more lines continues under itself. */
  row(cells: readonly string[], widths: readonly number[],
      options?: { aligns?: readonly Alignment[]; wide?: boolean }): this;
  /** A line of `char` (one character, '-' unless given) across the paper. */
  divider(char?: string, options?: { wide?: boolean }): this;
}

/** The layout's rules as plain functions, giving the lines without line feeds. */
export declare const layout: {
  /** `text` wrapped at word boundaries in lines of `columns`, aligned by padding. */
  readonly lineLines: (text: string, columns: number, align?: Alignment) => string[];
  /** Cells side by side in their widths, which make up `columns`. */
  readonly rowLines: (cells: readonly string[], widths: readonly number[], columns: number,
                      aligns?: readonly Alignment[]) => string[];
  /** A line of `char` across `columns`. */
  readonly dividerLine: (char: string, columns: number) => string;
};

declare global {
  interface SymbolConstructor {
    /** The symbol `await using` calls on leaving its block; declared here for
     * compilers whose library lacks it (TypeScript before 5.2), as the same
     * property that later libraries declare. */
    readonly asyncDispose: unique symbol;
  }
}
