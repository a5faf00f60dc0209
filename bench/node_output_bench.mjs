// The Node.js package's costs (build/bench/node_output_bench [CALLS] [RECEIPTS]):
//  - one output() of one byte next to a bare call of the addon's native
//    function that does nothing (goal: within 3x), and, for comparison,
//    one output() of a one-character string;
//  - RECEIPTS receipts through await print() to qvprinter next to the same
//    receipts written by a plain net.Socket, one connection each, ended and
//    closed (goal: within 1.5x; the socket does not learn whether the
//    printer has the bytes, print() does). Its receipt is the C host's
//    (receipts_bench), whose figure print() is to stay within 1.2x of.
// ORVOLINK_LIBRARY, ORVOLINK_NODE_PACKAGE and ORVOLINK_BENCH_QVPRINTER come
// from the build's wrapper.
import { spawn } from 'node:child_process';
import { mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

const folder = mkdtempSync(path.join(tmpdir(), 'orvolink-node-bench-'));
for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME']) process.env[name] = folder;
const require = createRequire(import.meta.url);
const orvolink = require(process.env.ORVOLINK_NODE_PACKAGE);
const native = require(path.join(process.env.ORVOLINK_NODE_PACKAGE, 'lib', 'native.js'));

const calls = Number(process.argv[2] ?? 1000000);
const receipts = Number(process.argv[3] ?? 1000);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function perCallNs(rounds, run) {
  const times = [];
  for (let round = 0; round < rounds; round++) {
    const started = process.hrtime.bigint();
    run();
    times.push(Number(process.hrtime.bigint() - started) / calls);
  }
  return median(times);
}

// qvprinter with its reports and messages in files, as the C host's
// receipts bench has it: a pipe that this event loop read would wake it for
// each job's message, a cost of the bench and not of print().
async function startPrinter() {
  for (let attempt = 0; attempt < 50; attempt++) {
    const port = 20000 + Math.floor(Math.random() * 12768);
    const messages = path.join(folder, `messages-${attempt}`);
    const printer = spawn(process.env.ORVOLINK_BENCH_QVPRINTER,
      ['--tcp', `127.0.0.1:${port}`, '--json', '--state', path.join(folder, 'switches')],
      { stdio: ['ignore', openSync(path.join(folder, 'reports'), 'w'), openSync(messages, 'w')] });
    let exited = false;
    printer.on('exit', () => { exited = true; });
    const deadline = Date.now() + 30000;
    while (!exited && Date.now() < deadline && !readFileSync(messages, 'utf8').includes('listening on')) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    if (!exited && readFileSync(messages, 'utf8').includes('listening on')) return [printer, port];
    printer.kill();
  }
  throw new Error('qvprinter found no free port');
}

// The receipt of the C host's receipts bench (bench/benchreceipt.h), numbered.
function receiptNumber(number) {
  return Buffer.from('\x1b@      THE CORNER CAFE\n      12 Market Street\n\n'
    + `Receipt ${number}\n` + 'Cafe au lait            2.50\n'.repeat(6)
    + '\x1b-1TOTAL\x1b-0                  15.00\n\n   Thank you!\n\x1bd3\x1dV\x00', 'latin1');
}

const comm = new orvolink.OrvoComm();
comm.showFileOutput = true;
comm.protocol = orvolink.Protocol.FILE;
comm.outputFile = '/dev/null';
const byte = Buffer.from('x');
const noop = native.noop;
// output() keeps the bytes on this thread and hands them to the
// instance's thread with the next other call: each round ends with one
// (initialisePrintJob(), which also empties the job), so that it pays for
// handing over every byte it output.
const outputNs = perCallNs(5, () => {
  for (let i = 0; i < calls; i++) comm.output(byte);
  comm.initialisePrintJob();
});
// Text is encoded through the code page by the addon at each call.
const textNs = perCallNs(5, () => {
  for (let i = 0; i < calls; i++) comm.output('x');
  comm.initialisePrintJob();
});
const noopNs = perCallNs(5, () => {
  for (let i = 0; i < calls; i++) noop(byte);
});
await comm.print();
await comm.close();
console.log(`output() of one byte: ${outputNs.toFixed(0)} ns a call; a native call that does nothing: `
  + `${noopNs.toFixed(0)} ns; ${(outputNs / noopNs).toFixed(1)}x (goal 3x); output() of a one-character `
  + `string: ${textNs.toFixed(0)} ns`);

const [printer, port] = await startPrinter();
const receipt = receiptNumber(1);

async function throughPrint() {
  const printing = new orvolink.OrvoComm();
  printing.protocol = orvolink.Protocol.TCP_IP;
  printing.printerIp = '127.0.0.1';
  printing.tcpPort = port;
  const started = performance.now();
  for (let i = 0; i < receipts; i++) {
    printing.initialisePrintJob();
    printing.output(receiptNumber(i + 1));
    await printing.print();
  }
  const took = performance.now() - started;
  await printing.close();
  return took;
}

async function throughSocket() {
  const started = performance.now();
  for (let i = 0; i < receipts; i++) {
    await new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1', () => socket.end(receipt));
      socket.on('error', reject);
      socket.on('close', resolve);
      socket.resume();
    });
  }
  return performance.now() - started;
}

const printMs = [];
const socketMs = [];
for (let round = 0; round < 3; round++) {
  printMs.push(await throughPrint());
  socketMs.push(await throughSocket());
}
printer.kill('SIGINT');
rmSync(folder, { recursive: true, force: true });
const p = median(printMs);
const s = median(socketMs);
console.log(`${receipts} receipts: await print() ${p.toFixed(0)} ms (${(p / receipts).toFixed(3)} ms each), `
  + `net.Socket ${s.toFixed(0)} ms (${(s / receipts).toFixed(3)} ms each); ${(p / s).toFixed(2)}x (goal 1.5x)`);
