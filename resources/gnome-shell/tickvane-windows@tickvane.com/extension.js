// SPDX-License-Identifier: MIT
// GNOME Shell 43 and 44: serves the desktop's window list to Tickvane on
// the session bus, the name com.tickvane.desktop.ShellWindows: List()
// answers every window with its title, frame rectangle, stacking place,
// process and the properties Tickvane filters by, as JSON; Changed carries
// the same whenever one of them changes, so Tickvane never asks twice.
'use strict';

const { Gio, Meta } = imports.gi;

const BUS_NAME = 'com.tickvane.desktop.ShellWindows';
const OBJECT_PATH = '/com/tickvane/desktop/ShellWindows';
const INTERFACE = `<node>
  <interface name="com.tickvane.desktop.ShellWindows">
    <method name="List"><arg type="s" name="windows" direction="out"/></method>
    <signal name="Changed"><arg type="s" name="windows"/></signal>
  </interface>
</node>`;

const WINDOW_SIGNALS = [
  'position-changed',
  'size-changed',
  'notify::title',
  'notify::minimized',
  'notify::skip-taskbar',
  'workspace-changed',
  'unmanaged',
];
const ORDINARY = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG];

// A lone surrogate would make the whole report unreadable: U+FFFD instead.
const wellFormed = (text) =>
  String(text ?? '').replace(/[\ud800-\udbff][\udc00-\udfff]|[\ud800-\udfff]/g, (m) => (m.length === 2 ? m : '\ufffd'));

function describe(window, stacking, workspace) {
  const r = window.get_frame_rect();
  return {
    title: wellFormed(window.get_title()),
    x: r.x,
    y: r.y,
    w: r.width,
    h: r.height,
    pid: window.get_pid(),
    normal: ORDINARY.includes(window.get_window_type()),
    minimized: Boolean(window.minimized),
    skipTaskbar: window.is_skip_taskbar(),
    onCurrentDesktop: window.is_on_all_workspaces() || window.located_on_workspace(workspace),
    stacking,
  };
}

class WindowList {
  enable() {
    this._watched = new Map(); // window -> [signal ids]
    this._global = [];
    this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
    this._dbus.export(Gio.DBus.session, OBJECT_PATH);
    this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
    const report = () => this._changed();
    this._global.push([
      global.display,
      global.display.connect('window-created', (_d, w) => {
        this._watch(w);
        report();
      }),
    ]);
    this._global.push([global.display, global.display.connect('restacked', report)]);
    this._global.push([global.workspace_manager, global.workspace_manager.connect('active-workspace-changed', report)]);
    for (const w of global.display.list_all_windows()) this._watch(w);
  }

  disable() {
    for (const [object, id] of this._global) object.disconnect(id);
    for (const [w, ids] of this._watched) ids.forEach((id) => w.disconnect(id));
    this._watched.clear();
    this._global = [];
    Gio.bus_unown_name(this._name);
    this._dbus.unexport();
    this._dbus = null;
  }

  _watch(window) {
    if (this._watched.has(window)) return;
    const ids = WINDOW_SIGNALS.map((signal) =>
      window.connect(signal, () => {
        if (signal === 'unmanaged') {
          this._watched.get(window)?.forEach((id) => window.disconnect(id));
          this._watched.delete(window);
        }
        this._changed();
      }),
    );
    this._watched.set(window, ids);
  }

  _report() {
    const workspace = global.workspace_manager.get_active_workspace();
    // Bottom first: a window's index is its stacking place.
    const windows = global.display.sort_windows_by_stacking(global.display.list_all_windows());
    const list = [];
    windows.forEach((w, i) => {
      try {
        list.push(describe(w, i, workspace));
      } catch (e) {
        // A window coming or going while it is read: the next report has it right.
      }
    });
    return JSON.stringify(list);
  }

  _changed() {
    this._dbus?.emit_signal('Changed', new imports.gi.GLib.Variant('(s)', [this._report()]));
  }

  List() {
    return this._report();
  }
}

// The Shell calls it when it loads the extension.
// eslint-disable-next-line no-unused-vars
function init() {
  return new WindowList();
}
