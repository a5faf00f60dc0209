// The job as it stands, what a print tells when it arrives, and the choice
// between refusing and replacing a character the code page lacks.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { hex, orvolink, sha256, tcpPrinter, toTcp, withDeadline } from './support.mjs';

const { Command, OrvoComm, OrvoError, OrvoTypeError, OrvoValueError } = orvolink;

test('the job reads as the printer takes it, and a print that arrived tells its bytes and time', async () => {
  const printer = await tcpPrinter();
  try {
    const comm = new OrvoComm();
    assert.deepEqual(comm.jobBytes(), Buffer.alloc(0));
    comm.output('left over');
    comm.initialisePrintJob();
    assert.deepEqual(comm.jobBytes(), Buffer.alloc(0));
    comm.command(Command.INITIALISE);
    comm.output('Caf\u00e9\n');
    comm.output(new Uint8Array([0xfe, 0xff]));
    comm.command(Command.FEED_FULL_CUT);
    const job = comm.jobBytes();
    assert.ok(Buffer.isBuffer(job));
    assert.equal(hex(job), hex(Buffer.from('1b40436166820afeff1b6432', 'hex')));
    toTcp(comm, printer.port);
    const printing = comm.print();
    // The job is not read while the instance's thread delivers it.
    // Every 5 is of the one class its family has, as the library's own are.
    assert.throws(() => comm.jobBytes(), (e) => e instanceof OrvoValueError && e.number === 5);
    assert.throws(() => { comm.tcpPort = 1; }, (e) => e instanceof OrvoValueError && e.number === 5);
    assert.throws(() => comm.saveSettings('till'), (e) => e instanceof OrvoValueError && e.number === 5);
    // Reads are answered during the print, with the values it began with.
    assert.equal(comm.tcpPort, printer.port);
    assert.equal(comm.printerIp, '127.0.0.1');
    assert.equal(comm.protocol, orvolink.Protocol.TCP_IP);
    const result = await withDeadline(printing, 'print');
    assert.deepEqual(Object.keys(result).sort(), ['bytes', 'ms']);
    assert.equal(result.bytes, job.length);
    assert.ok(result.ms >= 0 && result.ms < 30000, `${result.ms}`);
    // The job stays after its print.
    assert.deepEqual(comm.jobBytes(), job);
    // A write between prints is what the next print's reads tell.
    comm.parity = orvolink.Parity.EVEN;
    const printingPage = comm.printTestPage();
    assert.equal(comm.parity, orvolink.Parity.EVEN);
    const page = await withDeadline(printingPage, 'test page');
    assert.equal(page.bytes, comm.jobBytes().length);
    assert.ok(page.bytes > 0);
    const closing = comm.close();
    assert.throws(() => comm.output('late'), (e) => e instanceof OrvoValueError && e.number === 5);
    await closing;
    const read = await printer.job();
    assert.equal(read.sha256, sha256(job));
    assert.throws(() => comm.jobBytes(), (e) => e instanceof OrvoError && e.number === 91);
  } finally {
    await printer.stop();
  }
});

// text, the instance's errors, the call's errors, the code page, the bytes
// or the error class that refuses the text.
const ENCODING_CASES = [
  ['Caf\u00e9 \u20ac5', 'strict', undefined, 'cp437', OrvoValueError],
  ['Caf\u00e9 \u20ac5', 'replace', undefined, 'cp437', '43616682203f35'],
  ['Caf\u00e9 \u20ac5', 'strict', 'replace', 'cp437', '43616682203f35'],
  ['Caf\u00e9 \u20ac5', 'replace', 'strict', 'cp437', OrvoValueError],
  ['Caf\u00e9 \u20ac5', 'strict', 'replace', 'cp858', '43616682 20d535'],
  ['\u{1f600}\u{1f600} x', 'replace', undefined, 'cp437', '3f3f2078'],
  ['\u00e9'.repeat(5000) + '\u20ac', 'replace', undefined, 'cp437', '82'.repeat(5000) + '3f'],
  ['ok', 'strict', 'ignore', 'cp437', OrvoValueError],
  ['ok', 'strict', 1, 'cp437', OrvoTypeError],
];

test('a character the code page lacks is refused unless replacing is asked for', () => {
  for (const [text, errors, callErrors, codePage, expected] of ENCODING_CASES) {
    const what = `${JSON.stringify(text.slice(0, 12))} ${errors}/${callErrors} in ${codePage}`;
    const comm = new OrvoComm({ codePage, errors });
    comm.output('<');
    if (typeof expected === 'string') {
      comm.output(text, undefined, callErrors);
      assert.equal(comm.jobBytes().toString('hex'), '3c' + expected.replace(/ /g, ''), what);
    } else {
      assert.throws(() => comm.output(text, undefined, callErrors), expected, what);
      // Nothing of the text was appended.
      assert.equal(comm.jobBytes().toString('hex'), '3c', what);
    }
    comm.close();
  }
});

test('refusing is the default and the choice is checked', () => {
  const comm = new OrvoComm();
  assert.equal(comm.errors, 'strict');
  assert.throws(() => comm.output('\u20ac'), OrvoValueError);
  comm.errors = 'replace';
  comm.output('\u20ac');
  assert.equal(comm.jobBytes().toString('hex'), '3f');
  assert.throws(() => { comm.errors = 'backslashreplace'; }, OrvoValueError);
  assert.equal(comm.errors, 'replace');
  assert.throws(() => new OrvoComm({ errors: '' }), OrvoValueError);
  comm.close();
});
