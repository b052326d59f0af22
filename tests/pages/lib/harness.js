// SPDX-License-Identifier: MIT
// Shared helpers for the page tests in Chromium.
//
//   const h = require('./lib/harness');
//   const server = await h.servePages();       // pages/ on http://127.0.0.1:<port>
//   const browser = await h.launchBrowser();   // Debian's Chromium, headless, once per file
//   const pages = h.usePages(test);            // or both, for every test of the file:
//                                              // pages.server, pages.browser
//   const { context, page } = await h.openPage(browser, server, {
//     path: 'index.html?inst=main',            // page to open (default index.html)
//     time: '2026-07-23T10:32:13.400-04:00',   // installs the context's fake clock here,
//                                              // at least 1 s before pauseAt (default:
//                                              // the real clock)
//     pauseAt: '2026-07-23T10:32:15.400-04:00',// held 1 s after `time` during the load,
//                                              // then paused here, and one render
//                                              // forced through TKV if present
//     timezoneId: 'America/New_York',          // default America/New_York
//     locale: 'en-US',                         // default en-US
//     colorScheme: 'dark',                     // 'dark' (default) or 'light'
//     reducedMotion: 'no-preference',          // or 'reduce'
//     viewport: { width: 176, height: 224 },   // default: the tile window
//     storage: { 'tkv.global': {...} },        // localStorage before the page's scripts;
//                                              // objects are stored as JSON, text as is
//     initScripts: [fn, ...],                  // run before the page's scripts
//   });
//   await h.screenshot(page, 'tile-alert');    // test-artifacts/pages/tile-alert.png
//   await context.close(); await browser.close(); await server.close();
//
// `audioProbe` is an init script that wraps the page's AudioContext and
// records every started oscillator in window.__tones: [{frequency, type, start, stop, gain:
// [[method, value, time], ...], wallMs, dateMs, ctxNow, cancelled}] (wallMs
// from performance, dateMs from Date.now and ctxNow from the context's
// currentTime at the oscillator's start; cancelled once its gain stage is
// disconnected, and cancelledCtx the context's currentTime then), the real
// audio graph still playing; window.__audioContexts
// counts the contexts created, window.__audioContext is the last one and
// window.__openContexts() counts those not closed;
// window.__resuming counts the resumes still under way. A test that sets
// window.__heldAudioClock (seconds) holds the contexts' currentTime there,
// so that only the page's fake clock moves however slowly the machine runs.
// `storageProbe` counts localStorage reads and writes in window.__storageCalls.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');

const REPO = path.resolve(__dirname, '..', '..', '..');
const PAGES = path.join(REPO, 'pages');
const ARTIFACTS = path.join(REPO, 'test-artifacts', 'pages');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

// An empty page of the same origin, for writing storage before a page loads.
const BLANK = '/__blank.html';

function servePages(root = PAGES) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === BLANK) {
      res.writeHead(200, { 'content-type': TYPES['.html'] });
      res.end('<!DOCTYPE html><title>blank</title>');
      return;
    }
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^[/\\]+/, '');
    const file = path.join(root, rel);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    res.writeHead(200, {
      'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
      'cache-control': 'no-store',
    });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}`;
      resolve({ url, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function launchBrowser(extraArgs = []) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: [...CHROMIUM_ARGS, ...extraArgs] });
}

// Serves the pages and starts Chromium for the tests under `scope`: `test`
// for every test of a file, or a test's context `t` for its subtests. Both
// are closed after those tests, each only if it started. The answer's
// `server` and `browser` are set once those tests run.
function usePages(scope) {
  const pages = { server: null, browser: null };
  scope.before(async () => {
    pages.server = await servePages();
    pages.browser = await launchBrowser();
  });
  scope.after(async () => {
    if (pages.browser) await pages.browser.close();
    if (pages.server) await pages.server.close();
  });
  return pages;
}

async function openPage(browser, server, opts = {}) {
  const context = await browser.newContext({
    timezoneId: opts.timezoneId || 'America/New_York',
    locale: opts.locale || 'en-US',
    colorScheme: opts.colorScheme || 'dark',
    reducedMotion: opts.reducedMotion || 'no-preference',
    viewport: opts.viewport || { width: 176, height: 224 },
    deviceScaleFactor: opts.deviceScaleFactor || 1,
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => {
    page.__errors = page.__errors || [];
    page.__errors.push(e);
  });
  if (opts.storage) {
    await page.goto(server.url + BLANK);
    await page.evaluate(
      (entries) => {
        localStorage.clear();
        for (const [k, v] of entries) localStorage.setItem(k, v);
      },
      Object.entries(opts.storage).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]),
    );
  }
  for (const fn of opts.initScripts || []) await context.addInitScript(fn);
  if (opts.time !== undefined) {
    await context.clock.install({ time: opts.time });
    // Hold the clock while the page loads, however slow the machine is, so
    // that it is still before `pauseAt` afterwards.
    if (opts.pauseAt !== undefined) await context.clock.pauseAt(new Date(opts.time).getTime() + 1000);
  }
  await page.goto(server.url + '/' + (opts.path || 'index.html'));
  if (opts.pauseAt !== undefined) {
    await context.clock.pauseAt(opts.pauseAt);
    await page.evaluate(() => {
      if (typeof TKV !== 'undefined') TKV.setState(null);
    });
  }
  return { context, page };
}

async function screenshot(page, name, locator) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name + '.png');
  if (locator) await page.locator(locator).screenshot({ path: file });
  else await page.screenshot({ path: file });
  return file;
}

// Init script: runs in the page, so it may use only its own body.
function audioProbe() {
  const Real = window.AudioContext || window.webkitAudioContext;
  if (!Real) return;
  window.__tones = [];
  window.__audioContexts = 0;
  window.__resuming = 0;
  const made = [];
  window.__openContexts = () => made.filter((c) => c.state !== 'closed').length;
  class ProbedAudioContext extends Real {
    constructor(...args) {
      super(...args);
      window.__audioContexts += 1;
      window.__audioContext = this;
      made.push(this);
    }
    get currentTime() {
      return typeof window.__heldAudioClock === 'number' ? window.__heldAudioClock : super.currentTime;
    }
    resume() {
      window.__resuming += 1;
      const done = () => {
        window.__resuming -= 1;
      };
      const p = super.resume();
      p.then(done, done);
      return p;
    }
    createOscillator() {
      const osc = super.createOscillator();
      const tone = {
        frequency: null,
        type: null,
        start: null,
        stop: null,
        gain: [],
        wallMs: null,
        dateMs: null,
        ctxNow: null,
        cancelled: false,
        cancelledCtx: null,
      };
      const start = osc.start.bind(osc);
      const stop = osc.stop.bind(osc);
      osc.start = (t) => {
        tone.wallMs = performance.timeOrigin + performance.now();
        tone.dateMs = Date.now();
        tone.ctxNow = this.currentTime;
        tone.frequency = osc.frequency.value;
        tone.type = osc.type;
        tone.start = t;
        window.__tones.push(tone);
        start(t);
      };
      osc.stop = (t) => {
        tone.stop = t;
        stop(t);
      };
      osc.connect = (
        (connect) =>
        (node, ...rest) => {
          if (node && node.__gainLog) {
            tone.gain = node.__gainLog;
            node.__tone = tone;
          }
          return connect(node, ...rest);
        }
      )(osc.connect.bind(osc));
      return osc;
    }
    createGain() {
      const g = super.createGain();
      const log = [];
      g.__gainLog = log;
      g.disconnect = (
        (disconnect) =>
        (...args) => {
          if (g.__tone && !g.__tone.cancelled) {
            g.__tone.cancelled = true;
            g.__tone.cancelledCtx = g.context.currentTime;
          }
          return disconnect(...args);
        }
      )(g.disconnect.bind(g));
      for (const m of ['setValueAtTime', 'linearRampToValueAtTime', 'exponentialRampToValueAtTime']) {
        const real = g.gain[m].bind(g.gain);
        g.gain[m] = (v, t) => {
          log.push([m, v, t]);
          return real(v, t);
        };
      }
      return g;
    }
  }
  window.AudioContext = ProbedAudioContext;
  if (window.webkitAudioContext) window.webkitAudioContext = ProbedAudioContext;
}

function storageProbe() {
  window.__storageCalls = 0;
  for (const m of ['getItem', 'setItem', 'removeItem', 'key', 'clear']) {
    const real = Storage.prototype[m];
    Storage.prototype[m] = function (...args) {
      window.__storageCalls += 1;
      return real.apply(this, args);
    };
  }
}

module.exports = {
  REPO,
  PAGES,
  ARTIFACTS,
  CHROMIUM_ARGS,
  servePages,
  launchBrowser,
  usePages,
  openPage,
  screenshot,
  audioProbe,
  storageProbe,
};
