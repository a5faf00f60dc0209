// npm install of the package without the C interface's headers stops with
// a message that says where they come from, before any compiler runs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const packageFolder = path.join(here, '..');
const headers = path.join(packageFolder, '..', 'orvolink', 'library');

function check(include) {
  // The check loads no code of ours; a node that ends at once by exit()
  // leaves its engine's heap for LeakSanitizer to call lost, so a sanitized
  // run does not look for leaks in it.
  const env = { ...process.env };
  if (env.ASAN_OPTIONS !== undefined) env.ASAN_OPTIONS = [env.ASAN_OPTIONS, 'detect_leaks=0'].join(':');
  if (include === undefined) delete env.ORVOLINK_INCLUDE;
  else env.ORVOLINK_INCLUDE = include;
  return spawnSync(process.execPath, ['install-check.js'], { cwd: packageFolder, env, encoding: 'utf8', timeout: 30000 });
}

test('npm install checks for the headers before it builds, and names where they come from', () => {
  const install = JSON.parse(readFileSync(path.join(packageFolder, 'package.json'), 'utf8')).scripts.install;
  assert.match(install, /^node install-check\.js && node-gyp /);
  const empty = mkdtempSync(path.join(tmpdir(), 'orvolink-no-headers-'));
  try {
    const refused = check(empty);
    assert.equal(refused.status, 1, refused.stderr);
    assert.match(refused.stderr, /orvolink_c\.h and orvolink_names\.h are not in .*\(from ORVOLINK_INCLUDE\)/);
    assert.match(refused.stderr, /liborvolink-dev/);
    assert.match(refused.stderr, /set ORVOLINK_INCLUDE to the folder that holds orvolink_c\.h/);
    const found = check(headers);
    assert.equal(found.status, 0, found.stderr);
    assert.equal(found.stderr, '');
  } finally {
    rmSync(empty, { recursive: true, force: true });
  }
});
