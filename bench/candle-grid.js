// SPDX-License-Identifier: MIT
// What finding the candle around an instant costs in Node: the engine's
// compute() for each alignment, on the local clock and on a market zone's,
// on an ordinary day and across a change of the clocks (where the change is
// looked for), as microseconds a call. Every render, every list row and
// every timer of the tray asks once a second.
//
//   TZ=America/New_York node bench/candle-grid.js
// Prints figures; asserts nothing.
'use strict';

const E = require('../pages/engine.js');

const CASES = [
  ['5M, local midnight', { timeframe: 5, sessionMode: 'midnight' }, '2026-07-22T14:32:15Z'],
  ['4H, UTC midnight', { timeframe: 240, sessionMode: 'midnight', marketZone: 'UTC' }, '2026-07-22T14:32:15Z'],
  [
    '60M, New York session, last candle',
    { timeframe: 60, sessionMode: 'session', sessionOpen: '09:30', marketZone: 'America/New_York' },
    '2026-07-22T19:45:00Z',
  ],
  [
    '1D, local midnight, the day clocks fall back',
    { timeframe: 1440, sessionMode: 'midnight' },
    '2026-11-01T12:00:00Z',
  ],
  [
    '1D, New York midnight, the day clocks spring forward',
    { timeframe: 1440, sessionMode: 'midnight', marketZone: 'America/New_York' },
    '2026-03-08T12:00:00Z',
  ],
];

for (const [what, settings, iso] of CASES) {
  const t0 = Date.parse(iso);
  const n = 20000;
  for (let i = 0; i < 2000; i++) E.compute(new Date(t0 + i * 997), settings);
  const start = process.hrtime.bigint();
  let sink = 0;
  for (let i = 0; i < n; i++) sink += E.compute(new Date(t0 + i * 997), settings).remaining;
  const us = Number(process.hrtime.bigint() - start) / 1000 / n;
  console.log(`${what.padEnd(54)} ${us.toFixed(2).padStart(7)} us a call${Number.isFinite(sink) ? '' : ' (!)'}`);
}
