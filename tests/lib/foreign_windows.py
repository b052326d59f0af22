#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Another application's windows for black-box tests: reads one JSON order
# per line on standard input and answers one JSON line per order.
#   {"op": "open", "id": "a", "title": "Chart", "x": 100, "y": 50, "w": 600, "h": 400,
#    "type": "normal|dialog|utility|dock|toolbar|splash", "skipTaskbar": false,
#    "desktop": 1, "minimized": false, "decorated": true,
#    "csd": false}                                          -> {"id", "xid"}
# "csd" draws the title bar in the window, as GNOME's programs do; the
# window manager adds no frame.
#   {"op": "move", "id": "a", "x": 10, "y": 20}             -> {"ok": true}
#   {"op": "retitle", "id": "a", "title": "Other"}          -> {"ok": true}
#   {"op": "close", "id": "a"}                              -> {"ok": true}
#   {"op": "bigTitle", "id": "a", "unit": "图", "bytes": 67108864}
#                                                            -> {"ok": true}
#   {"op": "touch", "id": "a"}                              -> {"ok": true}
#   {"op": "drag", "xid": 123, "path": [[x, y, ms], ...]}   -> {"ok": true} when done
# "bigTitle" sets _NET_WM_NAME to `unit` repeated to `bytes` bytes, written
# in pieces through Xlib (one request cannot carry 64 MiB). "touch" changes a
# property of no meaning, as programs do all the time, so that a lister that
# keeps what it read reads the window's properties again.
# "drag" moves any window, another program's too, through the points of its
# path as a hand would, waiting `ms` after each: one timer in this process,
# so a busy machine does not stretch the pauses as separate commands would.
# Positions are those of the outer frame (static gravity is not used; the
# window manager places the frame's top-left at x, y).
import ctypes
import json
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
gi.require_version('GdkX11', '3.0')
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

TYPES = {
    'normal': Gdk.WindowTypeHint.NORMAL,
    'dialog': Gdk.WindowTypeHint.DIALOG,
    'utility': Gdk.WindowTypeHint.UTILITY,
    'dock': Gdk.WindowTypeHint.DOCK,
    'toolbar': Gdk.WindowTypeHint.TOOLBAR,
    'splash': Gdk.WindowTypeHint.SPLASHSCREEN,
}
windows = {}
xlib = ctypes.CDLL('libX11.so.6')
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
PROP_MODE_REPLACE, PROP_MODE_APPEND = 0, 2
xdisplay = []


def set_big_property(xid, name, type_name, unit, size):
    if not xdisplay:
        xdisplay.append(xlib.XOpenDisplay(None))
    d = xdisplay[0]
    prop = xlib.XInternAtom(d, name.encode(), 0)
    kind = xlib.XInternAtom(d, type_name.encode(), 0)
    # Pieces of whole units, 1 MiB or so each.
    piece = unit * max(1, (1 << 20) // len(unit))
    written = 0
    mode = PROP_MODE_REPLACE
    while written < size:
        part = piece[:min(len(piece), size - written)]
        xlib.XChangeProperty(d, xid, prop, kind, 8, mode, part, len(part))
        mode = PROP_MODE_APPEND
        written += len(part)
    xlib.XSync(d, 0)


def answer(obj):
    sys.stdout.write(json.dumps(obj) + '\n')
    sys.stdout.flush()


def settle():
    Gdk.Display.get_default().sync()
    while Gtk.events_pending():
        Gtk.main_iteration_do(False)


def handle(order):
    op = order['op']
    if op == 'open':
        w = Gtk.Window(title=order['title'])
        w.set_type_hint(TYPES[order.get('type', 'normal')])
        w.set_decorated(order.get('decorated', True))
        if order.get('csd'):
            w.set_titlebar(Gtk.HeaderBar(title=order['title'], show_close_button=True))
        w.set_skip_taskbar_hint(order.get('skipTaskbar', False))
        w.set_default_size(order['w'], order['h'])
        w.move(order['x'], order['y'])
        w.show_all()
        settle()
        gdk = w.get_window()
        if 'desktop' in order:
            GdkX11.X11Window.move_to_desktop(gdk, order['desktop'])
        if order.get('minimized'):
            w.iconify()
        settle()
        windows[order['id']] = w
        answer({'id': order['id'], 'xid': GdkX11.X11Window.get_xid(gdk)})
    elif op == 'move':
        windows[order['id']].move(order['x'], order['y'])
        settle()
        answer({'ok': True})
    elif op == 'retitle':
        windows[order['id']].set_title(order['title'])
        settle()
        answer({'ok': True})
    elif op == 'bigTitle':
        gdk = windows[order['id']].get_window()
        set_big_property(GdkX11.X11Window.get_xid(gdk), '_NET_WM_NAME', 'UTF8_STRING',
                         order['unit'].encode(), order['bytes'])
        answer({'ok': True})
    elif op == 'touch':
        gdk = windows[order['id']].get_window()
        set_big_property(GdkX11.X11Window.get_xid(gdk), '_TKV_TEST_TOUCH', 'STRING',
                         str(GLib.get_monotonic_time()).encode(), 16)
        answer({'ok': True})
    elif op == 'close':
        windows.pop(order['id']).destroy()
        settle()
        answer({'ok': True})
    elif op == 'drag':
        display = Gdk.Display.get_default()
        target = GdkX11.X11Window.foreign_new_for_display(display, order['xid'])
        path = list(order['path'])

        def step():
            if not path:
                answer({'ok': True})
                return False
            x, y, wait = path.pop(0)
            target.move(x, y)
            display.flush()
            GLib.timeout_add(wait, step)
            return False

        step()
    else:
        answer({'error': 'unknown op ' + op})


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        Gtk.main_quit()
        return False
    try:
        handle(json.loads(line))
    except Exception as e:  # noqa: BLE001 - the test reads the text
        answer({'error': str(e)})
    return True


channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
answer({'ready': True})
Gtk.main()
