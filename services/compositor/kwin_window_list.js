// SPDX-License-Identifier: MIT
// Runs inside KWin (Plasma 5.27 and 6), loaded by Tickvane over D-Bus
// (org.kde.KWin /Scripting). Reports every window KWin manages, native
// Wayland and Xwayland alike, to the program that loaded it: title, frame
// rectangle, stacking position, process id and the properties the program
// filters by. It reports once at load and again on every change, so the
// program never asks. The program replaces the one line naming where the
// reports go before loading this file; it trusts nothing of what comes
// back and checks every field itself.
//
// Frames are reported in Xwayland's pixels, the space the program's own
// X11 windows live in. Plasma 6 lets X11 programs scale themselves: its
// Xwayland space is KWin's logical one times the largest output scale.
// KWin 5.27 names no output scales to a script: there the frames are
// KWin's own.
//
// Titles are cut to MAX_TITLE_BYTES of UTF-8, as the program cuts X11
// titles. A report holds at most MAX_WINDOWS windows in MAX_REPORT_BYTES,
// the front-most first: a window that does not fit is left out alone, and
// the program still takes the report.
'use strict';

const REPORT_TO = { service: '', path: '', iface: '' }; // TKV-REPORT-TO

// Plasma 6 names windows "window", 5.27 "client".
const windows = () => (typeof workspace.windowList === 'function' ? workspace.windowList() : workspace.clientList());
const signalOf = (names) => names.map((n) => workspace[n]).find((s) => s && typeof s.connect === 'function');

function onCurrentDesktop(w) {
  if (w.onAllDesktops) return true;
  if (typeof w.desktop === 'number') return w.desktop === workspace.currentDesktop || w.desktop === -1;
  const current = workspace.currentDesktop;
  const desktops = Array.from(w.desktops || []);
  return desktops.length === 0 || desktops.some((d) => d === current || (d && current && d.id === current.id));
}

// The program's limits (services/window_list.h, compositor_windows.h); the
// report's own leaves room for the brackets.
const MAX_TITLE_BYTES = 4096;
const MAX_WINDOWS = 4096;
const MAX_REPORT_BYTES = (4 << 20) - 2;

// The UTF-8 size of one code point.
const utf8Bytes = (cp) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4);

// `text` with each lone surrogate as U+FFFD (one would make the whole
// report unreadable), cut to MAX_TITLE_BYTES of UTF-8 between characters.
function title(text) {
  let out = '';
  let bytes = 0;
  for (const ch of String(text)) {
    const cp = ch.codePointAt(0);
    const c = cp >= 0xd800 && cp <= 0xdfff ? '\ufffd' : ch;
    bytes += utf8Bytes(c.codePointAt(0));
    if (bytes > MAX_TITLE_BYTES) break;
    out += c;
  }
  return out;
}

// The UTF-8 size of a JSON text (well formed: no lone surrogates).
function jsonBytes(text) {
  let n = 0;
  for (const ch of text) n += utf8Bytes(ch.codePointAt(0));
  return n;
}

// Plasma 6's outputs (5.27 has none to show).
const outputs = () => Array.from(workspace.screens || []);

// Xwayland's pixels per logical pixel of KWin's.
function x11Scale() {
  const scales = outputs()
    .map((o) => Number(o.devicePixelRatio))
    .filter((s) => Number.isFinite(s) && s > 0);
  return scales.length > 0 ? Math.max(...scales) : 1;
}

function describe(w, scale) {
  const g = w.frameGeometry;
  return {
    title: title(w.caption),
    x: Math.round(g.x * scale),
    y: Math.round(g.y * scale),
    w: Math.round(g.width * scale),
    h: Math.round(g.height * scale),
    pid: Number(w.pid),
    normal: Boolean(w.normalWindow || w.dialog),
    minimized: Boolean(w.minimized),
    skipTaskbar: Boolean(w.skipTaskbar),
    onCurrentDesktop: onCurrentDesktop(w),
    stacking: Number(w.stackingOrder),
  };
}

function report() {
  const scale = x11Scale();
  const described = [];
  for (const w of windows()) {
    try {
      described.push(describe(w, scale));
    } catch (e) {
      // A window going away while it is read: the next report has it right.
    }
  }
  described.sort((a, b) => b.stacking - a.stacking);
  const entries = [];
  let bytes = 0;
  for (const d of described) {
    if (entries.length === MAX_WINDOWS) break;
    const text = JSON.stringify(d);
    const size = jsonBytes(text) + (entries.length > 0 ? 1 : 0);
    if (bytes + size > MAX_REPORT_BYTES) continue;
    entries.push(text);
    bytes += size;
  }
  callDBus(REPORT_TO.service, REPORT_TO.path, REPORT_TO.iface, 'Update', '[' + entries.join(',') + ']');
}

const WINDOW_SIGNALS = [
  'frameGeometryChanged',
  'captionChanged',
  'minimizedChanged',
  'desktopChanged',
  'desktopsChanged',
  'skipTaskbarChanged',
  'stackingOrderChanged',
];

function watch(w) {
  for (const name of WINDOW_SIGNALS) {
    if (w[name] && typeof w[name].connect === 'function') w[name].connect(report);
  }
}

// A new scale moves every window in Xwayland's space. Each output is
// watched once, however often the set of outputs changes.
const watchedOutputs = [];
function watchOutput(o) {
  if (watchedOutputs.indexOf(o) !== -1) return;
  watchedOutputs.push(o);
  if (o.scaleChanged && typeof o.scaleChanged.connect === 'function') o.scaleChanged.connect(report);
}

for (const w of windows()) watch(w);
for (const o of outputs()) watchOutput(o);
if (workspace.screensChanged && typeof workspace.screensChanged.connect === 'function')
  workspace.screensChanged.connect(() => {
    for (const o of outputs()) watchOutput(o);
    report();
  });
const added = signalOf(['windowAdded', 'clientAdded']);
if (added)
  added.connect((w) => {
    watch(w);
    report();
  });
for (const names of [
  ['windowRemoved', 'clientRemoved'],
  ['windowActivated', 'clientActivated'],
  ['stackingOrderChanged'],
  ['currentDesktopChanged'],
  ['clientMinimized'],
  ['clientUnminimized'],
]) {
  const s = signalOf(names);
  if (s) s.connect(report);
}
report();
