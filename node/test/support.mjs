// The package's tests' fixtures: private per-user folders for the test
// process (set before the library is loaded), the package of the build,
// and the virtual printer on a loopback port or a pty, with its JSON
// reports read as they come.
//
// ctest sets ORVOLINK_LIBRARY, ORVOLINK_TEST_QVPRINTER and
// ORVOLINK_NODE_PACKAGE (the package as the build lays it out).
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const NEEDED = ['ORVOLINK_LIBRARY', 'ORVOLINK_TEST_QVPRINTER', 'ORVOLINK_NODE_PACKAGE'];
const missing = NEEDED.filter((name) => !process.env[name]);
if (missing.length) {
  throw new Error(`the orvolink tests need ${missing.join(', ')} (ctest sets them: ctest -R node_package)`);
}
export const DEADLINE_MS = 30000;

export const root = mkdtempSync(path.join(tmpdir(), 'orvolink-node-'));
for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME', 'XDG_RUNTIME_DIR']) {
  const folder = path.join(root, name.toLowerCase());
  mkdirSync(folder, { mode: 0o700 });
  process.env[name] = folder;
}
mkdirSync(path.join(root, 'devices'));
mkdirSync(path.join(process.env.XDG_CONFIG_HOME, 'orvolink'));
const devicesConf = path.join(process.env.XDG_CONFIG_HOME, 'orvolink', 'devices.conf');
writeFileSync(devicesConf, [
  ...[1, 2, 3, 4].map((n) => `LPT${n}=${root}/devices/lpt${n}`),
  ...Array.from({ length: 16 }, (_, i) => `COM${i + 1}=${root}/devices/com${i + 1}`),
].join('\n') + '\n');
// No print scheduler is asked for its printers.
process.env.CUPS_SERVER = path.join(root, 'no-scheduler.sock');
process.on('exit', () => rmSync(root, { recursive: true, force: true }));

export const orvolink = createRequire(import.meta.url)(process.env.ORVOLINK_NODE_PACKAGE);

// The receipt as the printer must read it, written out byte for byte.
export const RECEIPT = Buffer.from('1b40' + Buffer.from('Caf').toString('hex') + '82'
  + Buffer.from(' au lait      2.50\n').toString('hex')
  + '1b2d31' + Buffer.from('Total').toString('hex') + '1b2d30'
  + Buffer.from('          2.50\n').toString('hex') + '1b6432', 'hex');

/** Builds RECEIPT as a till would, with each kind of output and command. */
export function buildReceipt(comm) {
  const { Command } = orvolink;
  comm.initialisePrintJob();
  comm.command(Command.INITIALISE);
  comm.output('Café au lait      2.50\n');
  comm.command(Command.UNDERLINE_ON);
  comm.output(Buffer.from('Total'));
  comm.command(Command.UNDERLINE_OFF);
  comm.output(new Uint8Array(Buffer.from('          2.50\n')));
  comm.command(Command.FEED_FULL_CUT);
}

// What makes a receipt long (16.5 KB with RECEIPT): a leak of each job, or
// of anything as big, shows in the memory test.
export const RECEIPT_LINES = Buffer.from('Cafe au lait                2.50\n'.repeat(500));

/** Points one port of the device map at `device`. */
export function mapPort(name, device) {
  const lines = readFileSync(devicesConf, 'utf8').split('\n').filter((l) => l && !l.startsWith(`${name}=`));
  writeFileSync(devicesConf, [...lines, `${name}=${device}`].join('\n') + '\n');
}

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

export function withDeadline(promise, what, ms = DEADLINE_MS) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

let printers = 0;

/** qvprinter with JSON reports. */
export class VirtualPrinter {
  constructor(args) {
    this.folder = path.join(root, `printer${++printers}`);
    mkdirSync(this.folder);
    this.reports = [];
    this.waiting = [];
    this.errors = '';
    this.process = spawn(process.env.ORVOLINK_TEST_QVPRINTER,
      ['--json', '--state', path.join(this.folder, 'switches'), ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => {
      this.reports.push(JSON.parse(line));
      this.waiting.splice(0).forEach((wake) => wake());
    });
    this.ended = new Promise((resolve) => this.process.on('exit', resolve));
    this.listening = new Promise((resolve, reject) => {
      this.process.stderr.setEncoding('utf8').on('data', (text) => {
        this.errors += text;
        if (this.errors.includes('listening on')) resolve(true);
      });
      this.ended.then(() => resolve(false));
      this.process.on('error', reject);
    });
  }

  /** The next job's report, in the order they came. */
  async job() {
    const deadline = Date.now() + DEADLINE_MS;
    while (this.reports.length === 0) {
      if (Date.now() > deadline) throw new Error(`no job reached qvprinter: ${this.errors}`);
      await withDeadline(new Promise((wake) => this.waiting.push(wake)), 'qvprinter\'s next report')
        .catch(() => {});
    }
    return this.reports.shift();
  }

  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGINT');
    await withDeadline(this.ended, 'qvprinter ending').catch(() => this.process.kill('SIGKILL'));
  }
}

/** qvprinter on a loopback port the control's 16-bit tcpPort can hold. */
export async function tcpPrinter(...faults) {
  for (let attempt = 0; attempt < 50; attempt++) {
    const port = 20000 + Math.floor(Math.random() * 12768);
    const printer = new VirtualPrinter(['--tcp', `127.0.0.1:${port}`, ...faults.flatMap((f) => ['--fault', f])]);
    if (await withDeadline(printer.listening, 'qvprinter starting')) {
      printer.port = port;
      return printer;
    }
    await printer.stop();
  }
  throw new Error('no free loopback port below 32768');
}

/** qvprinter on a pseudo-terminal, mapped as COM5. */
export async function ptyPrinter() {
  const device = path.join(root, `ttyQV318-${printers + 1}`);
  const printer = new VirtualPrinter(['--pty', device, '--quiet-gap', '0.3']);
  if (!(await withDeadline(printer.listening, 'qvprinter starting'))) throw new Error(printer.errors);
  mapPort('COM5', device);
  return printer;
}

/** A loopback port bound but not listening: a connection to it is refused. */
export async function refusedPort() {
  for (let attempt = 0; attempt < 200; attempt++) {
    const port = 20000 + Math.floor(Math.random() * 12768);
    const probe = net.createServer();
    const free = await new Promise((resolve) => {
      probe.once('error', () => resolve(false));
      probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
    if (free) return port;
  }
  throw new Error('no free port');
}

export function toTcp(comm, port) {
  comm.showTcpIp = true;
  comm.protocol = orvolink.Protocol.TCP_IP;
  comm.printerIp = '127.0.0.1';
  comm.tcpPort = port;
}

export function toFile(comm, file) {
  comm.showFileOutput = true;
  comm.protocol = orvolink.Protocol.FILE;
  comm.outputFile = file;
}

export const hex = (bytes) => Buffer.from(bytes).toString('hex').replace(/(..)(?!$)/g, '$1 ');
