// SPDX-License-Identifier: MIT
// Clicks the tray menu the way a panel does: finds the program's
// StatusNotifierItem on the given session bus, reads the layout of its
// com.canonical.dbusmenu object and sends "clicked" events, and reads the
// item's tooltip, all with gdbus.
'use strict';

const { execFileSync } = require('node:child_process');

function gdbus(env, ...args) {
  return execFileSync('gdbus', ['call', '--session', ...args], { env, encoding: 'utf8', timeout: 10000 });
}

function itemName(env) {
  const names = gdbus(
    env,
    '--dest',
    'org.freedesktop.DBus',
    '--object-path',
    '/org/freedesktop/DBus',
    '--method',
    'org.freedesktop.DBus.ListNames',
  );
  const m = names.match(/'(org\.kde\.StatusNotifierItem-[^']+)'/);
  return m ? m[1] : null;
}

// Menu rows as [{id, label}] from GetLayout's text form.
function menuRows(env, service) {
  const layout = gdbus(
    env,
    '--dest',
    service,
    '--object-path',
    '/MenuBar',
    '--method',
    'com.canonical.dbusmenu.GetLayout',
    '--',
    '0',
    '-1',
    '[]',
  );
  const rows = [];
  const re = /\((\d+), \{([^}]*)\}, @?a?v? ?\[\]\)/g;
  let m;
  while ((m = re.exec(layout))) {
    const label = (m[2].match(/'label': <'([^']*)'>/) || [])[1];
    if (label !== undefined) rows.push({ id: Number(m[1]), label });
  }
  return rows;
}

function click(env, label) {
  const service = itemName(env);
  if (!service) throw new Error('no tray item on the bus');
  const row = menuRows(env, service).find((r) => r.label === label);
  if (!row) throw new Error(`no menu row "${label}"`);
  gdbus(
    env,
    '--dest',
    service,
    '--object-path',
    '/MenuBar',
    '--method',
    'com.canonical.dbusmenu.Event',
    String(row.id),
    'clicked',
    '<int32 0>',
    '0',
  );
}

// The item's tooltip title, as a panel shows it on hover.
function tooltip(env) {
  const service = itemName(env);
  if (!service) return null;
  const out = gdbus(
    env,
    '--dest',
    service,
    '--object-path',
    '/StatusNotifierItem',
    '--method',
    'org.freedesktop.DBus.Properties.Get',
    'org.kde.StatusNotifierItem',
    'ToolTip',
  );
  const m = out.match(/\[\], '([^']*)'/);
  return m ? m[1] : null;
}

module.exports = { itemName, menuRows, click, tooltip };
