#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Another application's windows for black-box tests: reads one JSON order
# per line on standard input and answers one JSON line per order.
#   {"op": "open", "id": "a", "title": "Chart", "x": 100, "y": 50, "w": 600, "h": 400,
#    "type": "normal|dialog|utility|dock|toolbar|splash", "skipTaskbar": false,
#    "desktop": 1, "minimized": false, "decorated": true}   -> {"id", "xid"}
#   {"op": "move", "id": "a", "x": 10, "y": 20}             -> {"ok": true}
#   {"op": "retitle", "id": "a", "title": "Other"}          -> {"ok": true}
#   {"op": "close", "id": "a"}                              -> {"ok": true}
#   {"op": "drag", "xid": 123, "path": [[x, y, ms], ...]}   -> {"ok": true} when done
# "drag" moves any window, another program's too, through the points of its
# path as a hand would, waiting `ms` after each: one timer in this process,
# so a busy machine does not stretch the pauses as separate commands would.
# Positions are those of the outer frame (static gravity is not used; the
# window manager places the frame's top-left at x, y).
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
