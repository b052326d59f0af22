// SPDX-License-Identifier: MIT
// Runs page scripts in a fresh global context, as a browser runs classic
// scripts, so that Node tests exercise the files exactly as they ship.
//
//   const { TKVStore } = loadPages(['store.js'], { localStorage, location, tkvHost });
//   assert.deepEqual(plain(TKVStore.loadGlobal()), {...});
//
// `MemoryStorage` is a small Web Storage over a Map; `throwing: true` makes
// every call fail the way a disabled or full storage does.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const PAGES = path.resolve(__dirname, '..', '..', '..', 'pages');

class MemoryStorage {
  constructor(entries = {}, { throwing = false } = {}) {
    this.map = new Map(Object.entries(entries));
    this.throwing = throwing;
    this.writes = [];
  }
  check() {
    if (this.throwing) throw new Error('SecurityError: storage is disabled');
  }
  get length() {
    this.check();
    return this.map.size;
  }
  key(i) {
    this.check();
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k) {
    this.check();
    return this.map.has(k) ? this.map.get(k) : null;
  }
  setItem(k, v) {
    this.check();
    this.writes.push(k);
    this.map.set(k, String(v));
  }
  removeItem(k) {
    this.check();
    this.writes.push(k);
    this.map.delete(k);
  }
  clear() {
    this.check();
    this.map.clear();
  }
  json(k) {
    return this.map.has(k) ? JSON.parse(this.map.get(k)) : undefined;
  }
}

function loadPages(files, globals = {}) {
  const ctx = vm.createContext({ console, URLSearchParams, ...globals });
  for (const f of files) {
    const code = fs.readFileSync(path.join(PAGES, f), 'utf8');
    vm.runInContext(code, ctx, { filename: f });
  }
  const out = {};
  for (const name of ['TKVStore', 'TKVEngine', 'TKVView', 'TKVForms']) {
    out[name] = vm.runInContext(`typeof ${name} === 'undefined' ? undefined : ${name}`, ctx);
  }
  return out;
}

// Values made in another context have that context's prototypes; strict
// deep equality needs them copied into this one.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

module.exports = { MemoryStorage, loadPages, plain, PAGES };
