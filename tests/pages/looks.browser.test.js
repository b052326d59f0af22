// SPDX-License-Identifier: MIT
// The widget windows are transparent: every look must fade to nothing before
// the window's edge, or the window shows as a hard-edged dark rectangle on a
// light desktop. Each look in each palette, drawn by Chromium on a
// transparent ground at its window size; the alpha of the outermost pixels
// is read back from the screenshot.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./lib/harness');

const pages = h.usePages(test);

const LOOKS = [
  { name: 'tile', form: 'tile', size: { width: 176, height: 224 } },
  { name: 'bar', form: 'bar', size: { width: 358, height: 70 } },
  // The pill is as wide as its content, which fills the window's width: only
  // its top and bottom margins hold shadow.
  { name: 'pill', form: 'pill', size: { width: 234, height: 82 }, sides: false },
  { name: 'chip', form: 'tile', chip: true, size: { width: 248, height: 64 } },
];

// Alpha of every pixel of a PNG, decoded by the page itself: [width, height, alpha[]].
async function alphaOf(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const data = g.getImageData(0, 0, img.width, img.height).data;
    const alpha = [];
    for (let i = 3; i < data.length; i += 4) alpha.push(data[i]);
    return [img.width, img.height, alpha];
  }, png.toString('base64'));
}

for (const theme of ['dark', 'light']) {
  for (const look of LOOKS) {
    test(`the ${look.name} in the ${theme} palette fades out inside its window`, async () => {
      const { context, page } = await h.openPage(pages.browser, pages.server, {
        viewport: look.size,
        colorScheme: theme,
        storage: { 'tkv.global': { theme, formFactor: look.form } },
      });
      try {
        if (look.chip) await page.keyboard.press('i');
        // Past every transition of the first render.
        await page.waitForTimeout(400);
        const png = await page.screenshot({ omitBackground: true });
        await h.screenshot(page, `look-${look.name}-${theme}`);
        const [w, hgt, alpha] = await alphaOf(page, png);
        assert.deepEqual([w, hgt], [look.size.width, look.size.height]);
        const at = (x, y) => alpha[y * w + x];
        let edge = 0;
        for (let x = 0; x < w; x++) edge = Math.max(edge, at(x, 0), at(x, hgt - 1));
        if (look.sides !== false) for (let y = 0; y < hgt; y++) edge = Math.max(edge, at(0, y), at(w - 1, y));
        assert.ok(edge <= 2, `alpha at the window's edge up to ${edge}/255`);
        // The shadow is still there: just below the panel, in the middle.
        let bottom = hgt - 1;
        while (bottom > 0 && at(w >> 1, bottom) < 250) bottom--;
        const below = at(w >> 1, Math.min(hgt - 1, bottom + 2));
        assert.ok(below >= 12, `a shadow under the panel (alpha ${below}/255 two pixels below it)`);
      } finally {
        await context.close();
      }
    });
  }
}

// The table of looks (looks.js) is what sizes the windows and docks the
// frames: it must say what the style sheet lays out. Each look at its
// window size: the look the table finds showing is the one shown, the
// tile's frame is as wide as the table says and centred where it puts it,
// and the alert class the table names is the one the page sets.
test('the table of looks says what the style sheet lays out', async (t) => {
  for (const look of LOOKS) {
    await t.test(look.name, async () => {
      const { context, page } = await h.openPage(pages.browser, pages.server, {
        viewport: look.size,
        time: '2026-07-23T10:34:43.000-04:00',
        storage: { 'tkv.global': { formFactor: look.form } },
      });
      try {
        if (look.chip) await page.keyboard.press('i');
        await page.waitForTimeout(400);
        const seen = await page.evaluate(() => {
          const L = TKVLooks;
          const frame = document.getElementById('frame');
          const shown = Object.keys(L.LOOKS).filter((name) => {
            const el = document.querySelector(L.LOOKS[name].selector);
            return el && el.getClientRects().length > 0;
          });
          const r = frame.getBoundingClientRect();
          return {
            showing: L.showing(document.body.classList, frame.classList),
            shown,
            window: L.LOOKS[L.showing(document.body.classList, frame.classList).look].window,
            tile: [r.left, r.top, r.width, r.height].map(Math.round),
            tileTable: L.LOOKS.tile.frame,
            at: L.frameIn(document),
          };
        });
        assert.deepEqual(seen.shown, [look.name]);
        assert.deepEqual(seen.showing, { look: look.name, alert: true }, 'in alert 17 s before the close');
        assert.deepEqual({ ...seen.window }, { w: look.size.width, h: look.size.height });
        // The tile's height follows its fonts (centred in the window); its
        // width and its side margins are the style sheet's own.
        if (look.name === 'tile') {
          const f = seen.tileTable;
          assert.deepEqual([seen.tile[0], seen.tile[2]], [f.x, f.w], 'the tile frame as wide as the table says');
          assert.ok(Math.abs(seen.tile[1] + seen.tile[3] / 2 - (f.y + f.h / 2)) <= 1, `centred: ${seen.tile}`);
        }
        assert.ok(seen.at.w > 0 && seen.at.x + seen.at.w <= look.size.width, JSON.stringify(seen.at));
      } finally {
        await context.close();
      }
    });
  }
});
