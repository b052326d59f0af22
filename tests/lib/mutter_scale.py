#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Sets the scale of the first monitor of the GNOME Shell on the session bus
# of DBUS_SESSION_BUS_ADDRESS, as the display settings do (Mutter's
# DisplayConfig, for this session only), and prints "ok".
#   mutter_scale.py 2
import sys

from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.DisplayConfig"
STATE = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"


def call(bus, method, args, reply):
    return bus.call_sync(NAME, "/org/gnome/Mutter/DisplayConfig", NAME, method, args,
                         GLib.VariantType(reply) if reply else None, 0, 5000, None).unpack()


def main():
    scale = float(sys.argv[1])
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    serial, monitors, _logical, _props = call(bus, "GetCurrentState", None, STATE)
    (connector, _vendor, _product, _serial), modes, _mprops = monitors[0]
    mode = next(m for m in modes if m[6].get("is-current"))
    if scale not in mode[5]:
        sys.exit(f"mutter_scale.py: {connector} takes only {mode[5]}")
    # Method 1: temporary, as a change not yet kept would be.
    logical = [(0, 0, scale, 0, True, [(connector, mode[0], {})])]
    call(bus, "ApplyMonitorsConfig", GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, logical, {})), None)
    print("ok")


main()
