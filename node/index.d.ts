// Type declarations of the orvolink package (checked with tsc --strict).
// Self-contained: they need no @types/node.

/** A member of one of the control's enumerations: `Protocol.TCP_IP`. */
export interface EnumerationMember<E extends string, N extends string> {
  readonly enumeration: E;
  readonly name: N;
  /** The control's list position. */
  readonly value: number;
  toString(): string;
  toJSON(): N;
}

type Enumeration<E extends string, N extends string> = {
  readonly [K in N]: EnumerationMember<E, K>;
} & {
  /** The member at a list position, or undefined. */
  fromValue(value: number): EnumerationMember<E, N> | undefined;
  readonly name: E;
};

export type ProtocolName = 'DIRECT_PARALLEL' | 'DIRECT_SERIAL' | 'TCP_IP' | 'SPOOLER' | 'FILE';
export type BaudRateName = 'B1200' | 'B2400' | 'B9600' | 'B14400' | 'B19200' | 'B38400';
export type DataBitsName = 'EIGHT' | 'SEVEN';
export type ParityName = 'NONE' | 'ODD' | 'EVEN';
export type AppearanceName = 'FLAT' | 'THREE_D';
export type CommandName =
  | 'FULL_CUT' | 'PARTIAL_CUT' | 'FEED_FULL_CUT' | 'FEED_PARTIAL_CUT'
  | 'OPEN_CASH_DRAWER_1' | 'OPEN_CASH_DRAWER_2' | 'EMPHASIZE_ON' | 'EMPHASIZE_OFF'
  | 'INVERT_ON' | 'INVERT_OFF' | 'UNDERLINE_ON' | 'UNDERLINE_OFF' | 'UPPERLINE_ON' | 'UPPERLINE_OFF'
  | 'FORM_FEED' | 'INITIALISE' | 'RESET' | 'BEEP'
  | 'WIDTH_X1' | 'WIDTH_X2' | 'WIDTH_X3' | 'WIDTH_X4' | 'WIDTH_X5' | 'WIDTH_X6'
  | 'HEIGHT_X1' | 'HEIGHT_X2' | 'HEIGHT_X3' | 'HEIGHT_X4' | 'HEIGHT_X5' | 'HEIGHT_X6';

export type ProtocolMember = EnumerationMember<'Protocol', ProtocolName>;
export type BaudRateMember = EnumerationMember<'BaudRate', BaudRateName>;
export type DataBitsMember = EnumerationMember<'DataBits', DataBitsName>;
export type ParityMember = EnumerationMember<'Parity', ParityName>;
export type AppearanceMember = EnumerationMember<'Appearance', AppearanceName>;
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
  readonly number: number;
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
  constructor(number: number, description: string);
  readonly number: number;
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

export interface OrvoCommOptions {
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

export interface PrintOptions {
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

export type MessageListener = (caption: string, text: string) => void;

/** The OrvoLink control: build a print job and deliver it. */
export declare class OrvoComm {
  constructor(options?: OrvoCommOptions);

  protocol: ProtocolMember;
  showDirectParallel: boolean;
  showDirectSerial: boolean;
  showSpooler: boolean;
  showTcpIp: boolean;
  showFileOutput: boolean;
  printerIp: string;
  /** 16-bit, as in the control: up to 32767. */
  tcpPort: number;
  parallelPortNum: number;
  serialPortNum: number;
  baudRate: BaudRateMember;
  dataBits: DataBitsMember;
  parity: ParityMember;
  /** A path; a file: URL is taken too, and read back as its path. */
  get outputFile(): string;
  set outputFile(file: string | FileUrl);
  spoolPrinter: string;
  visualAppearance: AppearanceMember;
  codePage: string;
  /** What output() does with a character the code page lacks. */
  errors: TextErrors;
  readonly closed: boolean;

  initialisePrintJob(): void;
  output(data: Uint8Array | string, codePage?: string, errors?: TextErrors): void;
  /** The job as it stands (a Buffer): the bytes print() would deliver now. Refused while
   * a print is under way. */
  jobBytes(): Uint8Array;
  command(command: CommandMember): void;
  /** Resolves once the printer has acknowledged every byte; rejects with an
   * OrvoError that tells how far the job got. */
  print(options?: PrintOptions): Promise<PrintResult>;
  printTestPage(options?: PrintOptions): Promise<PrintResult>;
  saveSettings(section: string): void;
  loadSettings(section: string): void;
  /** Releases the control once what was asked of it is done. Closing again
   * gives the same promise. */
  close(): Promise<void>;
  /** close(), for `await using printer = new OrvoComm()` (TypeScript 5.2 and later). */
  [Symbol.asyncDispose](): Promise<void>;

  /** The control's messages ("TCP/IP Error!"); nothing goes to standard error. */
  on(event: 'message', listener: MessageListener): this;
  once(event: 'message', listener: MessageListener): this;
  off(event: 'message', listener: MessageListener): this;
  removeListener(event: 'message', listener: MessageListener): this;
  removeAllListeners(event?: 'message'): this;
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
  readonly lineLines: (text: string, columns: number, align?: Alignment) => string[];
  readonly rowLines: (cells: readonly string[], widths: readonly number[], columns: number,
                      aligns?: readonly Alignment[]) => string[];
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
