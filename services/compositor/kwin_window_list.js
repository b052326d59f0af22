// SPDX-License-Identifier: MIT
// Runs inside KWin (Plasma 5.27 and 6), loaded by Tickvane over D-Bus
// (org.kde.KWin /Scripting). Reports every window KWin manages, native
// Wayland and Xwayland alike, to the program that loaded it: title, frame
// rectangle, stacking position, process id and the properties the program
// filters by. It reports once at load and again on every change, so the
// program never asks. The program replaces the one line naming where the
// reports go before loading this file; it trusts nothing of what comes
// back and checks every field itself.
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

// A lone surrogate would make the whole report unreadable: U+FFFD instead.
const wellFormed = (text) =>
  String(text).replace(/[\ud800-\udbff][\udc00-\udfff]|[\ud800-\udfff]/g, (m) => (m.length === 2 ? m : '\ufffd'));

function describe(w) {
  const g = w.frameGeometry;
  return {
    title: wellFormed(w.caption),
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
  const list = [];
  for (const w of windows()) {
    try {
      list.push(describe(w));
    } catch (e) {
      // A window going away while it is read: the next report has it right.
    }
  }
  callDBus(REPORT_TO.service, REPORT_TO.path, REPORT_TO.iface, 'Update', JSON.stringify(list));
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
