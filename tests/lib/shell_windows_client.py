#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Another program of the session asking the GNOME Shell extension for the
# windows, for black-box tests: with --own it first takes Tickvane's bus
# name. Prints "listed <json>" or "refused <D-Bus error name>" for List(),
# then "changed" for every Changed signal this connection receives (an
# ordinary match rule, as any program may add), and runs until killed.
# Needs Debian's /usr/bin/python3 (it has gi).
#   shell_windows_client.py [--own]
import sys

from gi.repository import Gio, GLib

NAME = 'com.tickvane.desktop.ShellWindows'
PATH = '/com/tickvane/desktop/ShellWindows'
PROGRAM = 'com.tickvane.desktop'

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
if '--own' in sys.argv:
    reply = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'RequestName',
                          GLib.Variant('(su)', (PROGRAM, 4)), GLib.VariantType('(u)'), 0, 5000)
    if reply.unpack()[0] != 1:
        sys.exit(f'{PROGRAM} is taken')
bus.signal_subscribe(None, NAME, 'Changed', PATH, None, 0, lambda *_: print('changed', flush=True))
try:
    reply = bus.call_sync(NAME, PATH, NAME, 'List', None, GLib.VariantType('(s)'), 0, 5000)
    print('listed', reply.unpack()[0], flush=True)
except GLib.Error as e:
    print('refused', Gio.DBusError.get_remote_error(e), flush=True)
GLib.MainLoop().run()
