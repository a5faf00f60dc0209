'use strict';
// The addon (src/), built by node-gyp or by the project's CMake build into
// build/Release/ of the package. It loads liborvolink when it is loaded:
// the file ORVOLINK_LIBRARY names, else liborvolink.so.0.
const path = require('node:path');

const native = require(path.join(__dirname, '..', 'build', 'Release', 'orvolink.node'));
if (native.loadError) {
  const error = new Error(native.loadError);
  error.code = 'ORVOLINK_LIBRARY_NOT_LOADED';
  throw error;
}

module.exports = native;
