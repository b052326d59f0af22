// SPDX-License-Identifier: MIT
// The control server the harness pages poll (see harness/agent.js):
//   const ctl = await startControl();        // env: { TKV_HARNESS_PORT: ctl.port }
//   const v = await ctl.run('main', 'return tkvHost.currentWindow.label');
// run() resolves with the value the code returned and rejects with the text
// it threw. Requests to any other path are recorded in ctl.stray (the
// navigation tests expect none).
'use strict';

const http = require('node:http');

async function startControl() {
  const queues = new Map(); // label -> [job]
  const waiting = new Map(); // label -> [res]
  const results = new Map(); // id -> {resolve, reject}
  const stray = [];
  let nextId = 1;

  const cors = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };
  const send = (res, body) => {
    res.writeHead(200, cors);
    res.end(JSON.stringify(body));
  };
  const flush = (label) => {
    const q = queues.get(label) || [];
    const w = waiting.get(label) || [];
    while (q.length && w.length) send(w.shift(), q.shift());
  };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/next') {
      const label = url.searchParams.get('label');
      if (!waiting.has(label)) waiting.set(label, []);
      waiting.get(label).push(res);
      const drop = () => {
        const w = waiting.get(label);
        const i = w.indexOf(res);
        if (i >= 0) w.splice(i, 1);
        return i >= 0;
      };
      // A page that went away (a killed host) must not swallow the next job.
      res.on('close', drop);
      // Long poll: answer empty after a while so the page polls again.
      setTimeout(() => {
        if (drop()) send(res, {});
      }, 5000);
      flush(label);
      return;
    }
    if (url.pathname === '/result' && req.method === 'POST') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        send(res, {});
        const r = JSON.parse(body);
        const p = results.get(r.id);
        if (!p) return;
        results.delete(r.id);
        if (r.ok) p.resolve(r.value);
        else p.reject(new Error(r.error));
      });
      return;
    }
    stray.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>stray</title><p>outside page</p>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));

  return {
    port: server.address().port,
    stray,
    run(label, code, timeout = 15000) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          results.delete(id);
          reject(new Error(`window ${label} did not answer: ${code}`));
        }, timeout);
        results.set(id, {
          resolve: (v) => (clearTimeout(timer), resolve(v)),
          reject: (e) => (clearTimeout(timer), reject(e)),
        });
        if (!queues.has(label)) queues.set(label, []);
        queues.get(label).push({ id, code });
        flush(label);
      });
    },
    // Answers every open poll of `label` empty: a page whose host is gone
    // does not come back, a live one polls again.
    forget(label) {
      for (const res of waiting.get(label) || []) send(res, {});
      waiting.set(label, []);
    },
    close() {
      for (const list of waiting.values()) for (const res of list) send(res, {});
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    },
  };
}

module.exports = { startControl };
