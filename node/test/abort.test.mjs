// print({signal, timeoutMs}): an abort or a deadline cancels the print, as
// far as it got, and the printer's connection ends as for any cancel.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test } from 'node:test';

import { DEADLINE_MS, buildReceipt, orvolink, refusedPort, tcpPrinter, toTcp, withDeadline } from './support.mjs';

const { OrvoAbortError, OrvoComm, OrvoError, OrvoTypeError, OrvoValueError } = orvolink;
// More than the system's buffers take without the printer reading.
const JOB = Buffer.alloc(32 * 1024 * 1024, 0x41);

// A printer that takes each connection and does not read: `connected()`
// resolves with the next connection.
async function silentPrinter() {
  const sockets = [];
  const waiting = [];
  const server = net.createServer((socket) => {
    socket.pause();
    // Heard from the start: a reset may end it before anyone reads it.
    socket.ended = new Promise((resolve) => socket.once('close', resolve));
    socket.on('error', () => {});
    sockets.push(socket);
    waiting.splice(0).forEach((wake) => wake());
  });
  const port = await refusedPort();
  await new Promise((resolve, reject) => server.once('error', reject).listen(port, '127.0.0.1', resolve));
  return {
    port,
    sockets,
    async connected(count = 1) {
      while (sockets.length < count) {
        await withDeadline(new Promise((wake) => waiting.push(wake)), 'a connection to the silent printer');
      }
      return sockets[count - 1];
    },
    stop() {
      sockets.forEach((socket) => socket.destroy());
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Reads what a connection holds until its end: how many bytes it gave.
function drained(socket) {
  let bytes = 0;
  socket.on('data', (chunk) => { bytes += chunk.length; });
  socket.resume();
  return withDeadline(socket.ended.then(() => bytes), 'the end of the cancelled connection');
}

const rejection = (promise, what) => withDeadline(promise, what).then(
  (value) => assert.fail(`${what} resolved with ${JSON.stringify(value)}`), (error) => error);

function assertAborted(error, reason) {
  assert.ok(error instanceof OrvoAbortError && error instanceof OrvoError, `${error}`);
  assert.equal(error.name, 'AbortError');
  assert.equal(error.code, 'ABORT_ERR');
  assert.equal(error.number, 18);
  assert.equal(error.cause, reason);
  assert.equal(error.total, JOB.length);
  assert.ok(error.sent >= error.acknowledged, `${error.sent} sent, ${error.acknowledged} acknowledged`);
  assert.equal(error.mayHavePrinted, error.acknowledged > 0);
  assert.equal(error.failureCount, 1);
}

test('an abort or a deadline cancels a print, and the instance prints on', async (t) => {
  const silent = await silentPrinter();
  const printer = await tcpPrinter();
  const comm = new OrvoComm();
  t.after(async () => {
    await comm.close();
    await silent.stop();
    await printer.stop();
  });
  const toSilent = () => {
    toTcp(comm, silent.port);
    comm.initialisePrintJob();
    comm.output(JOB);
  };

  await t.test('a signal aborted while the job is sent ends its connection', async () => {
    toSilent();
    const controller = new AbortController();
    const printing = rejection(comm.print({ signal: controller.signal, stallMs: DEADLINE_MS }), 'an aborted print');
    const connection = await silent.connected(1);
    const reason = new Error('the customer left');
    controller.abort(reason);
    const error = await printing;
    assertAborted(error, reason);
    assert.match(error.description, /the job was cancelled.*its signal aborted it/);
    assert.ok(await drained(connection) < JOB.length);
  });

  await t.test('timeoutMs ends a print that takes longer', async () => {
    toSilent();
    const connections = silent.sockets.length;
    const error = await rejection(comm.print({ timeoutMs: 200, stallMs: DEADLINE_MS }), 'a print past its timeoutMs');
    assert.ok(error.cause instanceof DOMException && error.cause.name === 'TimeoutError', `${error.cause}`);
    assertAborted(error, error.cause);
    assert.match(error.description, /did not end within timeoutMs, 200 ms/);
    // On a busy machine the deadline may come before the connection.
    if (silent.sockets.length > connections) assert.ok(await drained(silent.sockets.at(-1)) < JOB.length);
  });

  await t.test('a signal aborted already sends nothing, nor does a print aborted while it waits', async () => {
    toSilent();
    const connections = silent.sockets.length;
    const early = await rejection(comm.print({ signal: AbortSignal.abort('early') }), 'a print aborted before');
    assertAborted(early, 'early');
    assert.deepEqual([early.sent, early.acknowledged, early.mayHavePrinted], [0, 0, false]);
    assert.match(early.description, /cancelled before it was sent/);

    // The second print waits for the first; each aborted, the second
    // first, while the first is under way.
    const first = new AbortController();
    const second = new AbortController();
    const firstPrint = rejection(comm.print({ signal: first.signal, stallMs: DEADLINE_MS }), 'the first print');
    const secondPrint = rejection(comm.print({ signal: second.signal, stallMs: DEADLINE_MS }), 'the second print');
    await silent.connected(connections + 1);
    second.abort('second');
    first.abort('first');
    assertAborted(await firstPrint, 'first');
    const waited = await secondPrint;
    assertAborted(waited, 'second');
    assert.deepEqual([waited.sent, waited.acknowledged], [0, 0]);
    // The early print and the second one made no connection.
    assert.equal(silent.sockets.length, connections + 1);
  });

  await t.test('a print that ended is not undone by a later abort', async () => {
    toTcp(comm, printer.port);
    buildReceipt(comm);
    const controller = new AbortController();
    const { bytes } = await withDeadline(comm.print({ signal: controller.signal, timeoutMs: DEADLINE_MS }),
      'a print with a signal');
    controller.abort();
    assert.equal(bytes, comm.jobBytes().length);
    assert.equal((await printer.job()).bytes, bytes);
  });

  await t.test('options of the wrong kind are refused and nothing is sent', async () => {
    const cases = [
      [{ signal: 'stop' }, OrvoTypeError, 13, /signal takes an AbortSignal/],
      [{ signal: null }, OrvoTypeError, 13, /signal takes an AbortSignal, not null/],
      [{ timeoutMs: 0 }, OrvoValueError, 5, /timeoutMs must be a number of milliseconds above 0/],
      [{ timeoutMs: 2 ** 31 }, OrvoValueError, 6, /timeoutMs may be up to 2147483647/],
      [{ timeoutMs: '5' }, OrvoTypeError, 13, /timeoutMs takes a number of milliseconds/],
    ];
    for (const [options, Class, number, description] of cases) {
      const error = await rejection(comm.print(options), `print(${JSON.stringify(options)})`);
      assert.ok(error instanceof Class, `${JSON.stringify(options)}: ${error}`);
      assert.equal(error.number, number);
      assert.match(error.description, description);
    }
    assert.equal(printer.reports.length, 0);
  });
});
