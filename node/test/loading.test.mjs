// Requiring the package loads liborvolink: the file ORVOLINK_LIBRARY names;
// one missing or not OrvoLink is an error that says what was looked for.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { readFileSync } from 'node:fs';
import path from 'node:path';

import { DEADLINE_MS, orvolink, root } from './support.mjs';

function load(library) {
  const program = `try { const o = require(${JSON.stringify(process.env.ORVOLINK_NODE_PACKAGE)});
    console.log(o.libraryVersion, o.libraryPath) } catch (e) { console.log(e.code + ': ' + e.message) }`;
  const done = spawnSync(process.execPath, ['-e', program], {
    encoding: 'utf8', timeout: DEADLINE_MS, env: { ...process.env, ORVOLINK_LIBRARY: library },
  });
  assert.equal(done.stderr, '');
  return done.stdout.trim();
}

test('the library named by ORVOLINK_LIBRARY is loaded, with the version its file carries', () => {
  assert.match(orvolink.libraryVersion, /^\d+\.\d+\.\d+\.\d+$/);
  assert.ok(orvolink.libraryPath.endsWith(`liborvolink.so.${orvolink.libraryVersion}`), orvolink.libraryPath);
});

test('a library that is missing or not OrvoLink is refused, naming what was looked for', () => {
  assert.match(load('/nonexistent/liborvolink.so.0'), new RegExp('^ORVOLINK_LIBRARY_NOT_LOADED: orvolink needs '
    + 'the OrvoLink library /nonexistent/liborvolink.so.0 \\(from ORVOLINK_LIBRARY\\), which could not be loaded'));
  assert.match(load('libz.so.1'), /^ORVOLINK_LIBRARY_NOT_LOADED: .*lacks orvo_create, .*it is not OrvoLink/);
});

test('a program that ends without closing its instances ends cleanly, its prints done', () => {
  // One instance printed and one never did; neither is closed, and nothing
  // holds the event loop at the end.
  const file = path.join(root, 'unclosed.bin');
  const program = `const { OrvoComm, Protocol } = require(${JSON.stringify(process.env.ORVOLINK_NODE_PACKAGE)});
    const printed = new OrvoComm();
    printed.showFileOutput = true;
    printed.protocol = Protocol.FILE;
    printed.outputFile = ${JSON.stringify(file)};
    printed.output('left open');
    const idle = new OrvoComm();
    printed.print().then(() => console.log('printed'));`;
  const done = spawnSync(process.execPath, ['-e', program], { encoding: 'utf8', timeout: DEADLINE_MS });
  assert.equal(done.signal, null, `ended by ${done.signal}: ${done.stderr}`);
  assert.equal(done.status, 0, done.stderr);
  assert.equal(done.stderr, '');
  assert.equal(done.stdout, 'printed\n');
  assert.equal(readFileSync(file, 'latin1'), 'left open');
});
