#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A stand-in for the login manager's sleep signal, on the bus of
# DBUS_SYSTEM_BUS_ADDRESS (a private bus of the test's). Needs Debian's
# /usr/bin/python3 (it has gi). Reads commands, one a line, from standard
# input, and prints "ok" after each:
#   own          take the name org.freedesktop.login1
#   release      give it up
#   sleep        PrepareForSleep(true) from this connection, to all
#   wake         PrepareForSleep(false) from this connection, to all
#   wake-to-each PrepareForSleep(false) addressed to each other connection
#                of the bus, as a forger sends it past the bus's match rules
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
        elif cmd == "release":
            bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "ReleaseName", GLib.Variant("(s)", (NAME,)), None,
                          Gio.DBusCallFlags.NONE, -1, None)
        elif cmd in ("sleep", "wake", "wake-to-each"):
            if cmd == "wake-to-each":
                names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "ListNames", None, None,
                                      Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
                to = [n for n in names if n.startswith(":") and n != bus.get_unique_name()]
            else:
                to = [None]
            for dest in to:
                bus.emit_signal(dest, "/org/freedesktop/login1", NAME + ".Manager",
                                "PrepareForSleep", GLib.Variant("(b)", (cmd == "sleep",)))
            bus.flush_sync(None)
        print("ok", flush=True)


main()
