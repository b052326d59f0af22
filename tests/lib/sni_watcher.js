// SPDX-License-Identifier: MIT
// A stand-in panel: tests/tray/sni.py owning org.kde.StatusNotifierWatcher
// on the session bus of `env`, its registrations read from its output.
//
//   const watcher = startWatcher(env);       // env: DBUS_SESSION_BUS_ADDRESS
//   await watcher.ready();                   // owns the watcher's name
//   watcher.registrations()                  // the services registered so far
//   await watcher.registered(n)              // the n-th one (default 1)
//   await watcher.stop();
'use strict';

const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const xs = require('./xsession');

const SNI = path.join(__dirname, '..', 'tray', 'sni.py');
const PYTHON = '/usr/bin/python3';

function startWatcher(env = process.env) {
  const proc = spawn(PYTHON, [SNI, 'watcher'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  readline.createInterface({ input: proc.stdout, crlfDelay: Infinity }).on('line', (l) => lines.push(l));
  const exited = new Promise((r) => proc.on('exit', r));
  const registrations = () => lines.filter((l) => l.startsWith('registered ')).map((l) => l.split(' ')[1]);
  return {
    registrations,
    ready: () => xs.waitFor(() => lines.includes('watching'), { what: 'the watcher to own its name' }),
    async registered(count = 1) {
      await xs.waitFor(() => registrations().length >= count, {
        timeout: 30000,
        what: `registration #${count} of the tray item`,
      });
      return registrations()[count - 1];
    },
    async stop() {
      if (proc.exitCode === null) proc.kill('SIGTERM');
      await exited;
    },
  };
}

module.exports = { SNI, PYTHON, startWatcher };
