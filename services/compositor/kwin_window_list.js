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

function describe(w) {
  const g = w.frameGeometry;
  return {
    title: title(w.caption),
    x: Math.round(g.x),
    y: Math.round(g.y),
    w: Math.round(g.width),
    h: Math.round(g.height),
    pid: Number(w.pid),
    normal: Boolean(w.normalWindow || w.dialog),
    minimized: Boolean(w.minimized),
    skipTaskbar: Boolean(w.skipTaskbar),
    onCurrentDesktop: onCurrentDesktop(w),
    stacking: Number(w.stackingOrder),
  };
}

function report() {
  const described = [];
  for (const w of windows()) {
    try {
      described.push(describe(w));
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

for (const w of windows()) watch(w);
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
