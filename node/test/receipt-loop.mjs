// The memory test's printing process (printing.test.mjs starts it): it
// prints long receipts to the virtual printer on a loopback port, one after
// the other, and does nothing else, so that its resident memory is the
// package's and node's own. The test reads and checks the printer's reports
// in a process of its own: 18 KB of JSON a receipt, read here, would grow and
// shrink this process by more than a leak of each receipt does.
//
//   node --expose-gc receipt-loop.mjs PORT WARM_UP ROUND ROUNDS
//
// prints WARM_UP receipts, then ROUNDS rounds of ROUND, and writes one line
// of JSON: {"rss": [...]}, the resident bytes after the warm-up and after
// each round, each taken after a full collection.
import { RECEIPT_LINES, buildReceipt, orvolink, toTcp } from './support.mjs';

const [port, warmUp, round, rounds] = process.argv.slice(2).map(Number);
if (![port, warmUp, round, rounds].every(Number.isInteger) || typeof globalThis.gc !== 'function') {
  throw new Error('usage: node --expose-gc receipt-loop.mjs PORT WARM_UP ROUND ROUNDS');
}

const comm = new orvolink.OrvoComm();
toTcp(comm, port);

async function printReceipts(count) {
  for (let i = 0; i < count; i++) {
    buildReceipt(comm);
    comm.output(RECEIPT_LINES);
    await comm.print();
  }
}

function residentBytes() {
  globalThis.gc();
  return process.memoryUsage().rss;
}

await printReceipts(warmUp);
const rss = [residentBytes()];
for (let r = 0; r < rounds; r++) {
  await printReceipts(round);
  rss.push(residentBytes());
}
await comm.close();
process.stdout.write(`${JSON.stringify({ rss })}\n`);
