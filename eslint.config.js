// SPDX-License-Identifier: MIT
// ESLint for every script of the repository: the pages and the page
// interface (classic browser scripts that share their globals, and run in
// Node for the tests), and the tests, benchmarks and tools (Node).
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

// What the page scripts publish, one global each, and the host's interface;
// the widget's debug handle is set once the widget has started (main.js).
const PAGE_GLOBALS = Object.fromEntries(
  [
    'tkvHost',
    'TKV',
    'TKVAudio',
    'TKVClockSync',
    'TKVCloseTone',
    'TKVControls',
    'TKVDesktopHints',
    'TKVDock',
    'TKVDockGeometry',
    'TKVDockOutline',
    'TKVEngine',
    'TKVForms',
    'TKVListRows',
    'TKVLooks',
    'TKVLookSwitch',
    'TKVMarketTime',
    'TKVAlert',
    'TKVAlertShapes',
    'TKVAuxWindows',
    'TKVOwnMoves',
    'TKVBlink',
    'TKVScreenFit',
    'TKVStartupTrace',
    'TKVStore',
    'TKVTimerState',
    'TKVTimerWindows',
    'TKVTray',
    'TKVView',
    'TKVWake',
    'TKVWidgetInput',
    'TKVWidgetRender',
    'TKVWidgetTone',
  ].map((name) => [name, name === 'TKV' ? 'writable' : 'readonly']),
);

module.exports = [
  { ignores: ['build*/**', 'node_modules/**', 'test-artifacts/**'] },
  js.configs.recommended,
  {
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      'no-redeclare': ['error', { builtinGlobals: false }],
    },
  },
  {
    files: ['pages/**/*.js', 'host/bridge/**/*.js', 'tests/host/harness/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      // Each page script also exports itself to Node's tests.
      globals: { ...globals.browser, ...PAGE_GLOBALS, module: 'readonly', require: 'readonly' },
    },
  },
  {
    files: ['tests/**/*.js', 'bench/**/*.js', 'tools/**/*.js', 'eslint.config.js'],
    ignores: ['tests/host/harness/**'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node } },
  },
  {
    // Tests and benchmarks hand functions to the pages they drive
    // (page.evaluate, init scripts), which run there.
    files: ['tests/**/*.js', 'bench/**/*.js'],
    ignores: ['tests/host/harness/**'],
    languageOptions: { globals: { ...globals.browser, ...PAGE_GLOBALS } },
  },
  {
    // Scripts the window list loads into the compositors: KWin's scripting
    // engine, and GNOME Shell's (GJS) for the extension.
    files: ['services/compositor/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { workspace: 'readonly', callDBus: 'readonly', print: 'readonly' },
    },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { sourceType: 'module', globals: { ...globals.node } },
  },
  {
    // The GNOME Shell extension: its entry for GNOME 43 and 44 is a script
    // of GJS's legacy importer, the rest ES modules.
    files: ['resources/gnome-shell/**/*.js', 'resources/gnome-shell/**/*.mjs'],
    languageOptions: {
      sourceType: 'module',
      globals: { global: 'readonly', console: 'readonly', imports: 'readonly', logError: 'readonly' },
    },
  },
  {
    files: ['resources/gnome-shell/**/__init__.js'],
    languageOptions: { sourceType: 'script' },
  },
];
