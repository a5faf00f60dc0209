// Jobs from Node.js to the virtual printer over TCP/IP and a serial line,
// and what the package tells about each one.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  DEADLINE_MS, RECEIPT, RECEIPT_LINES, buildReceipt, hex, orvolink, ptyPrinter, refusedPort, root, sha256, tcpPrinter,
  toFile, toTcp, withDeadline,
} from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { Command, OrvoComm, OrvoConnectionError, OrvoError, Protocol } = orvolink;

function assertJob(report, bytes) {
  assert.deepEqual(report.unknown, []);
  assert.equal(report.bytes, bytes.length, `the printer read ${report.bytes} bytes, not ${bytes.length}`);
  assert.equal(report.sha256, sha256(bytes), `the printer read other bytes than ${hex(bytes)}`);
}

test('a receipt arrives byte-exact over TCP/IP and over a serial line', async (t) => {
  for (const [name, start, aim] of [
    ['tcp', () => tcpPrinter(), (comm, printer) => toTcp(comm, printer.port)],
    ['pty', () => ptyPrinter(), (comm) => {
      comm.protocol = Protocol.DIRECT_SERIAL;
      comm.serialPortNum = 5;
    }],
  ]) {
    await t.test(name, async () => {
      const printer = await start();
      try {
        const comm = new OrvoComm();
        aim(comm, printer);
        buildReceipt(comm);
        await withDeadline(comm.print(), 'print');
        await comm.close();
        assertJob(await printer.job(), RECEIPT);
      } finally {
        await printer.stop();
      }
    });
  }
});

test('a refused port rejects with 10061 and tells its message once', async () => {
  const comm = new OrvoComm();
  const messages = [];
  comm.on('message', (caption, text) => messages.push([caption, text]));
  toTcp(comm, await refusedPort());
  comm.output('JOB');
  const error = await comm.print().then(() => null, (e) => e);
  assert.ok(error instanceof OrvoConnectionError, `${error}`);
  assert.ok(error instanceof OrvoError);
  assert.equal(error.number, 10061);
  assert.match(error.description, /Connection refused/);
  assert.deepEqual(messages, [['OrvoLink', 'TCP/IP Error!']]);
  await comm.close();
});

test('a program that takes no messages prints nothing on standard error', async () => {
  const port = await refusedPort();
  const program = `
    const o = require(${JSON.stringify(process.env.ORVOLINK_NODE_PACKAGE)});
    const c = new o.OrvoComm();
    c.showTcpIp = true; c.protocol = o.Protocol.TCP_IP; c.printerIp = '127.0.0.1'; c.tcpPort = ${port};
    c.print().catch((e) => console.log(e.number)).then(() => c.close());`;
  const done = spawnSync(process.execPath, ['-e', program], { encoding: 'utf8', timeout: DEADLINE_MS });
  assert.deepEqual([done.status, done.stdout, done.stderr], [0, '10061\n', '']);
});

test('a printer that never reads rejects with 10060 within the stall deadline', async () => {
  const printer = await tcpPrinter('never-read');
  try {
    const comm = new OrvoComm();
    toTcp(comm, printer.port);
    // More than the system's buffers take without the printer reading.
    comm.output(Buffer.alloc(32 * 1024 * 1024, 0x41));
    const started = performance.now();
    const error = await withDeadline(comm.print({ stallMs: 1500 }), 'a print to a printer that never reads')
      .then(() => null, (e) => e);
    const took = performance.now() - started;
    // The connection's own time-out: a socket error, not a device's.
    assert.ok(error instanceof OrvoConnectionError, `${error}`);
    assert.equal(error.number, 10060);
    assert.match(error.description, /took no bytes for 1500 ms/);
    assert.ok(took >= 1500 && took < 1500 + 10000, `rejected after ${took} ms`);
    await comm.close();
  } finally {
    await printer.stop();
  }
});

test('a 10-second delivery leaves a 10 ms interval timer firing on time', async () => {
  // 100 KB a second: about ten seconds for a megabyte, whatever the
  // system's buffers hold at the end.
  const printer = await tcpPrinter('read-rate=100000');
  try {
    const comm = new OrvoComm();
    toTcp(comm, printer.port);
    const job = Buffer.alloc(1100 * 1000, 0x42);
    comm.output(job);
    const ticks = [];
    const timer = setInterval(() => ticks.push(performance.now()), 10);
    const started = performance.now();
    try {
      await withDeadline(comm.print({ stallMs: 20000 }), 'the slow delivery', 60000);
    } finally {
      clearInterval(timer);
    }
    const took = performance.now() - started;
    const gaps = ticks.slice(1).map((at, i) => at - ticks[i]);
    const longest = Math.max(...gaps);
    // The delivery really was long; all through it the timer kept firing:
    // a loop held by the print would show one gap as long as the print.
    assert.ok(took > 5000, `the delivery took only ${took} ms`);
    assert.ok(longest < 500, `the timer once waited ${longest} ms during a ${took} ms delivery`);
    assert.ok(ticks.length > took / 10 / 4, `${ticks.length} ticks in ${took} ms`);
    await comm.close();
    assertJob(await printer.job(), job);
  } finally {
    await printer.stop();
  }
});

test('two instances print at once, each on its own thread', async () => {
  const printers = [await tcpPrinter('read-rate=2000000'), await tcpPrinter('read-rate=2000000')];
  try {
    const jobs = [Buffer.alloc(3000000, 0x31), Buffer.alloc(3000000, 0x32)];
    const comms = printers.map((printer, i) => {
      const comm = new OrvoComm();
      toTcp(comm, printer.port);
      comm.output(jobs[i]);
      return comm;
    });
    const ended = [];
    const started = performance.now();
    await withDeadline(Promise.all(comms.map((comm, i) => comm.print().then(() => {
      ended[i] = performance.now() - started;
    }))), 'two prints');
    // Each job takes over a second at the printer's rate: one after the
    // other, the second would end after twice that.
    assert.ok(Math.max(...ended) < 2 * Math.min(...ended), `the prints ended after ${ended} ms`);
    await Promise.all(comms.map((comm) => comm.close()));
    for (const [i, printer] of printers.entries()) assertJob(await printer.job(), jobs[i]);
  } finally {
    await Promise.all(printers.map((printer) => printer.stop()));
  }
});

test('prints asked for one after another arrive once each, in order', async () => {
  const printer = await tcpPrinter();
  try {
    const comm = new OrvoComm();
    toTcp(comm, printer.port);
    const outcomes = [];
    for (const text of ['JOB1', 'JOB2'.repeat(100000)]) {
      comm.initialisePrintJob();
      comm.output(text);
      // Not awaited: the next job is built while this one is delivered.
      outcomes.push(comm.print());
    }
    await withDeadline(Promise.all(outcomes), 'two prints');
    await comm.close();
    assertJob(await printer.job(), Buffer.from('JOB1'));
    assertJob(await printer.job(), Buffer.from('JOB2'.repeat(100000)));
  } finally {
    await printer.stop();
  }
});

test('settings are refused while a print is under way, job calls are queued', async () => {
  const printer = await tcpPrinter();
  try {
    const comm = new OrvoComm();
    toTcp(comm, printer.port);
    comm.output('FIRST');
    const first = comm.print();
    assert.throws(() => { comm.tcpPort = 1; }, (e) => e instanceof OrvoError && e.number === 5
      && /a print is under way/.test(e.description));
    comm.initialisePrintJob();
    comm.output('SECOND');
    await withDeadline(first, 'the first print');
    assert.equal(comm.tcpPort, printer.port);
    await withDeadline(comm.print(), 'the second print');
    await comm.close();
    assertJob(await printer.job(), Buffer.from('FIRST'));
    assertJob(await printer.job(), Buffer.from('SECOND'));
  } finally {
    await printer.stop();
  }
});

test('a closed instance gives 91 for every call, and closing again does nothing', async () => {
  const comm = new OrvoComm();
  const closing = comm.close();
  assert.equal(comm.close(), closing);
  assert.throws(() => comm.output('x'), (e) => e.number === 5 && /being closed/.test(e.description));
  await closing;
  assert.ok(comm.closed);
  for (const call of [() => comm.output('x'), () => comm.tcpPort, () => { comm.protocol = Protocol.FILE; }]) {
    assert.throws(call, (e) => e instanceof OrvoError && e.number === 91
      && e.description === 'Object variable or With block variable not set');
  }
  await assert.rejects(comm.print(), (e) => e.number === 91);
});

test('Symbol.asyncDispose closes the instance after its print', async () => {
  // What \`await using comm = new OrvoComm()\` calls at the end of its block.
  const file = path.join(root, 'disposed.prn');
  const comm = new OrvoComm();
  toFile(comm, file);
  comm.output('DISPOSED');
  const printed = comm.print();
  await comm[Symbol.asyncDispose ?? Symbol.for('nodejs.asyncDispose')]();
  await printed;
  assert.ok(comm.closed);
  assert.equal(readFileSync(file, 'latin1'), 'DISPOSED');
});

test('every command appends its own bytes', async () => {
  // The commands' bytes from the printer's manual, in the control's order.
  const expected = [
    '1b6430', '1b6431', '1b6432', '1b6433', '1c', '19', '1b45', '1b46', '0f', '12', '1b2d31', '1b2d30',
    '1b5f31', '1b5f30', '0c', '1b40', '1b3f0a00', '1e', '1b5730', '1b5731', '1b5732', '1b5733', '1b5734',
    '1b5735', '1b6830', '1b6831', '1b6832', '1b6833', '1b6834', '1b6835'];
  const file = path.join(root, 'commands.prn');
  const comm = new OrvoComm();
  toFile(comm, file);
  assert.equal(Object.keys(Command).length, 30);
  for (const command of Object.values(Command)) comm.command(command);
  await comm.print();
  await comm.close();
  assert.equal(hex(readFileSync(file)), hex(Buffer.from(expected.join(''), 'hex')));
});

test('bytes output() keeps go to the printer in order with every other call', async (t) => {
  const b = (text) => Buffer.from(text, 'latin1');
  // More one-byte outputs than the package keeps before it hands them over.
  const many = Buffer.from(Array.from({ length: 40000 }, (_, i) => i % 251));
  class Lying extends Uint8Array {
    get length() { return 5; }
  }
  const CASES = [
    // what, the calls that build the job, the bytes its print sends
    ['bytes, text, bytes', (c) => { c.output(b('A')); c.output('é'); c.output(new Uint8Array([0x43])); },
      b('A\x82C')],
    ['bytes around a command', (c) => { c.output(b('A')); c.command(Command.FULL_CUT); c.output(b('B')); },
      b('A\x1bd0B')],
    ['bytes before initialisePrintJob are emptied with the job',
      (c) => { c.output(b('GONE')); c.initialisePrintJob(); c.output(b('KEPT')); }, b('KEPT')],
    ['bytes around a property read and set',
      (c) => { c.output(b('A')); assert.equal(c.tcpPort, 9100); c.tcpPort = 9101; c.output(b('B')); }, b('AB')],
    ['bytes around settings saved and loaded',
      (c) => { c.output(b('A')); c.saveSettings('kept'); c.loadSettings('kept'); c.output(b('B')); }, b('AB')],
    ['one byte at a time, past what is kept', (c) => { for (const byte of many) c.output(Buffer.of(byte)); }, many],
    ['small outputs around one too large to keep', (c) => { c.output(b('A')); c.output(many); c.output(b('Z')); },
      Buffer.concat([b('A'), many, b('Z')])],
    ['a slice of a larger Buffer', (c) => c.output(many.subarray(5, 9)), many.subarray(5, 9)],
    ['Buffers the caller changes after output()', (c) => {
      const small = b('AB');
      const large = Buffer.from(many);
      c.output(small);
      c.output(large);
      small.fill(0);
      large.fill(0);
    }, Buffer.concat([b('AB'), many])],
    ['a Uint8Array that says it has more bytes than it has', (c) => c.output(new Lying([1, 2])), Buffer.of(1, 2)],
    ['a text the code page refuses between bytes', (c) => {
      c.output(b('A'));
      assert.throws(() => c.output('x\u20ac'), (e) => e.number === 5);
      c.output(b('B'));
    }, b('AB')],
  ];
  for (const [what, build, bytes] of CASES) {
    await t.test(what, async () => {
      const file = path.join(root, 'kept.prn');
      const comm = new OrvoComm();
      toFile(comm, file);
      build(comm);
      await comm.print();
      await comm.close();
      assert.equal(hex(readFileSync(file)), hex(bytes));
    });
  }
});

test('a print sends the bytes output before it, not those output while it is under way', async () => {
  const printer = await tcpPrinter();
  try {
    const comm = new OrvoComm();
    toTcp(comm, printer.port);
    comm.output(Buffer.from('FIRST'));
    const first = comm.print();
    comm.output(Buffer.from('+MORE'));
    const second = comm.print();
    await withDeadline(Promise.all([first, second]), 'two prints');
    await comm.close();
    assertJob(await printer.job(), Buffer.from('FIRST'));
    assertJob(await printer.job(), Buffer.from('FIRST+MORE'));
  } finally {
    await printer.stop();
  }
});

test('1,000 receipts in a loop leave the memory flat', async () => {
  // The receipts come from a process that does nothing but print them
  // (receipt-loop.mjs); this one reads and checks what the printer read.
  // Memory that a leak takes grows in every round alike, while node, its
  // allocator and its compiler settle in the first thousand receipts or so
  // and their growth fades. So the printing process warms up, then prints
  // two equal rounds: the memory is flat unless both rounds grew it.
  const WARM_UP = 1000;
  const ROUND = 1000;
  const LIMIT = 4 * 1024 * 1024;
  const printer = await tcpPrinter();
  let printing;
  try {
    printing = spawn(process.execPath, ['--expose-gc', path.join(here, 'receipt-loop.mjs'),
      String(printer.port), String(WARM_UP), String(ROUND), '2'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      // Under AddressSanitizer freed memory waits in a quarantine of 256 MB
      // before it is used again: the printing process goes without it, so
      // that what grows is the package's.
      env: {
        ...process.env,
        ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'quarantine_size_mb=0'].filter(Boolean).join(':'),
      },
    });
    let output = '';
    let errors = '';
    printing.stdout.setEncoding('utf8').on('data', (text) => { output += text; });
    printing.stderr.setEncoding('utf8').on('data', (text) => { errors += text; });
    // 'close': its output has all been read as well.
    const ended = new Promise((resolve) => printing.on('close', (code, signal) => resolve({ code, signal })));
    const failed = ended.then(({ code, signal }) => {
      if (code !== 0) throw new Error(`the printing process ended with ${code ?? signal}: ${errors}`);
      return new Promise(() => {});
    });

    // Every receipt reaches the printer whole and in order.
    const receipt = Buffer.concat([RECEIPT, RECEIPT_LINES]);
    for (let i = 0; i < WARM_UP + 2 * ROUND; i++) assertJob(await Promise.race([printer.job(), failed]), receipt);
    const { code } = await withDeadline(ended, 'the printing process ending');
    assert.equal(code, 0, errors);
    const { rss } = JSON.parse(output);
    const grown = [rss[1] - rss[0], rss[2] - rss[1]];
    assert.ok(Math.min(...grown) < LIMIT, `each round of ${ROUND} receipts of ${receipt.length} bytes grew the `
      + `process: by ${grown[0]} bytes, then by ${grown[1]} bytes (resident: ${rss.join(', ')})`);
  } finally {
    if (printing && printing.exitCode === null && printing.signalCode === null) printing.kill('SIGKILL');
    await printer.stop();
  }
});
