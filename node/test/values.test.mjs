// Values the control cannot take are refused before anything is sent, with
// the control's numbers, and change nothing.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { orvolink, root, toFile } from './support.mjs';

const {
  BaudRate, Command, OrvoComm, OrvoError, OrvoTypeError, OrvoValueError, Parity, Protocol,
} = orvolink;

const set = (name, value) => (comm) => { comm[name] = value; };
const lookAlike = Object.freeze({ enumeration: 'Protocol', name: 'TCP_IP', value: 2 });

const CASES = [
  // what, call, error class, number
  ['a list position for an enumeration', set('protocol', 2), OrvoValueError, 380],
  ['a baud rate as a number', set('baudRate', 9600), OrvoValueError, 380],
  ['a member of another enumeration', set('baudRate', Parity.NONE), OrvoTypeError, 13],
  ['a look-alike of a member', set('protocol', lookAlike), OrvoTypeError, 13],
  ['an enumeration\'s name as text', set('protocol', 'TCP_IP'), OrvoTypeError, 13],
  ['a port past 16 bits', set('tcpPort', 70000), OrvoValueError, 6],
  ['a negative port past 16 bits', set('serialPortNum', -32769), OrvoValueError, 6],
  ['a port as text', set('tcpPort', '9100'), OrvoTypeError, 13],
  ['a port with a fraction', set('tcpPort', 9100.5), OrvoTypeError, 13],
  ['a port of NaN', set('tcpPort', NaN), OrvoTypeError, 13],
  ['a port as a BigInt', set('tcpPort', 9100n), OrvoTypeError, 13],
  ['a port as a boolean', set('parallelPortNum', true), OrvoTypeError, 13],
  ['a flag as a number', set('showSpooler', 1), OrvoTypeError, 13],
  ['an address as a Buffer', set('printerIp', Buffer.from('127.0.0.1')), OrvoTypeError, 13],
  ['an address beyond one byte a character', set('printerIp', '10.0.0.\u0661'), OrvoValueError, 380],
  ['no value at all', set('spoolPrinter', undefined), OrvoTypeError, 13],
  ['null', set('outputFile', null), OrvoTypeError, 13],
  ['an http: URL for a file', set('outputFile', new URL('http://127.0.0.1/x')), OrvoValueError, 380],
  ['output of a number', (c) => c.output(12), OrvoTypeError, 13],
  ['output of an array of bytes', (c) => c.output([0x41]), OrvoTypeError, 13],
  ['output of 16-bit values', (c) => c.output(new Uint16Array([0x4141])), OrvoTypeError, 13],
  ['output of an object made as a Uint8Array', (c) => c.output(Object.create(Uint8Array.prototype)), OrvoTypeError,
    13],
  ['output of bytes with a code page that is no text', (c) => c.output(Buffer.from('x'), 437), OrvoTypeError, 13],
  ['output of a character the code page lacks', (c) => c.output('total 2.50 \u20ac'), OrvoValueError, 5],
  ['output of a lone surrogate', (c) => c.output('x\ud800'), OrvoValueError, 5],
  ['output with a code page that does not exist', (c) => c.output('x', 'cp9999'), OrvoValueError, 5],
  ['output of half a surrogate pair, even in a Unicode code page', (c) => c.output('a\ud800b', 'UTF-8'), OrvoValueError, 5],
  ['output with iconv\'s options in the code page', (c) => c.output('\u20ac', 'CP437//TRANSLIT'), OrvoValueError, 5],
  ['a command by number', (c) => c.command(30), OrvoValueError, 5],
  ['a command by name', (c) => c.command('OC_FULL_CUT'), OrvoTypeError, 13],
  ['a protocol for a command', (c) => c.command(Protocol.FILE), OrvoTypeError, 13],
  ['a section that is no text', (c) => c.saveSettings(1), OrvoTypeError, 13],
  ['an empty section', (c) => c.saveSettings(''), OrvoValueError, 5],
];
const ASYNC_CASES = [
  ['a stall of no time', (c) => c.print({ stallMs: 0 }), OrvoValueError, 5],
  ['a stall that is not a number', (c) => c.print({ stallMs: '1' }), OrvoTypeError, 13],
  ['a stall past 32 bits of milliseconds', (c) => c.print({ stallMs: 2 ** 31 }), OrvoValueError, 6],
  ['a stall of NaN', (c) => c.print({ stallMs: NaN }), OrvoValueError, 5],
  ['options that are no object', (c) => c.print(10), OrvoTypeError, 13],
];

const SETTINGS = ['protocol', 'baudRate', 'tcpPort', 'serialPortNum', 'parallelPortNum', 'showSpooler',
  'printerIp', 'outputFile'];
const settings = (comm) => Object.fromEntries(SETTINGS.map((name) => [name, comm[name]]));

test('a refused value throws its number and changes nothing; the job stays whole', async (t) => {
  for (const [what, call, ErrorClass, number, asynchronous] of [
    ...CASES, ...ASYNC_CASES.map((c) => [...c, true])]) {
    await t.test(what, async () => {
      const file = path.join(root, 'refused.prn');
      const comm = new OrvoComm();
      toFile(comm, file);
      // Text goes to the instance's thread at once, bytes with the next call.
      comm.output('GO');
      comm.output(Buffer.from('OD'));
      const before = settings(comm);
      const check = (error) => {
        assert.ok(error instanceof ErrorClass, `${error}`);
        assert.ok(error instanceof OrvoError);
        assert.equal(error.number, number, error.message);
        assert.ok(error.description.length > 0);
        return true;
      };
      if (asynchronous) await assert.rejects(() => call(comm), check);
      else assert.throws(() => call(comm), check);
      assert.deepEqual(settings(comm), before);
      await comm.print();
      await comm.close();
      assert.equal(readFileSync(file, 'latin1'), 'GOOD');
    });
  }
});

test('a misspelt property is an error, not a new property', () => {
  const comm = new OrvoComm();
  assert.throws(() => { comm.prnterIp = '127.0.0.1'; }, TypeError);
  assert.equal(comm.printerIp, '0.0.0.0');
  return comm.close();
});

test('every property reads back what it was given', async () => {
  const comm = new OrvoComm();
  const file = path.join(root, 'back.prn');
  const values = {
    baudRate: BaudRate.B38400, parity: Parity.EVEN, dataBits: orvolink.DataBits.SEVEN, tcpPort: -32768,
    serialPortNum: 16, parallelPortNum: 4, showSpooler: true, printerIp: '10.1.2.3',
    visualAppearance: orvolink.Appearance.THREE_D, showFileOutput: true, protocol: Protocol.FILE,
    outputFile: file,
  };
  for (const [name, value] of Object.entries(values)) comm[name] = value;
  for (const [name, value] of Object.entries(values)) assert.equal(comm[name], value, name);
  comm.outputFile = new URL(`file://${file}.url`);
  assert.equal(comm.outputFile, `${file}.url`);
  await comm.close();
});

test('settings saved under a section come back in another instance', async () => {
  const first = new OrvoComm();
  first.showTcpIp = true;
  first.protocol = Protocol.TCP_IP;
  first.printerIp = '127.0.0.9';
  first.tcpPort = 9101;
  first.saveSettings('Till 2');
  await first.close();
  const second = new OrvoComm();
  second.loadSettings('Till 2');
  assert.deepEqual([second.protocol, second.printerIp, second.tcpPort], [Protocol.TCP_IP, '127.0.0.9', 9101]);
  await second.close();
});

test('strings are encoded through the instance\'s code page or the one given', async () => {
  const file = path.join(root, 'pages.prn');
  const comm = new OrvoComm({ codePage: 'cp1252' });
  toFile(comm, file);
  comm.output('\u20ac');              // cp1252: 0x80
  comm.output('\u00e9', 'cp437');     // 0x82
  comm.output('\u00e9', 'cp850');     // 0x82
  comm.output('\u00e9');              // cp1252: 0xE9
  comm.output('\u{1f600}', 'UTF-8'); // a whole surrogate pair: F0 9F 98 80
  comm.output(Buffer.from([0x00, 0xff]));
  await comm.print();
  await comm.close();
  assert.equal(readFileSync(file).toString('hex'), '808282e9f09f988000ff');
  assert.throws(() => new OrvoComm({ codePage: 437 }), (e) => e.number === 13);
});

test('the enumerations are frozen and their members are not numbers', () => {
  assert.ok(Object.isFrozen(Protocol) && Object.isFrozen(Protocol.TCP_IP));
  assert.throws(() => { Protocol.TCP_IP = 7; }, TypeError);
  assert.equal(String(Protocol.TCP_IP), 'Protocol.TCP_IP');
  assert.equal(JSON.stringify({ p: BaudRate.B9600 }), '{"p":"B9600"}');
  assert.deepEqual(Object.keys(Command).slice(0, 3), ['FULL_CUT', 'PARTIAL_CUT', 'FEED_FULL_CUT']);
  assert.deepEqual(Object.keys(Protocol), ['DIRECT_PARALLEL', 'DIRECT_SERIAL', 'TCP_IP', 'SPOOLER', 'FILE']);
});
