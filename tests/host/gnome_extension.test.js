// SPDX-License-Identifier: MIT
// The pure parts of the GNOME Shell extension's core, in Node: which
// windows its report keeps and how, how titles are cut, whom it serves,
// and how changes are gathered into one report a frame. The Shell side is
// tested on the real GNOME Shell (host.wayland).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const CORE = path.join(__dirname, '..', '..', 'resources', 'gnome-shell', 'tickvane-windows@tickvane.com', 'core.mjs');
const load = () => import(pathToFileURL(CORE));

const OURS = 4242;
const win = (title, more = {}) => ({
  title,
  x: 10,
  y: -20,
  w: 600,
  h: 400,
  pid: 77,
  ordinary: true,
  minimized: false,
  skipTaskbar: false,
  onWorkspace: true,
  ...more,
});
const bytes = (s) => Buffer.byteLength(s, 'utf8');

test('the report keeps the windows a widget may dock onto, front-most first, with no process id', async () => {
  const { windowsReport } = await load();
  const windows = [
    win('back'),
    win('not ordinary', { ordinary: false }),
    win('minimised', { minimized: true }),
    win('off the taskbar', { skipTaskbar: true }),
    win('on another workspace', { onWorkspace: false }),
    win('ours', { pid: OURS }),
    win('no width', { w: 0 }),
    win('no height', { h: -3 }),
    win(''),
    win(null),
    win('front', { x: -5, y: 7 }),
  ];
  assert.deepEqual(JSON.parse(windowsReport(windows, OURS)), [
    { title: 'front', x: -5, y: 7, w: 600, h: 400 },
    { title: 'back', x: 10, y: -20, w: 600, h: 400 },
  ]);
  assert.equal(windowsReport([], OURS), '[]');
});

test('titles are cut to 4096 bytes of UTF-8 before a character, and made well-formed', async () => {
  const { cutTitle, MAX_TITLE_BYTES } = await load();
  assert.equal(MAX_TITLE_BYTES, 4096);
  // [title, bytes kept]: one, two, three and four bytes a character, and a
  // four-byte one that would cross the limit.
  const cases = [
    ['a'.repeat(5000), 4096],
    ['é'.repeat(3000), 4096],
    ['€'.repeat(2000), 4095],
    ['😀'.repeat(1500), 4096],
    ['ab' + '😀'.repeat(1500), 4094],
  ];
  for (const [title, kept] of cases) {
    const cut = cutTitle(title);
    assert.equal(bytes(cut), kept, title.slice(0, 4));
    assert.ok(title.startsWith(cut));
  }
  assert.equal(cutTitle('Chart ES 5m – €'), 'Chart ES 5m – €');
  // A lone surrogate would make the report no JSON that Tickvane reads.
  assert.equal(cutTitle('a\ud800b\udc00c\ud83d\ude00'), 'a\ufffdb\ufffdc\ud83d\ude00');
  assert.equal(bytes(cutTitle('\ud800'.repeat(2000))), 4095);
});

test('a report stays within what Tickvane takes: the front-most windows that fit', async () => {
  const { windowsReport, MAX_REPORT_BYTES, MAX_REPORT_WINDOWS } = await load();
  const long = Array.from({ length: 2000 }, (_, i) => win(`${i} ${'x'.repeat(5000)}`));
  const report = windowsReport(long, OURS);
  assert.ok(bytes(report) <= MAX_REPORT_BYTES, `${bytes(report)} bytes`);
  const kept = JSON.parse(report);
  assert.ok(kept.length > 1000 && kept.length < 2000, `${kept.length} kept`);
  assert.match(kept[0].title, /^1999 /);
  assert.match(kept.at(-1).title, new RegExp(`^${2000 - kept.length} `));

  const many = Array.from({ length: MAX_REPORT_WINDOWS + 10 }, (_, i) => win(`w${i}`));
  const some = JSON.parse(windowsReport(many, OURS));
  assert.equal(some.length, MAX_REPORT_WINDOWS);
  assert.equal(some[0].title, `w${MAX_REPORT_WINDOWS + 9}`);
});

test('only the process that owns Tickvane’s name, as the same user, running the installed file is served', async () => {
  const { refusal } = await load();
  const good = {
    caller: { pid: 500, uid: 1000 },
    owner: { pid: 500, uid: 1000 },
    uid: 1000,
    exe: 'l2049:77',
    installed: 'l2049:77',
  };
  assert.equal(refusal(good), '');
  const cases = [
    [{ installed: null }, /no Tickvane executable/],
    [{ caller: null }, /no process id/],
    [{ caller: { pid: 0, uid: 1000 } }, /no process id/],
    [{ caller: { pid: 500, uid: 1001 } }, /another user/],
    [{ owner: null }, /does not own/],
    [{ owner: { pid: 501, uid: 1000 } }, /does not own/],
    [{ exe: null }, /installed Tickvane/],
    // The same path in another mount namespace, or a file put there since.
    [{ exe: 'l2049:78' }, /installed Tickvane/],
  ];
  for (const [change, why] of cases) assert.match(refusal({ ...good, ...change }), why, JSON.stringify(change));
});

test('changes before a frame make one report in it; stopping takes the frame back', async () => {
  const { FrameBatch } = await load();
  const queued = new Map();
  let next = 1;
  const frames = {
    schedule: (fn) => (queued.set(next, fn), next++),
    cancel: (id) => queued.delete(id),
  };
  const frame = () => [...queued].forEach(([id, fn]) => (queued.delete(id), assert.equal(fn(), false)));
  let runs = 0;
  const batch = new FrameBatch(frames, () => runs++);
  for (let i = 0; i < 50; i++) batch.request();
  assert.equal(queued.size, 1);
  frame();
  assert.equal(runs, 1);
  frame();
  assert.equal(runs, 1, 'nothing more without a change');
  batch.request();
  frame();
  assert.equal(runs, 2);
  batch.request();
  batch.stop();
  assert.equal(queued.size, 0);
  batch.request();
  assert.equal(queued.size, 1, 'asked again after a stop');
});
