// SPDX-License-Identifier: MIT
// How long the program takes to end on SIGTERM when a page stored a setting
// a moment before, from the signal to the exit of the process: the host
// waits for the web engine's processes to end, which is when local storage
// reaches the disk. Also counts the rounds whose setting was on disk after
// the exit. The test build of the host with the product's pages on a
// private desktop (Xvfb, openbox, xcompmgr), one program per round.
//
//   node bench/stop-time.js [--rounds 10]
//
// Needs a build in build/ (or TKV_BUILD_DIR). Prints figures; asserts nothing.
'use strict';

const os = require('node:os');
const path = require('node:path');
const xs = require('../tests/lib/xsession');
const webstorage = require('../tests/lib/webstorage');
const { startControl } = require('../tests/host/control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const argOf = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : def;
};
const ROUNDS = Number(argOf('--rounds', 10));

const load = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(2))
    .join(' ');

async function main() {
  const s = await xs.startSession();
  const ctl = await startControl();
  webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1', 'tkv.registry': ['main'] });
  const times = [];
  let kept = 0;
  try {
    for (let i = 0; i < ROUNDS; i++) {
      ctl.forget('main');
      const app = xs.startApp(s, HOSTED, { env: { TKV_HARNESS_PORT: String(ctl.port) } });
      await ctl.run('main', 'return TKV.INST', 30000);
      const threshold = 10 + i;
      await ctl.run('main', `TKVStore.saveGlobal({ ...TKVStore.loadGlobal(), alertThreshold: ${threshold} })`);
      const pid = app.pid();
      const t0 = process.hrtime.bigint();
      process.kill(pid, 'SIGTERM');
      const code = await app.exited;
      times.push(Number(process.hrtime.bigint() - t0) / 1e6);
      const stored = JSON.parse(webstorage.read(s.dirs.data)['tkv.global'] || '{}').alertThreshold;
      if (code === 0 && stored === threshold) kept += 1;
    }
  } finally {
    await ctl.close();
    await s.stop();
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `SIGTERM to exit, a setting stored just before: median ${median.toFixed(0)} ms, ` +
      `min ${times[0].toFixed(0)} ms, max ${times[times.length - 1].toFixed(0)} ms over ${ROUNDS} rounds ` +
      `(the dbus-run-session wrapper included); load average ${load()}`,
  );
  console.log(`setting on disk after the exit, with status 0: ${kept} of ${ROUNDS} rounds`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
