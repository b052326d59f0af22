// SPDX-License-Identifier: MIT
// The shipped executable's network clock correction, end to end. Runs in
// private mount and network namespaces (`unshare -m -n`, as root, see
// CMakeLists.txt): there the three time server names resolve to 127.0.0.1
// through a bind-mounted hosts file, and this test serves SNTP on
// 127.0.0.1:123, answering with a clock a known amount ahead or staying
// silent.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const dgram = require('node:dgram');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const xs = require('../lib/xsession');

const AHEAD_MS = 5000 * 1000;
const NTP_TO_UNIX_S = 2208988800;

// The wrapper that runs `unshare` passes the namespaces it started from.
function inPrivateNamespaces() {
  const kinds = { mnt: process.env.TKV_OUTER_MNT_NS, net: process.env.TKV_OUTER_NET_NS };
  return Object.entries(kinds).every(([kind, outer]) => {
    try {
      return Boolean(outer) && fs.readlinkSync(`/proc/self/ns/${kind}`) !== outer;
    } catch (e) {
      return false;
    }
  });
}

// The host names the executable asks, from its fixed server list.
function shippedServerNames() {
  const header = fs.readFileSync(path.join(xs.REPO, 'services', 'network_time.h'), 'utf8');
  const names = [...header.matchAll(/"([a-z0-9.-]+):123"/g)].map((m) => m[1]);
  assert.equal(names.length, 3, 'three time servers in services/network_time.h');
  return names;
}

const IP = ['/usr/sbin/ip', '/sbin/ip', '/usr/bin/ip', '/bin/ip'].find((p) => fs.existsSync(p)) || 'ip';

// Loopback comes up down in a new network namespace; the hosts file is
// replaced only inside the private mount namespace.
function isolateNetwork(root) {
  execFileSync(IP, ['link', 'set', 'lo', 'up']);
  const hosts = path.join(root, 'hosts');
  fs.writeFileSync(hosts, `127.0.0.1 localhost ${shippedServerNames().join(' ')}\n::1 localhost\n`);
  execFileSync('mount', ['--bind', hosts, '/etc/hosts']);
}

// SNTP on 127.0.0.1:123: answers each request with the local clock plus
// AHEAD_MS while `answering`, and records when requests came.
async function startTimeServer() {
  const socket = dgram.createSocket('udp4');
  const server = { answering: true, ahead: AHEAD_MS, requests: [], close: () => socket.close() };
  socket.on('message', (msg, from) => {
    server.requests.push({ at: Date.now(), length: msg.length, first: msg[0] });
    if (!server.answering) return;
    const ms = Date.now() + server.ahead;
    const reply = Buffer.alloc(48);
    reply[0] = 0x1c; // version 3, server
    reply.writeUInt32BE(Math.floor(ms / 1000) + NTP_TO_UNIX_S, 40);
    reply.writeUInt32BE(Math.floor(((ms % 1000) / 1000) * 2 ** 32), 44);
    socket.send(reply, from.port, from.address);
  });
  await new Promise((resolve, reject) => {
    socket.once('error', reject);
    socket.bind(123, '127.0.0.1', resolve);
  });
  return server;
}

function storageFiles(session) {
  const dir = path.join(session.dirs.data, 'tickvane', 'localstorage');
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir)
    .filter((f) => f.endsWith('.localstorage'))
    .map((f) => path.join(dir, f));
}

// "tkv.clockOffset" as the web view stored it, or null. The web view may
// hold a write lock for a moment; reads wait for it.
async function storedOffset(session) {
  const query = "SELECT hex(value) FROM ItemTable WHERE key = 'tkv.clockOffset'";
  for (const file of storageFiles(session)) {
    for (let attempt = 1; ; attempt++) {
      try {
        const hex = execFileSync('sqlite3', ['-cmd', '.timeout 2000', file, query], {
          encoding: 'utf8',
          stdio: ['ignore', 'pipe', 'pipe'],
        }).trim();
        if (hex) return Buffer.from(hex, 'hex').toString('utf16le');
        break;
      } catch (e) {
        if (/no such table/.test(String(e.stderr))) break; // created, not yet written
        if (attempt >= 5 || !/locked|busy/i.test(String(e.stderr))) throw e;
        await xs.sleep(200);
      }
    }
  }
  return null;
}

// Waits until no process has the storage open any more: the web view's
// network process writes its last changes as it goes away.
async function storageReleased(session) {
  const files = new Set(storageFiles(session));
  const holders = () => {
    for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      let fds;
      try {
        fds = fs.readdirSync(`/proc/${pid}/fd`);
      } catch (e) {
        continue;
      }
      for (const fd of fds) {
        try {
          if (files.has(fs.readlinkSync(`/proc/${pid}/fd/${fd}`))) return true;
        } catch (e) {
          // closed meanwhile
        }
      }
    }
    return false;
  };
  await xs.waitFor(() => !holders(), { timeout: 15000, what: 'the storage to be closed' });
}

// Marks the first run as done, as the setup window would have, so that the
// next start shows the widget instead of the setup window.
function markOnboarded(session) {
  for (const file of storageFiles(session)) {
    execFileSync('sqlite3', [
      '-cmd',
      '.timeout 2000',
      file,
      "INSERT INTO ItemTable (key, value) VALUES ('tkv.onboarded', CAST(X'3100' AS BLOB))",
    ]);
  }
}

test('network clock correction of the shipped widget', async (t) => {
  assert.ok(inPrivateNamespaces(), 'must run in private mount and network namespaces');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tkv-sntp-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  isolateNetwork(root);
  const server = await startTimeServer();
  t.after(() => server.close());
  const s = await xs.startSession({ width: 1280, height: 800 });
  t.after(() => s.stop());
  let stored = null;

  await t.test('the widget measures the offset at load and stores it', async () => {
    server.answering = true;
    server.requests.length = 0;
    const app = xs.startApp(s, xs.TICKVANE);
    try {
      stored = await xs.waitFor(() => storedOffset(s), { timeout: 20000, what: 'a stored tkv.clockOffset' });
      assert.match(stored, /^-?\d+$/, 'decimal integer text');
      // Off by at most half the page's round trip through the host.
      assert.ok(Math.abs(Number(stored) - AHEAD_MS) <= 500, `offset ${stored}, expected about ${AHEAD_MS}`);
      await xs.nothingHappens(500, 'another server asked');
      assert.equal(server.requests.length, 1, 'the first server answered and no other was asked');
      assert.deepEqual(
        { length: server.requests[0].length, first: server.requests[0].first },
        { length: 48, first: 0x1b },
      );
    } finally {
      await app.stop();
    }
    await storageReleased(s);
    markOnboarded(s);
  });

  await t.test('windows keep responding while every server is silent, and the offset stays', async () => {
    assert.ok(stored, 'an offset from the first start');
    server.answering = false;
    server.requests.length = 0;
    const app = xs.startApp(s, xs.TICKVANE);
    try {
      const [id] = await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
      await xs.waitFor(() => server.requests.length >= 1, { timeout: 20000, what: 'the first query' });
      const tile = xs.clientGeometry(s, id);
      // "i" turns the widget into its chip: the page asks the host to resize
      // its window, which needs the host's UI thread.
      xs.x(s, 'xdotool', 'windowactivate', '--sync', id);
      xs.x(s, 'xdotool', 'key', 'i');
      await xs.waitFor(
        () => {
          const g = xs.clientGeometry(s, id);
          return g.width !== tile.width || g.height !== tile.height;
        },
        { timeout: 15000, interval: 20, what: 'the chip resize' },
      );
      const asked = server.requests.length;
      assert.ok(asked < 3, `the resize completed while the query still waited (servers asked: ${asked})`);

      // The third server's time-out ends the query: a failure, so the offset
      // from the first start stays.
      await xs.waitFor(() => server.requests.length === 3, { timeout: 15000, what: 'the third server' });
      await xs.nothingHappens(4000, 'a retry after the third time-out');
      assert.equal(server.requests.length, 3, 'three servers, no retry');
      assert.equal(await storedOffset(s), stored);
    } finally {
      await app.stop();
    }
    await storageReleased(s);
  });

  // Started at login before the network: loopback, where the time servers
  // are, is down, and every query fails at once. `comesUp()` brings it back;
  // the answer is the seconds from then to the stored correction.
  async function lateNetwork(comesUp) {
    execFileSync(IP, ['link', 'set', 'lo', 'down']);
    server.answering = true;
    server.ahead += 3000;
    server.requests.length = 0;
    const app = xs.startApp(s, xs.TICKVANE);
    try {
      await xs.waitForWindows(s, { name: 'Tickvane', count: 1 });
      await xs.nothingHappens(12000, 'a request reaching the server with the network down');
      assert.equal(server.requests.length, 0, 'nothing reached the server');
      const up = Date.now();
      comesUp();
      await xs.waitFor(async () => Math.abs(Number(await storedOffset(s)) - server.ahead) <= 500, {
        timeout: 120000,
        interval: 250,
        what: 'the offset of the server that came up',
      });
      return (Date.now() - up) / 1000;
    } finally {
      execFileSync(IP, ['link', 'set', 'lo', 'up']);
      await app.stop();
      await storageReleased(s);
    }
  }

  await t.test('a network that comes up after the start: the correction follows from the next retry', async () => {
    // Loopback alone is no network to the engine: no `online` event comes.
    const after = await lateNetwork(() => execFileSync(IP, ['link', 'set', 'lo', 'up']));
    console.log(`tkv-late-network: retry, first correction ${after.toFixed(1)} s after the network came up`);
    // The retry after 45 s brings it; the old wait was the 5-minute period.
    assert.ok(after < 100, `from the retry, not the next 5-minute period (${after.toFixed(1)} s)`);
  });

  await t.test(
    'a network that comes up with a default route: the engine says `online` and the page asks at once',
    async () => {
      const after = await lateNetwork(() => {
        execFileSync(IP, ['link', 'set', 'lo', 'up']);
        execFileSync(IP, ['link', 'add', 'tkv0', 'type', 'veth', 'peer', 'name', 'tkv1']);
        execFileSync(IP, ['link', 'set', 'tkv1', 'up']);
        execFileSync(IP, ['addr', 'add', '10.77.0.2/24', 'dev', 'tkv0']);
        execFileSync(IP, ['link', 'set', 'tkv0', 'up']);
        execFileSync(IP, ['route', 'add', 'default', 'via', '10.77.0.1']);
      });
      console.log(`tkv-late-network: online, first correction ${after.toFixed(1)} s after the network came up`);
      // The engine passes the system's connectivity on a few seconds late; a
      // retry would have come 45 s after the failed start.
      assert.ok(after < 30, `on the \`online\` event, not the retry (${after.toFixed(1)} s)`);
    },
  );
});
