// What a TypeScript program may write with the package, and what it may
// not: each @ts-expect-error must be an error, or the check fails.
import {
  BaudRate, Command, OrvoComm, OrvoConnectionError, OrvoError, Parity, PrintFailure, PrintResult, Protocol,
} from '../index';
import { OrvoAbortError, PrintSignal, Receipt, layout, paperColumns } from '../index';

declare const fileUrl: { href: string; protocol: string; pathname: string };
declare const signal: PrintSignal;

async function receipt(): Promise<number> {
  const printer = new OrvoComm({ codePage: 'cp437' });
  printer.protocol = Protocol.TCP_IP;
  printer.printerIp = '127.0.0.1';
  printer.tcpPort = 9100;
  printer.baudRate = BaudRate.B9600;
  printer.outputFile = fileUrl;
  const file: string = printer.outputFile;
  printer.on('message', (caption: string, text: string) => void [caption, text, file]);
  printer.output('Café au lait      2.50\n');
  printer.output(new Uint8Array([0x1b, 0x40]));
  printer.command(Command.FEED_FULL_CUT);
  try {
    await printer.print({ stallMs: 5000 });
  } catch (error) {
    if (error instanceof OrvoError && error.mayHavePrinted === false) await printer.print();
    if (error instanceof OrvoConnectionError) return error.number;
    if (error instanceof OrvoError) {
      const told: readonly PrintFailure[] = error.failures;
      const acknowledged: number = told.reduce((sum, failure) => sum + failure.acknowledged, 0);
      const resendable: boolean[] = told.map((failure) => !failure.mayHavePrinted);
      void resendable;
      // @ts-expect-error null for an error that is not a delivery's
      const sent: number = error.sent;
      // @ts-expect-error the figures are the error's to tell
      error.total = 0;
      return acknowledged + (error.sent ?? 0) + error.failureCount + sent;
    }
  }
  const printed: PrintResult = await printer.print();
  await printer.print({ signal, timeoutMs: 5000, stallMs: 2000 }).catch((error: unknown) => {
    if (error instanceof OrvoAbortError) {
      const name: 'AbortError' = error.name;
      return [name, error.code, error.cause, error.mayHavePrinted];
    }
    return [];
  });
  // @ts-expect-error a deadline is a number of milliseconds
  void printer.print({ timeoutMs: '5000' });
  const narrow = new OrvoComm({ paperMm: 58 });
  narrow.paperMm = 76;
  // @ts-expect-error a paper width is a number of millimetres
  narrow.paperMm = '58mm';
  // What `await using` calls, also where the compiler knows no `await using`.
  const dispose: () => Promise<void> = () => printer[Symbol.asyncDispose]();
  void dispose;
  const job: Uint8Array = printer.jobBytes();
  printer.output('\u20ac', 'cp858', 'replace');
  const replacing = new OrvoComm({ errors: 'replace' });
  // @ts-expect-error 'strict' or 'replace'
  replacing.errors = 'ignore';
  // @ts-expect-error what happened is the printer's to tell
  printed.bytes = job.length + printed.ms;
  // @ts-expect-error a list position is no Protocol
  printer.protocol = 2;
  // @ts-expect-error another enumeration's member
  printer.baudRate = Parity.NONE;
  // @ts-expect-error a port is a number
  printer.tcpPort = '9100';
  // @ts-expect-error a command is a Command
  printer.command(Protocol.FILE);
  // @ts-expect-error a misspelt property
  printer.prnterIp = '127.0.0.1';
  // @ts-expect-error the only event is 'message'
  printer.on('error', () => undefined);
  await printer.close();
  return 0;
}

void receipt;

export function layoutReceipt(printer: OrvoComm): number {
  const receipt = new Receipt(printer, { paperMm: 58 });
  receipt.line('Thank you', { align: 'centre' }).row(['Tea', '2.00'], [0, 8], { aligns: ['left', 'right'] }).divider();
  // @ts-expect-error: the alignments are left, centre and right
  receipt.line('x', { align: 'middle' });
  const lines: string[] = layout.rowLines(['a', 'b'], [4, 4], 8);
  return receipt.columnsAt(true) + paperColumns(76) + lines.length;
}
