// SPDX-License-Identifier: MIT
// Another application's windows on a test session's display, opened by
// tests/lib/foreign_windows.py in its own process:
//   const apps = await foreign.start(session);            // or (session, { env: { GDK_SCALE: '1' } })
//   const xid = await apps.open({ id: 'chart', title: 'Chart', x: 100, y: 50, w: 600, h: 400 });
//   await apps.move('chart', 200, 80); await apps.retitle('chart', 'Other'); await apps.close('chart');
//   await apps.stop();
'use strict';

const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');

const PROGRAM = path.join(__dirname, 'foreign_windows.py');

async function start(session, { env = {} } = {}) {
  // Debian's own interpreter: it has the GTK bindings.
  const proc = spawn('/usr/bin/python3', [PROGRAM], {
    env: { ...session.env, ...env },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const answers = [];
  const waiting = [];
  readline.createInterface({ input: proc.stdout }).on('line', (line) => {
    const value = JSON.parse(line);
    if (waiting.length) waiting.shift()(value);
    else answers.push(value);
  });
  let exited = false;
  proc.on('exit', () => {
    exited = true;
    for (const w of waiting.splice(0)) w({ error: 'the window program exited' });
  });
  const next = () => {
    if (answers.length) return Promise.resolve(answers.shift());
    if (exited) return Promise.resolve({ error: 'the window program exited' });
    return new Promise((r) => waiting.push(r));
  };
  const order = async (o) => {
    proc.stdin.write(JSON.stringify(o) + '\n');
    const a = await next();
    if (a.error) throw new Error(`foreign window ${o.op}: ${a.error}`);
    return a;
  };
  const ready = await next();
  if (ready.error) throw new Error(ready.error);
  return {
    pid: proc.pid,
    async open(o) {
      return (await order({ op: 'open', ...o })).xid;
    },
    move: (id, x, y) => order({ op: 'move', id, x, y }),
    retitle: (id, title) => order({ op: 'retitle', id, title }),
    close: (id) => order({ op: 'close', id }),
    // _NET_WM_NAME of `bytes` bytes, `unit` repeated; and a change of no meaning.
    bigTitle: (id, unit, bytes) => order({ op: 'bigTitle', id, unit, bytes }),
    touch: (id) => order({ op: 'touch', id }),
    // Moves window `xid` (anyone's) through [x, y, ms] points; resolves when done.
    drag: (xid, path) => order({ op: 'drag', xid: Number(xid), path }),
    async stop() {
      if (proc.exitCode !== null) return;
      proc.stdin.end();
      await new Promise((r) => {
        const t = setTimeout(() => {
          proc.kill('SIGKILL');
          r();
        }, 3000);
        proc.on('exit', () => {
          clearTimeout(t);
          r();
        });
      });
    },
  };
}

module.exports = { start };
