// SPDX-License-Identifier: MIT
// The KWin window-list script (services/compositor/kwin_window_list.js) as
// KWin runs it, in a context that gives it KWin's scripting globals:
// `workspace` in the shape of Plasma 6 (windowList, windowAdded, desktops
// as objects) or of 5.27 (clientList, clientAdded, desktop numbers), and
// callDBus, which keeps each report. The real KWin 5.27 runs the script in
// wayland.display.test.js; Plasma 6 does not run here.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPT = fs.readFileSync(
  path.join(__dirname, '..', '..', 'services', 'compositor', 'kwin_window_list.js'),
  'utf8',
);
const MAX_REPORT_BYTES = 4 << 20; // the program refuses a longer report whole

function signal() {
  const handlers = [];
  return { connect: (f) => handlers.push(f), fire: (...a) => handlers.forEach((f) => f(...a)) };
}

function window(caption, stacking, plasma6) {
  const w = {
    caption,
    frameGeometry: { x: 10, y: 20, width: 300, height: 200 },
    pid: 4242,
    normalWindow: true,
    minimized: false,
    skipTaskbar: false,
    stackingOrder: stacking,
    captionChanged: signal(),
  };
  if (plasma6) w.desktops = [{ id: 'd1' }];
  else w.desktop = 1;
  return w;
}

// Runs the script in a workspace of `captions` (front-most last); the
// reports it sent, parsed, and the workspace's signals.
function run(captions, { plasma6 }) {
  const list = captions.map((c, i) => window(c, i, plasma6));
  const added = signal();
  const workspace = plasma6
    ? { windowList: () => list, windowAdded: added, currentDesktop: { id: 'd1' } }
    : { clientList: () => list, clientAdded: added, currentDesktop: 1 };
  const reports = [];
  const callDBus = (service, objectPath, iface, method, json) => {
    reports.push({ bytes: Buffer.byteLength(json), windows: JSON.parse(json), method });
  };
  vm.runInNewContext(SCRIPT, { workspace, callDBus });
  return {
    reports,
    add(caption) {
      const w = window(caption, list.length, plasma6);
      list.push(w);
      added.fire(w);
    },
  };
}

const utf8 = (s) => Buffer.byteLength(s);

for (const plasma6 of [true, false]) {
  const kwin = plasma6 ? 'Plasma 6' : 'Plasma 5.27';

  test(`${kwin}: titles are cut to 4096 bytes of UTF-8 between characters`, () => {
    const cases = [
      // caption, what the report holds
      ['Chart ES 5m', 'Chart ES 5m'],
      ['a'.repeat(5000), 'a'.repeat(4096)],
      ['é'.repeat(3000), 'é'.repeat(2048)],
      ['图'.repeat(2000), '图'.repeat(1365)], // 4095 bytes: a fourth would split one
      ['📈'.repeat(1100), '📈'.repeat(1024)],
      ['a' + '📈'.repeat(1024), 'a' + '📈'.repeat(1023)],
      ['lone \ud800 surrogate', 'lone \ufffd surrogate'],
      ['x'.repeat(4095) + '\udc00', 'x'.repeat(4095)], // U+FFFD takes three bytes
    ];
    const { reports } = run(
      cases.map(([c]) => c),
      { plasma6 },
    );
    assert.equal(reports.length, 1);
    const titles = reports[0].windows.map((w) => w.title);
    assert.deepEqual(
      titles.map((t) => [t.length, utf8(t)]),
      cases.map(([, t]) => [t.length, utf8(t)]).reverse(),
    );
    assert.deepEqual(titles, cases.map(([, t]) => t).reverse());
  });

  test(`${kwin}: a window that does not fit the report is left out alone`, () => {
    // Each title takes six bytes of JSON per byte (\u0001): about 24.6 kB a
    // window, so 200 of them are more than a report holds.
    const big = '\u0001'.repeat(4096);
    const captions = ['Chart at the back', ...Array.from({ length: 200 }, () => big), 'Chart in front'];
    const { reports, add } = run(captions, { plasma6 });
    const [first] = reports;
    assert.ok(first.bytes <= MAX_REPORT_BYTES, `${first.bytes} bytes`);
    const titles = first.windows.map((w) => w.title);
    const bigOnes = titles.filter((t) => t === big).length;
    assert.ok(bigOnes > 100 && bigOnes < 200, `${bigOnes} of the 200 large ones`);
    assert.equal(titles[0], 'Chart in front');
    assert.ok(titles.includes('Chart at the back'), 'a small one behind them still fits');
    // A window shown later is reported, in the room left.
    add('New chart');
    assert.equal(reports.length, 2);
    assert.equal(reports[1].windows[0].title, 'New chart');
    assert.ok(reports[1].bytes <= MAX_REPORT_BYTES);
  });
}
