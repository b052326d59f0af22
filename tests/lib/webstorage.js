// SPDX-License-Identifier: MIT
// The program's local storage as WebKit keeps it on disk: one SQLite file per
// origin under $XDG_DATA_HOME/tickvane/localstorage, table ItemTable, values
// as UTF-16LE blobs. Read and written with Debian's sqlite3.
//
//   seed(dataHome, { 'tkv.onboarded': '1', 'tkv.registry': ['main'] })  before a start
//   read(dataHome)  -> { key: text }   ({} while nothing was stored)
//   widgetIds(4)    -> ['main', 'widget-…1', …]  ids of that many timers, for a registry
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function dbFile(dataHome) {
  return path.join(dataHome, 'tickvane', 'localstorage', 'tkv_app_0.localstorage');
}

const quote = (s) => "'" + String(s).replace(/'/g, "''") + "'";
const utf16 = (text) => "X'" + Buffer.from(text, 'utf16le').toString('hex') + "'";

function seed(dataHome, entries) {
  const file = dbFile(dataHome);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const sql = [
    'CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);',
  ];
  for (const [key, value] of Object.entries(entries)) {
    const text = typeof value === 'string' ? value : JSON.stringify(value);
    sql.push(`INSERT INTO ItemTable (key, value) VALUES (${quote(key)}, ${utf16(text)});`);
  }
  execFileSync('sqlite3', [file], { input: sql.join('\n') });
}

function read(dataHome) {
  const file = dbFile(dataHome);
  if (!fs.existsSync(file)) return {};
  // A storage process that is still letting go of the file holds its lock
  // a moment: wait for it rather than fail. A file WebKit has not given its
  // table yet reads as empty.
  const sql = 'SELECT key, hex(value) AS v FROM ItemTable';
  const out = execFileSync('sqlite3', ['-readonly', '-json', '-cmd', '.timeout 5000', file, sql], {
    encoding: 'utf8',
  }).trim();
  const rows = out ? JSON.parse(out) : [];
  const result = {};
  for (const { key, v } of rows) result[key] = Buffer.from(v, 'hex').toString('utf16le');
  return result;
}

// The ids of `n` timers as a registry lists them: the first one's, then
// made ones in the program's form (widget-<ms since the epoch>).
const widgetIds = (n) => ['main', ...Array.from({ length: n - 1 }, (_, i) => `widget-${1765000000001 + i}`)];

module.exports = { dbFile, seed, read, widgetIds };
