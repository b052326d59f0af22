// SPDX-License-Identifier: MIT
// The looks: each form's window size, and the verified resize.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const F = require('../../pages/forms.js');

test('form and its window size', () => {
  const cases = [
    [{ formFactor: 'tile' }, 'tile', 176, 224],
    [{ formFactor: 'bar' }, 'bar', 358, 70],
    [{ formFactor: 'pill' }, 'pill', 234, 82],
    [{ formFactor: 'xyz' }, 'xyz', 176, 224],
    [{ formFactor: '' }, 'tile', 176, 224],
    [{ formFactor: null }, 'tile', 176, 224],
    [{}, 'tile', 176, 224],
    [{ formFactor: 'constructor' }, 'constructor', 176, 224],
  ];
  for (const [settings, form, w, h] of cases) {
    assert.equal(F.formOf(settings), form);
    assert.deepEqual({ ...F.sizeOf(form) }, { w, h });
  }
  assert.deepEqual({ ...F.CHIP_SIZE }, { w: 248, h: 64 });
});

// A window handle whose web view ignores the first `ignore` resize requests,
// at a given scale factor, optionally failing its calls.
function fakeWindow({ ignore = 0, scale = 1, start = [176, 224], offBy = 0, failCalls = 0 } = {}) {
  let size = start.map((v) => v * scale);
  const w = {
    requests: 0,
    async setSize(width, height) {
      w.requests += 1;
      if (w.requests <= failCalls) throw new Error('window is gone');
      if (w.requests > ignore) size = [Math.round((width + offBy) * scale), Math.round((height + offBy) * scale)];
    },
    async scaleFactor() {
      return scale;
    },
    async innerSize() {
      return { width: size[0], height: size[1] };
    },
  };
  return w;
}

test('setWindowSize verifies and retries', async (t) => {
  const cases = [
    // name, window, expected result, requests, waits
    ['takes effect at once', { ignore: 0 }, true, 1, 0],
    ['ignored twice, then verified', { ignore: 2 }, true, 3, 2],
    ['ignored five times, verified on the sixth try', { ignore: 5 }, true, 6, 5],
    ['never takes effect', { ignore: 99 }, false, 6, 6],
    ['scale 2 divides the physical size', { scale: 2 }, true, 1, 0],
    ['scale 1.5', { scale: 1.5 }, true, 1, 0],
    ['2 px off still verifies', { offBy: 2 }, true, 1, 0],
    ['3 px off never verifies', { offBy: 3 }, false, 6, 6],
    ['host errors count as failed tries', { failCalls: 2 }, true, 3, 2],
  ];
  for (const [name, opts, ok, requests, waits] of cases) {
    await t.test(name, async () => {
      const win = fakeWindow(opts);
      const slept = [];
      const warned = [];
      const result = await F.setWindowSize(win, 358, 70, {
        sleep: async (ms) => slept.push(ms),
        warn: (...a) => warned.push(a.join(' ')),
      });
      assert.equal(result, ok);
      assert.equal(win.requests, requests);
      assert.deepEqual(slept, Array(waits).fill(120));
      assert.equal(warned.length, opts.failCalls || 0);
    });
  }
  await t.test('no window: false without waiting', async () => {
    assert.equal(await F.setWindowSize(null, 10, 10, { sleep: () => assert.fail('waited') }), false);
  });
});
