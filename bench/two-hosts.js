// SPDX-License-Identifier: MIT
// What two hosts over one data folder do to the stored records: each has
// its own web engine and so its own storage process over the same local
// storage file. Two test builds of the host (the product's pages) on one
// private desktop, each on a session bus of its own (so that neither
// hands over to the other), write at the same time:
//   - disjoint keys, N each, a few milliseconds apart;
//   - one shared record, read, changed and written back whole, as the
//     registry and every Instance record are (M appends each);
// then both end on SIGTERM, one after the other, and the file is read. Also counts how many of
// the other host's keys each saw while both ran.
//
//   node bench/two-hosts.js [--keys 200] [--appends 100] [--rounds 3]
//
// Rounds alternate which host ends first (A in odd rounds, B in even ones).
//
// Needs a build in build/ (or TKV_BUILD_DIR). Prints figures; asserts nothing.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const xs = require('../tests/lib/xsession');
const webstorage = require('../tests/lib/webstorage');
const { startControl } = require('../tests/host/control');

const HOSTED = path.join(xs.BUILD, 'tests', 'pages', 'tickvane-pages-hosted');
const argOf = (name, def) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : def;
};
const KEYS = argOf('--keys', 200);
const APPENDS = argOf('--appends', 100);
const ROUNDS = argOf('--rounds', 3);

const writeKeys = (tag) => `
  for (let i = 0; i < ${KEYS}; i++) {
    localStorage.setItem('bench.${tag}.' + i, String(i));
    await new Promise((r) => setTimeout(r, 3));
  }`;
const appendShared = (tag) => `
  for (let i = 0; i < ${APPENDS}; i++) {
    const list = JSON.parse(localStorage.getItem('bench.shared') || '[]');
    list.push('${tag}' + i);
    localStorage.setItem('bench.shared', JSON.stringify(list));
    await new Promise((r) => setTimeout(r, 3));
  }`;
const seen = (tag) => `
  let n = 0;
  for (let i = 0; i < ${KEYS}; i++) if (localStorage.getItem('bench.${tag}.' + i) !== null) n++;
  return n;`;

async function round(s, endFirst) {
  const hosts = [];
  for (const tag of ['a', 'b']) {
    const ctl = await startControl();
    const app = xs.startApp(s, HOSTED, { env: { TKV_HARNESS_PORT: String(ctl.port) } });
    hosts.push({ tag, ctl, app });
  }
  try {
    await Promise.all(hosts.map((h) => h.ctl.run('main', 'return TKV.INST', 30000)));
    await Promise.all(hosts.map((h) => h.ctl.run('main', writeKeys(h.tag), 60000)));
    await Promise.all(hosts.map((h) => h.ctl.run('main', appendShared(h.tag), 60000)));
    const [aSawB, bSawA] = await Promise.all([
      hosts[0].ctl.run('main', seen('b')),
      hosts[1].ctl.run('main', seen('a')),
    ]);
    for (const h of endFirst === 'a' ? hosts : [...hosts].reverse()) {
      const pid = h.app.pid();
      if (pid) process.kill(pid, 'SIGTERM');
      await h.app.exited;
    }
    const disk = webstorage.read(s.dirs.data);
    const count = (tag) => Object.keys(disk).filter((k) => k.startsWith(`bench.${tag}.`)).length;
    const shared = JSON.parse(disk['bench.shared'] || '[]');
    return { a: count('a'), b: count('b'), shared: shared.length, aSawB, bSawA };
  } finally {
    for (const h of hosts) {
      await h.app.stop('SIGKILL');
      await h.ctl.close();
    }
  }
}

async function main() {
  const s = await xs.startSession();
  try {
    for (let i = 1; i <= ROUNDS; i++) {
      webstorage.seed(s.dirs.data, { 'tkv.onboarded': '1', 'tkv.registry': ['main'] });
      const endFirst = i % 2 === 1 ? 'a' : 'b';
      const r = await round(s, endFirst);
      console.log(
        `round ${i} (${endFirst.toUpperCase()} ended first): on disk after both ended: host A's keys ${r.a} of ${KEYS}, ` +
          `host B's ${r.b} of ${KEYS}; shared record ${r.shared} of ${2 * APPENDS} appends; ` +
          `seen live: A saw ${r.aSawB} of B's keys, B saw ${r.bSawA} of A's`,
      );
      fs.rmSync(path.dirname(webstorage.dbFile(s.dirs.data)), { recursive: true, force: true });
    }
  } finally {
    await s.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
