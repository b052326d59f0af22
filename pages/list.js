// SPDX-License-Identifier: MIT
// The timers list window: a row per registered timer, in registry order,
// with a live countdown; a row brings its widget to the front, hidden or
// minimized as it may be; "+ New timer" asks the manager for a timer. The
// rows are rebuilt on every change of a "tkv." key and ticked four times a
// second, each time from the store afresh.
'use strict';

(() => {
  const S = TKVStore;
  const R = TKVListRows;
  const NEW_TIMER_REBUILD_MS = 450;
  const $ = (id) => document.getElementById(id);
  const text = (e) => (e && e.message ? e.message : String(e));
  const rowsBox = $('l-rows');

  function span(cls, content) {
    const el = document.createElement('span');
    el.className = cls;
    el.textContent = content;
    return el;
  }

  async function focusTimer(id) {
    if (!S.HOSTED) return;
    try {
      const w = await tkvHost.getWindow(id);
      if (!w) return;
      await w.show();
      await w.unminimize();
      await w.setFocus();
    } catch (e) {
      console.warn('focus timer:', text(e));
    }
  }

  function makeRow(id) {
    const labels = R.rowLabels(S.loadInstance(id));
    const row = document.createElement('button');
    row.type = 'button';
    row.className = 'list-row';
    row.dataset.inst = id;
    row.append(span('row-tag', labels.tag), span('row-sym', labels.symbol), span('row-count', '--:--'));
    row.addEventListener('click', () => focusTimer(id));
    return row;
  }

  function tick() {
    const global = S.loadGlobal();
    // The corrected clock every widget counts on.
    const nowMs = TKVTimerState.correctedNowMs(S);
    for (const row of rowsBox.children) {
      const state = R.rowState(nowMs, S.loadInstance(row.dataset.inst), global);
      const count = row.querySelector('.row-count');
      // Into its text node, not a new node each second (see setText in
      // widget_render.js).
      if (count.firstChild.data !== state.count) count.firstChild.data = state.count;
      row.classList.toggle('alert', state.alert);
      row.classList.toggle('closed', state.closed);
    }
  }

  function build() {
    const registry = S.loadRegistry();
    $('l-count').textContent = R.countLabel(registry.length);
    // A row that has the keyboard focus keeps it across the rebuild.
    const focused = rowsBox.contains(document.activeElement) ? document.activeElement.dataset.inst : null;
    rowsBox.replaceChildren(...registry.map((id) => makeRow(String(id))));
    if (focused !== null) {
      const again = Array.from(rowsBox.children).find((row) => row.dataset.inst === focused);
      if (again) again.focus();
    }
    tick();
  }

  function newTimer() {
    if (S.HOSTED) {
      try {
        Promise.resolve(tkvHost.emit('tkv-new-timer', null)).catch((e) => console.error('tkv-new-timer:', text(e)));
      } catch (e) {
        console.error('tkv-new-timer:', text(e));
      }
    }
    setTimeout(build, NEW_TIMER_REBUILD_MS);
  }

  const theme = S.loadGlobal().theme;
  if (theme === 'auto') document.documentElement.removeAttribute('data-theme');
  else document.documentElement.setAttribute('data-theme', String(theme));

  $('l-new').addEventListener('click', newTimer);
  S.watchChanges(globalThis, build);
  build();
  TKVTimerState.everyCount(tick, () => TKVTimerState.correctedNowMs(S));
})();
