// The Node.js package's costs (build/bench/node_output_bench [CALLS] [RECEIPTS]):
//  - one output() of one byte next to a bare call of the addon's native
//    function that does nothing (goal: within 3x), and, for comparison,
//    one output() of a one-character string;
//  - RECEIPTS receipts through await print() to qvprinter next to the same
//    receipts written by a plain net.Socket, one connection each, ended and
//    closed (goal: within 1.5x; the socket does not learn whether the
//    printer has the bytes, print() does).
// ORVOLINK_LIBRARY, ORVOLINK_NODE_PACKAGE and ORVOLINK_BENCH_QVPRINTER come
// from the build's wrapper.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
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

async function startPrinter() {
  for (let attempt = 0; attempt < 50; attempt++) {
    const port = 20000 + Math.floor(Math.random() * 12768);
    const printer = spawn(process.env.ORVOLINK_BENCH_QVPRINTER,
      ['--tcp', `127.0.0.1:${port}`, '--state', path.join(folder, 'switches')], { stdio: ['ignore', 'ignore', 'pipe'] });
    const listening = await new Promise((resolve) => {
      let said = '';
      printer.stderr.on('data', (text) => {
        said += text;
        if (said.includes('listening on')) resolve(true);
      });
      printer.on('exit', () => resolve(false));
    });
    if (listening) {
      printer.stderr.resume();
      return [printer, port];
    }
  }
  throw new Error('qvprinter found no free port');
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
const receipt = Buffer.from('\x1b@Receipt 0001\nCafe au lait      2.50\nTotal             2.50\n\x1bd2', 'latin1');

async function throughPrint() {
  const printing = new orvolink.OrvoComm();
  printing.protocol = orvolink.Protocol.TCP_IP;
  printing.printerIp = '127.0.0.1';
  printing.tcpPort = port;
  const started = performance.now();
  for (let i = 0; i < receipts; i++) {
    printing.initialisePrintJob();
    printing.output(receipt);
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
console.log(`${receipts} receipts: await print() ${p.toFixed(0)} ms (${(p / receipts).toFixed(2)} ms each), `
  + `net.Socket ${s.toFixed(0)} ms (${(s / receipts).toFixed(2)} ms each); ${(p / s).toFixed(2)}x (goal 1.5x)`);
