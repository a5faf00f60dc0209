// A Node.js host for the delivery matrix and the zoo: prints job files one
// after the other to a TCP/IP printer on the loopback interface through the
// orvolink package, and tells how each print ended.
//
//   node node_host.mjs PORT STALL_MS each|together JOB_FILE...
//
// "each" awaits every print before it builds the next job; "together" makes
// every print at once (the package queues each job and print behind the one
// before) and then awaits them all. One JSON object a print on standard
// output, in the order of the prints: {"print", "number" (0 when the
// printer has the job), "seconds" (CLOCK_MONOTONIC when the print settled),
// "description", and a rejected print's "total", "sent", "acknowledged"
// and "mayHavePrinted", null where the error has none}. ORVOLINK_NODE_PACKAGE
// names the package (the build's, build/node/orvolink).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [port, stall, mode, ...files] = process.argv.slice(2);
if (!process.env.ORVOLINK_NODE_PACKAGE || !files.length || !['each', 'together'].includes(mode)) {
  process.stderr.write('usage: ORVOLINK_NODE_PACKAGE=DIR node node_host.mjs PORT STALL_MS each|together JOB_FILE...\n');
  process.exit(2);
}
const { OrvoComm, OrvoError, Protocol } = createRequire(import.meta.url)(process.env.ORVOLINK_NODE_PACKAGE);

// process.hrtime reads CLOCK_MONOTONIC, the clock the other hosts stamp with.
const seconds = () => Number(process.hrtime.bigint()) / 1e9;
const figure = (error, name) => (typeof error[name] === 'number' || typeof error[name] === 'boolean' ? error[name] : null);

function outcome(index, error) {
  const line = { print: index + 1, number: 0, seconds: seconds(), description: '' };
  if (error === undefined) return line;
  if (!(error instanceof OrvoError)) throw error;
  return {
    ...line,
    number: error.number,
    description: error.description,
    total: figure(error, 'total'),
    sent: figure(error, 'sent'),
    acknowledged: figure(error, 'acknowledged'),
    mayHavePrinted: figure(error, 'mayHavePrinted'),
  };
}

const settle = (index, promise) => promise.then(() => outcome(index), (error) => outcome(index, error));

const comm = new OrvoComm();
comm.protocol = Protocol.TCP_IP;
comm.printerIp = '127.0.0.1';
comm.tcpPort = Number(port);
const options = { stallMs: Number(stall) };
const lines = [];
const pending = [];
for (const [index, file] of files.entries()) {
  comm.initialisePrintJob();
  comm.output(readFileSync(file));
  const print = settle(index, comm.print(options));
  if (mode === 'each') lines.push(await print);
  else pending.push(print);
}
lines.push(...(await Promise.all(pending)));
// A print no one has waited for is told by close(); every one was awaited.
await comm.close();
for (const line of lines) process.stdout.write(JSON.stringify(line) + '\n');
