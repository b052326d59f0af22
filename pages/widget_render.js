// SPDX-License-Identifier: MIT
// Writes the widget's view models (TKVView) into the widget page's DOM: the
// tile, chip, pill and bar of one render, their static labels and the
// theme. Every writer touches the DOM only when the value differs, so that
// a render that changes nothing costs no style or layout work.
//
//   const draw = TKVWidgetRender.create(document);
//   draw.theme(view.theme); draw.labels(view); draw.offHours(state, model); draw.live(model, paused);
//   draw.atOnce();   what changes in the next two frames shows without transitions
//   draw.forget();   the next live render writes its geometry again
'use strict';

var TKVWidgetRender = (() => {
  const V = typeof TKVView !== 'undefined' ? TKVView : require('./view.js');
  const L = typeof TKVLooks !== 'undefined' ? TKVLooks : require('./looks.js');

  const IDS = Object.freeze({
    frame: 'frame',
    symbol: 'symbol',
    tf: 'tf',
    ringFill: 'ring-fill',
    candleBody: 'candle-body',
    count: 'count',
    caption: 'caption',
    ohLabel: 'oh-label',
    ohSub: 'oh-sub',
    footer: 'footer',
    chipTf: 'chip-tf',
    chipCount: 'chip-count',
    chipClose: 'chip-close',
    chipDate: 'chip-date',
    pillFill: 'pill-fill',
    pillTag: 'pill-tag',
    pillSym: 'pill-sym',
    pillSub: 'pill-sub',
    pillCount: 'pill-count',
    barTag: 'bar-tag',
    barSym: 'bar-sym',
    barName: 'bar-name',
    barCount: 'bar-count',
    barFill: 'bar-fill',
    barSub: 'bar-sub',
  });

  const TEXT_NODE = 3;
  // The text goes into the element's own text node. Setting textContent puts
  // a new node in place of the old one at each write, and with a node
  // replaced every second the web process kept growing (about 7 MiB an hour
  // with four widgets counting); written in place it stays flat.
  function setText(node, text) {
    const only = node.firstChild;
    if (only && only === node.lastChild && only.nodeType === TEXT_NODE) {
      if (only.data !== text) only.data = text;
    } else if (node.textContent !== text) {
      node.textContent = text;
    }
  }
  function setAttr(node, name, value) {
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }
  function setClass(node, name, on) {
    if (node.classList.contains(name) !== on) node.classList.toggle(name, on);
  }

  function create(doc) {
    const win = doc.defaultView;
    const root = doc.documentElement;
    const body = doc.body;
    const el = Object.freeze(Object.fromEntries(Object.entries(IDS).map(([k, id]) => [k, doc.getElementById(id)])));
    // The live model whose geometry is on screen (null: write it next render).
    let lastDrawn = null;
    // Each look's alert class on its element (the table of looks), once each.
    const alertClasses = [];
    for (const l of Object.values(L.LOOKS)) {
      const node = l.alertOn === 'body' ? body : el.frame;
      if (!alertClasses.some(([n, c]) => n === node && c === l.alertClass)) alertClasses.push([node, l.alertClass]);
    }
    function setAlert(on) {
      for (const [node, name] of alertClasses) setClass(node, name, on);
    }

    let ringStroke = '';
    function setRingStroke(colour) {
      const value = colour || '';
      if (value === ringStroke) return;
      ringStroke = value;
      // The approach colour moves in small steps of its own; a transition on
      // each step would only keep the window repainting between them.
      el.ringFill.style.transition = value ? 'none' : '';
      el.ringFill.style.stroke = value;
    }
    let barWidth = '';
    function setBarWidth(width) {
      if (width === barWidth) return;
      barWidth = width;
      el.barFill.style.width = width;
    }

    function token(name) {
      return win.getComputedStyle(root).getPropertyValue(name).trim();
    }

    // Draws what changes until two frames from now without the looks'
    // transitions. A shadow that fades repaints the transparent window
    // margin frame after frame, and the web engine here blends each such
    // repaint over its last frame: the shadow then shows doubled until the
    // engine next repaints the window whole, seconds later.
    let atOnceCalls = 0;
    function atOnce() {
      const call = ++atOnceCalls;
      root.classList.add('at-once');
      win.requestAnimationFrame(() =>
        win.requestAnimationFrame(() => {
          if (call === atOnceCalls) root.classList.remove('at-once');
        }),
      );
    }

    // A new palette shows at once (its shadow would fade in).
    function theme(name) {
      const before = root.getAttribute('data-theme');
      if (name === 'auto') {
        if (root.hasAttribute('data-theme')) root.removeAttribute('data-theme');
      } else {
        setAttr(root, 'data-theme', String(name));
      }
      if (root.getAttribute('data-theme') !== before) atOnce();
    }

    // The market's state on the tile: 'market-closed', 'no-feed' or null (open).
    function marketState(state) {
      setClass(el.frame, 'market-closed', state === 'market-closed');
      setClass(el.frame, 'no-feed', state === 'no-feed');
    }

    // An off-hours render: `m` from TKVView.offHoursModel.
    function offHours(m) {
      setAlert(false);
      setClass(el.frame, 'state-default', false);
      setRingStroke(null);
      setText(el.ohLabel, m.label);
      setText(el.ohSub, m.sub);
      setText(el.footer, m.footer);
      lastDrawn = null;
    }

    // A live render: `m` from TKVView.liveModel.
    function live(m, paused) {
      if (V.geometryDue(lastDrawn, m)) {
        lastDrawn = m;
        setAttr(el.ringFill, 'stroke-dashoffset', m.ringOffset);
        setAttr(el.candleBody, 'height', m.candleHeight);
        setAttr(el.candleBody, 'y', m.candleY);
        setRingStroke(m.mix === null ? null : V.mixColour(token('--accent'), token('--amber'), m.mix));
        setAttr(el.pillFill, 'stroke-dashoffset', m.pillOffset);
        setBarWidth(m.barWidth);
      }
      setText(el.count, m.count);
      setText(el.caption, m.caption);
      setText(el.footer, m.footer);
      setAlert(m.alert);
      setClass(el.frame, 'state-default', !m.alert);
      setClass(el.frame, 'paused', paused);
      setClass(body, 'count-hours', m.countHours);

      setText(el.chipCount, m.count);
      setText(el.chipClose, m.chipClose);
      setText(el.pillCount, m.count);
      setText(el.pillSub, m.pillSub);
      setText(el.barCount, m.count);
      setText(el.barSub, m.barSub);

      setAttr(el.frame, 'aria-label', m.label);
    }

    // What changes only with the settings: symbol, candle and mute.
    function labels(view) {
      const tag = V.tfTag(view.timeframe);
      const symbol = String(view.symbol);
      setText(el.symbol, symbol);
      setText(el.pillSym, symbol);
      setText(el.barSym, symbol);
      setText(el.tf, tag);
      setText(el.chipTf, tag);
      setText(el.pillTag, tag);
      setText(el.barTag, tag);
      setText(el.barName, V.instrumentName(view.symbol));
      setText(el.chipDate, V.chipDate(new Date()));
      setClass(el.frame, 'muted', view.muted === true);
      setClass(body, 'muted', view.muted === true);
    }

    return Object.freeze({
      el,
      atOnce,
      theme,
      marketState,
      offHours,
      live,
      labels,
      docked: () => el.frame.classList.contains('docked'),
      forget: () => {
        lastDrawn = null;
      },
    });
  }

  return Object.freeze({ IDS, create });
})();

if (typeof module !== 'undefined') module.exports = TKVWidgetRender;
