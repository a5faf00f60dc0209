// What a rejected print tells: how far its job got, and whether the printer
// may have printed it; and that a slow printer that keeps acknowledging is
// no failure at all. Each case is judged against what qvprinter read.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  orvolink, refusedPort, root, sha256, tcpPrinter, toFile, toTcp, withDeadline,
} from './support.mjs';

const { OrvoComm, OrvoConnectionError, OrvoDeviceError, OrvoError } = orvolink;

const TOOK_NONE = 'the printer took none of the job; sending it again is safe';
const MAY_HAVE_PRINTED = 'the printer may have printed part or all of the job; check it before sending the job again';

/** What `seq -f "Receipt line %g" COUNT` writes. */
function receiptLines(count) {
  let text = '';
  for (let n = 1; n <= count; n++) text += `Receipt line ${n}\n`;
  return Buffer.from(text, 'latin1');
}

const figures = (error) => [error.total, error.sent, error.acknowledged, error.mayHavePrinted];

async function rejection(comm, options) {
  const error = await withDeadline(comm.print(options), 'a print that fails').then(() => null, (e) => e);
  assert.ok(error instanceof OrvoError, `the print did not fail: ${error}`);
  return error;
}

// Prints `job` to a virtual printer with `faults`: the print's error (null
// when it resolved) and the printer's report of what it read.
async function printTo(faults, job, options) {
  const printer = await tcpPrinter(...faults);
  try {
    const comm = new OrvoComm();
    toTcp(comm, printer.port);
    comm.output(job);
    const error = await withDeadline(comm.print(options), 'a print').then(() => null, (e) => e);
    await comm.close();
    return [error, await printer.job()];
  } finally {
    await printer.stop();
  }
}

// The failed print of a print's own wait: the rejected print itself, with
// the error's figures.
function theOneFailure(error) {
  assert.equal(error.failureCount, 1);
  assert.equal(error.failures.length, 1);
  const [failure] = error.failures;
  assert.deepEqual([failure.print, failure.number, failure.description], [1, error.number, error.description]);
  assert.deepEqual([failure.total, failure.sent, failure.acknowledged, failure.mayHavePrinted], figures(error));
  assert.ok(Object.isFrozen(failure) && Object.isFrozen(error.failures));
  return failure;
}

test('a print the printer took none of says so, and the next print is its own', async (t) => {
  const job = receiptLines(3000);
  const CASES = [
    // what, where the job goes, error class, number
    ['a refused connection', async (comm) => toTcp(comm, await refusedPort()), OrvoConnectionError, 10061],
    ['a file in a folder that does not exist', (comm) => toFile(comm, path.join(root, 'no such folder', 'job.prn')),
      OrvoDeviceError, 76],
  ];
  for (const [what, aim, Class, number] of CASES) {
    await t.test(what, async () => {
      const comm = new OrvoComm();
      await aim(comm);
      comm.output(job);
      const error = await rejection(comm);
      assert.ok(error instanceof Class, `${error}`);
      assert.equal(error.number, number);
      assert.deepEqual(figures(error), [job.length, 0, 0, false]);
      assert.ok(error.description.endsWith(`; 0 of ${job.length} bytes sent, 0 acknowledged: ${TOOK_NONE}`),
        error.description);
      assert.equal(theOneFailure(error).mayHavePrinted, false);
      const good = path.join(root, 'good.prn');
      toFile(comm, good);
      await comm.print();
      await comm.close();
      assert.equal(readFileSync(good).length, job.length);
    });
  }
});

test('a printer that read part of the job may have printed', async (t) => {
  const CASES = [
    // what, faults, job, bytes the printer reads before it resets
    ['it reads 2000 bytes of 8 MB and resets', ['reset-after=2000'],
      receiptLines(450000).subarray(0, 8 * 1024 * 1024), 2000],
    ['the README\'s printer: half-closed, it reads 50000 bytes of about 100 KB and resets',
      ['half-close', 'reset-after=50000'], receiptLines(6000), 50000],
  ];
  for (const [what, faults, job, reads] of CASES) {
    await t.test(what, async () => {
      const [error, read] = await printTo(faults, job);
      assert.deepEqual([read.ending, read.bytes], ['printer-reset', reads]);
      assert.ok(error instanceof OrvoConnectionError, `${error}`);
      assert.equal(error.number, 10054);
      assert.equal(error.total, job.length);
      assert.equal(error.mayHavePrinted, true);
      // Its system acknowledged some of what the printer read: a reset can
      // leave before the acknowledgement of the last bytes it read.
      assert.ok(0 < error.acknowledged && error.acknowledged <= error.sent && error.sent <= job.length,
        `${figures(error)}`);
      assert.ok(error.description.endsWith(`; ${error.sent} of ${job.length} bytes sent, `
        + `${error.acknowledged} acknowledged: ${MAY_HAVE_PRINTED}`), error.description);
      assert.equal(theOneFailure(error).mayHavePrinted, true);
    });
  }
});

test('a slow printer that keeps acknowledging gets the whole job', async (t) => {
  const CASES = [
    // what, faults, job, stall
    ['6 MB at 1 MB a second, far past a stall of 1 s', ['read-rate=1000000'],
      receiptLines(300000).subarray(0, 6 * 1024 * 1024), 1000],
    ['a receipt at 100 B a second with a stall of half a second: all of it is in the printer\'s system at once',
      ['read-rate=100'], receiptLines(7), 500],
  ];
  for (const [what, faults, job, stallMs] of CASES) {
    await t.test(what, async () => {
      const [error, read] = await printTo(faults, job, { stallMs });
      assert.equal(error, null);
      assert.deepEqual([read.bytes, read.sha256], [job.length, sha256(job)]);
    });
  }
});

test('an error that is not a delivery\'s has no figures and no failures', async () => {
  const comm = new OrvoComm();
  const refused = (() => {
    try {
      comm.tcpPort = 70000;
    } catch (e) {
      return e;
    }
    return null;
  })();
  await comm.close();
  const closed = await comm.print().then(() => null, (e) => e);
  for (const [error, number] of [[refused, 6], [closed, 91]]) {
    assert.ok(error instanceof OrvoError, `${error}`);
    assert.equal(error.number, number);
    assert.deepEqual(figures(error), [null, null, null, null]);
    assert.deepEqual([error.failures, error.failureCount], [[], 0]);
  }
});
