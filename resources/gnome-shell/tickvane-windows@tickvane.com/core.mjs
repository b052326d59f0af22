// SPDX-License-Identifier: MIT
// What the extension does, for every GNOME Shell it runs in (43 and later):
// serves the windows of the desktop to the running Tickvane, and to no one
// else, on the session bus under com.tickvane.desktop.ShellWindows.
//
// List() answers the windows a widget may dock onto, front-most first, as
// JSON [{title, x, y, w, h}]: ordinary windows and dialogs, not minimised,
// not kept off the taskbar, on the current workspace, titled, of a positive
// size, and not the caller's own. Titles are cut to 4096 bytes of UTF-8 at
// a character boundary, as Tickvane's X11 list cuts them. Changed carries
// the same, sent to the accepted callers alone (unicast), at most once a
// frame, and only while there is one.
//
// A caller is accepted when the bus tells (GetConnectionCredentials) that
// its process is the one that owns Tickvane's name, com.tickvane.desktop,
// that it runs as the Shell's user, and that /proc/<pid>/exe is the very
// file (device and inode) of the Tickvane executable named in metadata.json
// ("tickvane-executable", written when the extension is installed). Anyone
// else gets org.freedesktop.DBus.Error.AccessDenied.
//
// The module takes the Shell's libraries as arguments (its entries,
// extension.js and __init__.js, import them each in its own way), and its
// pure parts run in Node for the tests.

export const BUS_NAME = 'com.tickvane.desktop.ShellWindows';
export const OBJECT_PATH = '/com/tickvane/desktop/ShellWindows';
export const INTERFACE_NAME = 'com.tickvane.desktop.ShellWindows';
export const PROGRAM_NAME = 'com.tickvane.desktop';
export const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
export const MAX_TITLE_BYTES = 4096;
// What Tickvane takes in one report at most: the front-most that fit go.
export const MAX_REPORT_BYTES = 4 << 20;
export const MAX_REPORT_WINDOWS = 4096;

const INTERFACE = `<node>
  <interface name="${INTERFACE_NAME}">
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

const utf8Bytes = (cp) => (cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4);
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

// `text` as well-formed UTF-16 (a lone surrogate becomes U+FFFD), no longer
// than MAX_TITLE_BYTES once in UTF-8, cut before the character that would
// pass it.
export function cutTitle(text) {
  const s = String(text ?? '');
  // Every UTF-16 unit takes at most 3 bytes of UTF-8.
  if (s.length * 3 <= MAX_TITLE_BYTES && !LONE_SURROGATE.test(s)) return s;
  let out = '';
  let bytes = 0;
  for (const ch of s) {
    const cp = ch.codePointAt(0);
    const lone = cp >= 0xd800 && cp <= 0xdfff;
    const n = lone ? 3 : utf8Bytes(cp);
    if (bytes + n > MAX_TITLE_BYTES) break;
    bytes += n;
    out += lone ? '\ufffd' : ch;
  }
  return out;
}

function utf8Length(s) {
  let n = 0;
  for (const ch of s) n += utf8Bytes(ch.codePointAt(0));
  return n;
}

// The report for the process `callerPid` from `windows`, bottom first, each
// {title, x, y, w, h, pid, ordinary, minimized, skipTaskbar, onWorkspace}.
export function windowsReport(windows, callerPid) {
  const entries = [];
  let bytes = 2; // []
  for (let i = windows.length - 1; i >= 0 && entries.length < MAX_REPORT_WINDOWS; i--) {
    const w = windows[i];
    if (!w.ordinary || w.minimized || w.skipTaskbar || !w.onWorkspace || w.pid === callerPid) continue;
    if (!(w.w > 0 && w.h > 0)) continue;
    const title = cutTitle(w.title);
    if (title === '') continue;
    const entry = JSON.stringify({ title, x: w.x, y: w.y, w: w.w, h: w.h });
    const size = utf8Length(entry) + (entries.length > 0 ? 1 : 0);
    if (bytes + size > MAX_REPORT_BYTES) break;
    bytes += size;
    entries.push(entry);
  }
  return `[${entries.join(',')}]`;
}

// Why a caller is refused, or '' when it is served. `caller` and `owner`
// are the credentials ({pid, uid}) of the calling connection and of the
// owner of Tickvane's name (null: none); `exe` and `installed` the file
// identities of the caller's executable and of the installed Tickvane.
export function refusal({ caller, owner, uid, exe, installed }) {
  if (!installed) return 'no Tickvane executable is installed for this extension';
  if (!caller || !Number.isInteger(caller.pid) || caller.pid <= 0) return 'the caller has no process id';
  if (caller.uid !== uid) return 'the caller runs as another user';
  if (!owner || owner.pid !== caller.pid) return 'the caller does not own the name of Tickvane';
  if (!exe || exe !== installed) return 'the caller does not run the installed Tickvane';
  return '';
}

// Runs `run` once in the next frame however often it is asked for before.
// `schedule(fn)` queues fn for the next frame and returns an id,
// `cancel(id)` takes it back.
export class FrameBatch {
  constructor({ schedule, cancel }, run) {
    this._schedule = schedule;
    this._cancel = cancel;
    this._run = run;
    this._id = 0;
  }

  request() {
    if (this._id) return;
    this._id = this._schedule(() => {
      this._id = 0;
      this._run();
      return false; // once
    });
  }

  stop() {
    if (this._id) this._cancel(this._id);
    this._id = 0;
  }
}

// The next frame of the Shell: Mutter's laters, before the stage is drawn
// (GNOME 44 moved them from Meta to the compositor).
function frameScheduler(Meta, shell) {
  const laters = shell.compositor?.get_laters?.();
  if (laters) {
    return {
      schedule: (fn) => laters.add(Meta.LaterType.BEFORE_REDRAW, fn),
      cancel: (id) => laters.remove(id),
    };
  }
  return {
    schedule: (fn) => Meta.later_add(Meta.LaterType.BEFORE_REDRAW, fn),
    cancel: (id) => Meta.later_remove(id),
  };
}

// The bus's own answer, as a promise.
function busCall(Gio, GLib, bus, method, args, type, cancellable) {
  return new Promise((resolve, reject) => {
    bus.call(
      'org.freedesktop.DBus',
      '/org/freedesktop/DBus',
      'org.freedesktop.DBus',
      method,
      new GLib.Variant('(s)', args),
      new GLib.VariantType(type),
      Gio.DBusCallFlags.NONE,
      -1,
      cancellable,
      (connection, result) => {
        try {
          resolve(connection.call_finish(result).recursiveUnpack()[0]);
        } catch (e) {
          reject(e);
        }
      },
    );
  });
}

export class WindowService {
  // `shell` is the Shell's `global`; `executable` the path of the installed
  // Tickvane from metadata.json.
  constructor({ Gio, GLib, Meta, shell, executable }) {
    this._Gio = Gio;
    this._GLib = GLib;
    this._Meta = Meta;
    this._shell = shell;
    this._executable = typeof executable === 'string' && executable.startsWith('/') ? executable : '';
    this._ordinary = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG];
  }

  enable() {
    const Gio = this._Gio;
    this._bus = Gio.DBus.session;
    this._uid = new Gio.Credentials().get_unix_user();
    this._cancellable = new Gio.Cancellable();
    this._callers = new Map(); // unique name -> {pid, owner, watch}
    this._programOwner = null;
    this._watched = new Map(); // window -> [signal ids]
    this._global = [];
    this._batch = new FrameBatch(frameScheduler(this._Meta, this._shell), () => this._emit());
    if (!this._executable) console.warn('Tickvane window list: metadata.json names no tickvane-executable');
    this._programWatch = Gio.bus_watch_name_on_connection(
      this._bus,
      PROGRAM_NAME,
      Gio.BusNameWatcherFlags.NONE,
      (_c, _name, owner) => this._programChanged(owner),
      () => this._programChanged(''),
    );
    this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
    this._dbus.export(this._bus, OBJECT_PATH);
    this._name = Gio.bus_own_name_on_connection(this._bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
  }

  disable() {
    this._cancellable.cancel();
    for (const name of [...this._callers.keys()]) this._drop(name);
    this._Gio.bus_unwatch_name(this._programWatch);
    this._Gio.bus_unown_name(this._name);
    this._dbus.unexport();
    this._dbus = null;
  }

  // The method List, answered once the caller is checked.
  async ListAsync(_params, invocation) {
    const sender = invocation.get_sender();
    try {
      const caller = this._callers.get(sender) ?? (await this._admit(sender));
      if (typeof caller === 'string') {
        invocation.return_dbus_error(ACCESS_DENIED, `only the running Tickvane may list the windows: ${caller}`);
      } else {
        invocation.return_value(new this._GLib.Variant('(s)', [this._report(caller.pid)]));
      }
    } catch (e) {
      invocation.return_dbus_error(ACCESS_DENIED, `the caller could not be checked: ${e.message}`);
    }
  }

  // The caller's record once it passes, or why it does not.
  async _admit(sender) {
    const credentials = (name) =>
      busCall(this._Gio, this._GLib, this._bus, 'GetConnectionCredentials', [name], '(a{sv})', this._cancellable).then(
        (c) => ({ pid: c.ProcessID, uid: c.UnixUserID }),
      );
    const ownerName = await busCall(
      this._Gio,
      this._GLib,
      this._bus,
      'GetNameOwner',
      [PROGRAM_NAME],
      '(s)',
      this._cancellable,
    ).catch(() => '');
    const [caller, owner] = await Promise.all([credentials(sender), ownerName ? credentials(ownerName) : null]);
    if (!this._dbus) return 'the extension is off';
    const why = refusal({
      caller,
      owner,
      uid: this._uid,
      exe: this._fileId(`/proc/${caller.pid}/exe`),
      installed: this._executable ? this._fileId(this._executable) : null,
    });
    if (why) return why;
    // The name changed hands while the bus was asked, or the caller left.
    if (this._programOwner !== null && this._programOwner !== ownerName) return 'Tickvane is ending';
    if (this._callers.has(sender)) return this._callers.get(sender);
    const record = {
      pid: caller.pid,
      owner: ownerName,
      watch: this._Gio.bus_watch_name_on_connection(this._bus, sender, this._Gio.BusNameWatcherFlags.NONE, null, () =>
        this._drop(sender),
      ),
    };
    this._callers.set(sender, record);
    if (this._callers.size === 1) this._watchWindows();
    return record;
  }

  // The file a path names, followed to the end: /proc/<pid>/exe gives the
  // file the process runs, wherever its mount namespace shows it.
  _fileId(path) {
    try {
      const info = this._Gio.File.new_for_path(path).query_info('id::file', this._Gio.FileQueryInfoFlags.NONE, null);
      return info.get_attribute_string('id::file') || null;
    } catch (e) {
      return null;
    }
  }

  _programChanged(owner) {
    this._programOwner = owner;
    for (const [name, record] of [...this._callers]) if (record.owner !== owner) this._drop(name);
  }

  _drop(name) {
    const record = this._callers.get(name);
    if (!record) return;
    this._Gio.bus_unwatch_name(record.watch);
    this._callers.delete(name);
    if (this._callers.size === 0) this._unwatchWindows();
  }

  // Windows are followed only while someone is served.
  _watchWindows() {
    const display = this._shell.display;
    const workspaces = this._shell.workspace_manager;
    const changed = () => this._batch.request();
    this._global.push([
      display,
      display.connect('window-created', (_d, w) => {
        this._watch(w);
        changed();
      }),
    ]);
    this._global.push([display, display.connect('restacked', changed)]);
    this._global.push([workspaces, workspaces.connect('active-workspace-changed', changed)]);
    for (const w of display.list_all_windows()) this._watch(w);
  }

  _unwatchWindows() {
    this._batch.stop();
    for (const [object, id] of this._global) object.disconnect(id);
    for (const [w, ids] of this._watched) ids.forEach((id) => w.disconnect(id));
    this._watched.clear();
    this._global = [];
  }

  _watch(window) {
    if (this._watched.has(window)) return;
    const ids = WINDOW_SIGNALS.map((signal) =>
      window.connect(signal, () => {
        if (signal === 'unmanaged') {
          this._watched.get(window)?.forEach((id) => window.disconnect(id));
          this._watched.delete(window);
        }
        this._batch.request();
      }),
    );
    this._watched.set(window, ids);
  }

  _describe(window, workspace) {
    const r = window.get_frame_rect();
    return {
      title: window.get_title(),
      x: r.x,
      y: r.y,
      w: r.width,
      h: r.height,
      pid: window.get_pid(),
      ordinary: this._ordinary.includes(window.get_window_type()),
      minimized: Boolean(window.minimized),
      skipTaskbar: window.is_skip_taskbar(),
      onWorkspace: window.is_on_all_workspaces() || window.located_on_workspace(workspace),
    };
  }

  _report(pid) {
    const workspace = this._shell.workspace_manager.get_active_workspace();
    const display = this._shell.display;
    const windows = [];
    for (const w of display.sort_windows_by_stacking(display.list_all_windows())) {
      try {
        windows.push(this._describe(w, workspace));
      } catch (e) {
        // A window coming or going while it is read: the next report has it right.
      }
    }
    return windowsReport(windows, pid);
  }

  _emit() {
    const reports = new Map(); // pid -> report
    for (const [name, { pid }] of this._callers) {
      if (!reports.has(pid)) reports.set(pid, this._report(pid));
      try {
        this._bus.emit_signal(
          name,
          OBJECT_PATH,
          INTERFACE_NAME,
          'Changed',
          new this._GLib.Variant('(s)', [reports.get(pid)]),
        );
      } catch (e) {
        // The caller left: its watch drops it.
      }
    }
  }
}
