// `await using` with the package, for TypeScript 5.2 and later (tsconfig-dispose.json):
// the instance is closed on leaving the block.
import { OrvoComm } from '../index';

export async function receipt(): Promise<number> {
  await using printer = new OrvoComm();
  printer.output('Coffee        2.50\n');
  return (await printer.print()).bytes;
}
