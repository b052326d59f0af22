// SPDX-License-Identifier: MIT
// Runs list_windows_bench on a private Xvfb + openbox desktop.
//   node bench/list-windows.js [windows]      (default 50)
// Needs a build in build/ (or TKV_BUILD_DIR). Prints figures; asserts nothing.
'use strict';

const path = require('node:path');
const { spawnSync } = require('node:child_process');
const xs = require('../tests/lib/xsession');

(async () => {
  const s = await xs.startSession({ width: 1600, height: 1000 });
  try {
    const r = spawnSync(path.join(xs.BUILD, 'bench', 'list_windows_bench'), [process.argv[2] || '50'], {
      env: s.env,
      stdio: 'inherit',
    });
    process.exitCode = r.status;
  } finally {
    await s.stop();
  }
})();
