// SPDX-License-Identifier: MIT
// A private home for a test's desktop session: home, data, config, cache and
// runtime folders (0700) in a fresh folder of the system's temporary folder,
// and the environment that points the session's programs at them.
//
//   const { root, dirs, env } = privateHome('tkv-x-');
//   dirs.home, dirs.data, dirs.config, dirs.cache, dirs.runtime
//   env: PATH, LANG, HOME, XDG_*_HOME, XDG_RUNTIME_DIR, NO_AT_BRIDGE
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function privateHome(prefix) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const dirs = {};
  for (const name of ['home', 'data', 'config', 'cache', 'runtime']) {
    dirs[name] = path.join(root, name);
    fs.mkdirSync(dirs[name], { recursive: true, mode: 0o700 });
  }
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    NO_AT_BRIDGE: '1',
  };
  return { root, dirs, env };
}

module.exports = { privateHome };
