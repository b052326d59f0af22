// SPDX-License-Identifier: MIT
// The page interface: installs the global `tkvHost` at document start in the
// top frame of every app page. docs/page-interface.md describes the API.
// The script is one function of the window's label; the host appends the
// call, `("<label>");`, so the page's global scope gains nothing but
// `tkvHost`.
'use strict';
((label) => {
  if (window.top !== window || location.origin !== 'tkv://app') return;

  let nextId = 1;
  const pending = new Map();
  const listeners = new Map(); // event name -> Set of handlers
  const moveHandlers = new Set();

  function call(op, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('tkv:to-host', { detail: JSON.stringify({ id, op, args: args === undefined ? {} : args }) }));
    });
  }

  function safely(fn, arg) {
    try {
      fn(arg);
    } catch (e) {
      console.error(e);
    }
  }

  document.addEventListener('tkv:from-host', (event) => {
    if (typeof event.detail !== 'string') return;
    const msg = JSON.parse(event.detail);
    if (msg.type === 'reply') {
      const p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      if (msg.ok) p.resolve(msg.value);
      else p.reject(new Error(msg.error));
    } else if (msg.type === 'event') {
      const set = listeners.get(msg.event);
      if (set) for (const fn of [...set]) safely(fn, msg.payload === undefined ? null : msg.payload);
    } else if (msg.type === 'moved') {
      for (const fn of [...moveHandlers]) safely(fn, { x: msg.x, y: msg.y });
    }
  });

  class WindowHandle {
    constructor(windowLabel) {
      this.label = windowLabel;
      this._once = { created: [], 'creation-failed': [] };
    }
    _op(op, extra) {
      return call(op, Object.assign({ label: this.label }, extra));
    }
    show() { return this._op('window_show'); }
    hide() { return this._op('window_hide'); }
    close() { return this._op('window_close'); }
    setFocus() { return this._op('window_focus'); }
    unminimize() { return this._op('window_unminimize'); }
    outerPosition() { return this._op('window_outer_position'); }
    setPosition(x, y) { return this._op('window_set_position', { x, y }); }
    innerSize() { return this._op('window_inner_size'); }
    setSize(width, height) { return this._op('window_set_size', { width, height }); }
    scaleFactor() { return this._op('window_scale_factor'); }
    setIgnoreCursorEvents(ignore) { return this._op('window_ignore_cursor', { ignore }); }
    setAlert(shapes) { return this._op('window_alert', { shapes: shapes === undefined ? null : shapes }); }
    onMoved(handler) {
      if (this.label !== label) return Promise.reject(new Error('move notifications exist only for the current window'));
      moveHandlers.add(handler);
      return Promise.resolve(() => moveHandlers.delete(handler));
    }
    once(kind, handler) {
      if (!this._once[kind]) throw new Error('unknown window notification: ' + kind);
      this._once[kind].push(handler);
    }
    _settle(kind, arg) {
      const handlers = this._once[kind];
      this._once = { created: [], 'creation-failed': [] };
      for (const fn of handlers) safely(fn, arg);
    }
  }

  const host = {
    invoke(command, args) {
      return call('invoke', { command, args: args === undefined ? {} : args });
    },
    emit(event, payload) {
      return call('emit', { event, payload: payload === undefined ? null : payload });
    },
    listen(event, handler) {
      if (typeof event !== 'string' || typeof handler !== 'function') {
        return Promise.reject(new Error('listen(event, handler) needs a name and a function'));
      }
      if (!listeners.has(event)) listeners.set(event, new Set());
      const set = listeners.get(event);
      const entry = (payload) => handler(payload);
      set.add(entry);
      return Promise.resolve(() => set.delete(entry));
    },
    currentWindow: new WindowHandle(label),
    monitorWorkAreas() {
      return call('window_monitors', {});
    },
    async getWindow(windowLabel) {
      const exists = await call('window_exists', { label: windowLabel });
      return exists ? new WindowHandle(windowLabel) : null;
    },
    createWindow(windowLabel, url, options) {
      const handle = new WindowHandle(windowLabel);
      // Replies come later than this return, so handlers attached with once() see them.
      call('window_create', { label: windowLabel, url, options: options || {} }).then(
        () => handle._settle('created'),
        (e) => handle._settle('creation-failed', e.message),
      );
      return handle;
    },
  };
  Object.freeze(WindowHandle.prototype);
  Object.freeze(host);
  Object.defineProperty(window, 'tkvHost', { value: host, enumerable: true });

  // Drag regions: a primary press on [data-tkv-drag-region] moves the window,
  // unless it lands on a control inside the region.
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest('[data-tkv-drag-region]');
    if (!region) return;
    if (event.target.closest('button, input, select, textarea, a[href], [contenteditable=""], [contenteditable="true"], [data-tkv-no-drag]')) return;
    event.preventDefault();
    call('window_start_drag', { label }).catch((e) => console.warn('drag:', e.message));
  }, true);
})
