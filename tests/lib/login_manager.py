#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A stand-in for the login manager's sleep signal, on the bus of
# DBUS_SYSTEM_BUS_ADDRESS (a private bus of the test's). Needs Debian's
# /usr/bin/python3 (it has gi). Reads commands, one a line, from standard
# input, and prints "ok" after each:
#   own       take the name org.freedesktop.login1
#   sleep     PrepareForSleep(true) from this connection
#   wake      PrepareForSleep(false) from this connection
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.login1"


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    for line in sys.stdin:
        cmd = line.strip()
        if cmd == "own":
            bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (NAME, 4)), None,
                          Gio.DBusCallFlags.NONE, -1, None)
        elif cmd in ("sleep", "wake"):
            bus.emit_signal(None, "/org/freedesktop/login1", NAME + ".Manager", "PrepareForSleep",
                            GLib.Variant("(b)", (cmd == "sleep",)))
            bus.flush_sync(None)
        print("ok", flush=True)


main()
