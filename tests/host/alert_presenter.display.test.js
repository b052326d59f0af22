// SPDX-License-Identifier: MIT
// The presenter that draws the alert's steps straight onto an X11 window
// keeps every X error to itself: a step onto a window destroyed behind
// GTK's back is refused, and the program goes on (GTK would end it, losing
// the last storage writes). tkv-alert-presenter-check does the drawing.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const xs = require('../lib/xsession');

test('an X error in a step drawn onto the window does not end the program', async () => {
  const s = await xs.startSession({ width: 640, height: 480 });
  try {
    const r = spawnSync(path.join(xs.BUILD, 'tests', 'host', 'tkv-alert-presenter-check'), [], {
      env: { ...s.env, NO_AT_BRIDGE: '1' },
      encoding: 'utf8',
      timeout: 30000,
    });
    const out = `${r.stdout}${r.stderr}`;
    assert.equal(r.status, 0, `the check ended with ${r.status} ${r.signal || ''}:\n${out}`);
    assert.deepEqual(r.stdout.trim().split('\n'), [
      'drawn on the window: yes',
      'survived a step onto the destroyed window',
      'drawn once GTK knows: no',
      'survived',
    ]);
  } finally {
    await s.stop();
  }
});
