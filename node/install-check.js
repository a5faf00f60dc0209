'use strict';
// Run by `npm install` before node-gyp: the addon is built against the C
// interface's header, which liborvolink-dev installs. Without it the
// compiler's "orvolink_c.h: No such file or directory" would say nothing of
// where the header comes from, so this says it first and stops.
const fs = require('node:fs');
const path = require('node:path');

const DEFAULT_INCLUDE = '/usr/include/orvolink';
const HEADERS = ['orvolink_c.h', 'orvolink_names.h'];

const given = process.env.ORVOLINK_INCLUDE;
const folder = given || DEFAULT_INCLUDE;
const missing = HEADERS.filter((header) => !fs.existsSync(path.join(folder, header)));
if (missing.length > 0) {
  const where = given ? `${folder} (from ORVOLINK_INCLUDE)` : `${folder}`;
  console.error(`orvolink: the addon is built against OrvoLink's C interface, and ${missing.join(' and ')} `
    + `${missing.length > 1 ? 'are' : 'is'} not in ${where}.\n`
    + 'orvolink: install the headers with Debian\'s liborvolink-dev (apt install liborvolink-dev), '
    + 'or set ORVOLINK_INCLUDE to the folder that holds orvolink_c.h, then run npm install again.');
  process.exit(1);
}
