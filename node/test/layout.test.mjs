// The receipt layout: the shared table of cases (tests/layout/cases.json,
// which the Python package checks too), and a receipt as it reaches the job.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { orvolink, root, toFile } from './support.mjs';

const { Command, OrvoComm, OrvoLayoutError, OrvoValueError, Receipt, paperColumns } = orvolink;
const { lineLines, rowLines, dividerLine } = orvolink.layout;

const here = path.dirname(fileURLToPath(import.meta.url));
const CASES = JSON.parse(readFileSync(path.join(here, '..', '..', 'tests', 'layout', 'cases.json'), 'utf8'));

function check(name, expected, layOut) {
  if (expected.error !== undefined) {
    assert.throws(layOut, (error) => error instanceof OrvoLayoutError && error.number === 5
      && error.message.includes(expected.error), name);
  } else {
    assert.deepEqual(layOut(), expected.lines, name);
  }
}

test('the columns come from the printer model', () => {
  for (const c of CASES.columns) {
    check(`${c.paper_mm} mm`, { ...c, lines: c.columns }, () => paperColumns(c.paper_mm, c.double_width));
  }
  for (const odd of ['58', 58.5, NaN, null, undefined, 2 ** 32 + 58]) {
    assert.throws(() => paperColumns(odd), OrvoLayoutError, String(odd));
  }
});

test('the line cases', () => {
  for (const c of CASES.lines) check(c.name, c, () => lineLines(c.text, c.columns, c.align));
});

test('the row cases', () => {
  for (const c of CASES.rows) check(c.name, c, () => rowLines(c.cells, c.widths, c.columns, c.aligns));
});

test('the divider cases', () => {
  for (const c of CASES.dividers) check(c.name, c, () => [dividerLine(c.char, c.columns)]);
});

test('a receipt reaches the job encoded with the code page', async () => {
  const file = path.join(root, 'layout-receipt.prn');
  const comm = new OrvoComm();
  try {
    toFile(comm, file);
    const receipt = new Receipt(comm, { paperMm: 58 });
    assert.deepEqual([receipt.columns, receipt.columnsAt(true)], [32, 16]);
    receipt.line('Café', { align: 'centre' })
      .row(['Crème brûlée', '4.20'], [0, 8], { aligns: ['left', 'right'] })
      .divider('═')
      .line('TOTAL 4.20', { align: 'right', wide: true });
    comm.command(Command.FEED_FULL_CUT);
    await comm.print();
  } finally {
    await comm.close();
  }
  const text = `${' '.repeat(14)}Café\nCrème brûlée${' '.repeat(16)}4.20\n${'═'.repeat(32)}\n`;
  const cp437 = Buffer.from(Array.from(text, (c) => ({ é: 0x82, è: 0x8a, û: 0x96, '═': 0xcd })[c] ?? c.charCodeAt(0)));
  assert.deepEqual(readFileSync(file), Buffer.concat([cp437, Buffer.from('\x1bW1      TOTAL 4.20\n\x1bW0\x1bd2', 'latin1')]));
});

test('a refused layout appends no text', async () => {
  const file = path.join(root, 'layout-refused.prn');
  const comm = new OrvoComm();
  try {
    toFile(comm, file);
    const receipt = new Receipt(comm, { paperMm: 76 });
    comm.output('kept\n');
    assert.throws(() => receipt.row(['a', 'b'], [40, 40]), OrvoLayoutError);
    // The code page lacks a character of the second line: the first line
    // is not appended either.
    assert.throws(() => receipt.line(`first ${'x'.repeat(48)} \u20ac`), OrvoValueError);
    for (const paperMm of [57, 80, '58', 58.0001, null]) {
      assert.throws(() => new Receipt(comm, { paperMm }), /paper width/);
    }
    await comm.print();
  } finally {
    await comm.close();
  }
  assert.equal(readFileSync(file, 'latin1'), 'kept\n');
});

test('the printer\'s paper width lays out its receipts', async () => {
  const comm = new OrvoComm({ paperMm: 58 });
  try {
    assert.equal(comm.paperMm, 58);
    assert.equal(new Receipt(comm).columns, 32);
    comm.paperMm = 76;
    assert.deepEqual([new Receipt(comm).columns, new Receipt(comm, { paperMm: 58 }).columns], [48, 32]);
    for (const paperMm of [57, 80, '58', 58.0001, null, true]) {
      assert.throws(() => { comm.paperMm = paperMm; }, OrvoLayoutError);
      assert.throws(() => new OrvoComm({ paperMm }), /paper width/);
    }
    assert.equal(comm.paperMm, 76);
  } finally {
    await comm.close();
  }
  const plain = new OrvoComm();
  assert.equal(plain.paperMm, 76);
  await plain.close();
});
