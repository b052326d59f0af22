// SPDX-License-Identifier: MIT
// How long a second start takes to hand its request to the running program
// and end: the shipped executable on a private desktop (Xvfb, openbox) and
// session bus, the first start running with one widget; then N plain second
// starts and N `--show-all`, each from the exec to its exit.
//
//   node bench/second-start.js [--rounds 20]
//
// Needs a build in build/ (or TKV_BUILD_DIR). Prints figures; asserts nothing.
'use strict';

const { spawnSync } = require('node:child_process');
const os = require('node:os');
const xs = require('../tests/lib/xsession');
const webstorage = require('../tests/lib/webstorage');

const i = process.argv.indexOf('--rounds');
const ROUNDS = i > 0 ? Number(process.argv[i + 1]) : 20;

async function main() {
  const s = await xs.startSession();
  webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1', 'tkv.registry': ['main'] });
  // The running program and the later starts on one private bus.
  const bus = spawnSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], {
    encoding: 'utf8',
  });
  const [address, pid] = bus.stdout.trim().split('\n');
  const env = { ...s.env, DBUS_SESSION_BUS_ADDRESS: address };
  const app = xs.startApp(s, xs.TICKVANE, { bus: false, env: { DBUS_SESSION_BUS_ADDRESS: address } });
  try {
    await xs.waitForWindows(s, { name: 'Tickvane', count: 1, timeout: 30000 });
    for (const args of [[], ['--show-all']]) {
      const times = [];
      for (let r = 0; r < ROUNDS; r++) {
        const t0 = process.hrtime.bigint();
        const run = spawnSync(xs.TICKVANE, args, { env, encoding: 'utf8' });
        times.push(Number(process.hrtime.bigint() - t0) / 1e6);
        if (run.status !== 0) throw new Error(`tickvane ${args.join(' ')}: ${run.status} ${run.stderr}`);
      }
      times.sort((a, b) => a - b);
      console.log(
        `second start ${args.join(' ') || '(no option)'}: median ${times[Math.floor(ROUNDS / 2)].toFixed(0)} ms, ` +
          `min ${times[0].toFixed(0)} ms, max ${times[ROUNDS - 1].toFixed(0)} ms over ${ROUNDS} starts; ` +
          `load average ${os
            .loadavg()
            .map((l) => l.toFixed(2))
            .join(' ')}`,
      );
    }
  } finally {
    await app.stop();
    process.kill(Number(pid), 'SIGTERM');
    await s.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
