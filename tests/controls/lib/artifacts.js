// SPDX-License-Identifier: MIT
// Pictures the tests keep of the windows they check, for people to look at:
// test-artifacts/controls/<name>.png at the top of the source tree.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const DIR = path.resolve(__dirname, '..', '..', '..', 'test-artifacts', 'controls');

function file(name) {
  fs.mkdirSync(DIR, { recursive: true });
  return path.join(DIR, name + '.png');
}

// A Chromium page, whole.
async function shot(page, name) {
  await page.screenshot({ path: file(name) });
}

module.exports = { DIR, file, shot };
