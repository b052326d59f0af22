// SPDX-License-Identifier: MIT
// Test agent of the harness pages: long-polls the test's control server on
// 127.0.0.1 for code addressed to this window's label, runs it as the body
// of an async function in this page, and posts the result back. Pages push
// what they observe into window.__log for the test to read.
'use strict';
(() => {
  window.__log = [];
  const log = (entry) => window.__log.push(entry);
  window.__record = log;
  const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function run() {
    const label = tkvHost.currentWindow.label;
    // A window the test creates carries the port in its address: under a
    // label outside the allow-list it may not call the harness command.
    const port = new URLSearchParams(location.search).get('port') || (await tkvHost.invoke('harness_config')).port;
    const base = `http://127.0.0.1:${port}`;
    for (;;) {
      let job;
      try {
        const res = await fetch(`${base}/next?label=${encodeURIComponent(label)}`);
        job = await res.json();
      } catch {
        await sleep(200);
        continue;
      }
      if (!job || typeof job.code !== 'string') continue;
      let result;
      try {
        result = { ok: true, value: await new AsyncFunction(job.code)() };
      } catch (e) {
        result = { ok: false, error: String(e && e.message !== undefined ? e.message : e) };
      }
      await fetch(`${base}/result`, { method: 'POST', body: JSON.stringify({ id: job.id, ...result }) }).catch(
        () => {},
      );
    }
  }
  if (typeof tkvHost !== 'undefined') run();
})();
