// Each error number takes the class of its family, at the edges of every
// family too, as the Python package gives them.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { orvolink } from './support.mjs';

const {
  OrvoConnectionError, OrvoDeviceError, OrvoError, OrvoTypeError, OrvoValueError,
} = orvolink;
const { errorFor } = createRequire(import.meta.url)(
  path.join(process.env.ORVOLINK_NODE_PACKAGE, 'lib', 'errors.js'));

const FAMILIES = [
  // number, class
  [4, OrvoError], [5, OrvoValueError], [6, OrvoValueError], [7, OrvoError], [13, OrvoTypeError],
  [18, OrvoError], [24, OrvoDeviceError], [51, OrvoError], [52, OrvoDeviceError], [76, OrvoDeviceError],
  [77, OrvoError], [321, OrvoDeviceError], [380, OrvoValueError], [438, OrvoError], [445, OrvoDeviceError],
  [482, OrvoDeviceError], [7999, OrvoError], [8000, OrvoDeviceError], [8005, OrvoDeviceError],
  [8999, OrvoDeviceError], [9000, OrvoError], [9999, OrvoError], [10000, OrvoConnectionError],
  [10061, OrvoConnectionError], [11001, OrvoConnectionError], [11999, OrvoConnectionError],
  [12000, OrvoError], [40006, OrvoError],
];

test('each error number gives the class of its family', () => {
  for (const [number, Class] of FAMILIES) {
    const error = errorFor(number, 'what happened');
    assert.equal(error.constructor, Class, `error ${number}`);
    assert.deepEqual([error.number, error.description], [number, 'what happened']);
  }
});
