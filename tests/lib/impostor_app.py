#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Another program holding the program's bus name, com.tickvane.desktop, on
# the session bus, with org.freedesktop.Application served on its object
# as the program serves it, answering every call. Needs Debian's
# /usr/bin/python3 (it has gi). Prints one JSON line: {"ready": true} once
# the name is taken, then {"call": method} for each call as it arrives.
import json

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" direction="in"/></method>
    <method name="ActivateAction">
      <arg type="s" direction="in"/><arg type="av" direction="in"/><arg type="a{sv}" direction="in"/>
    </method>
  </interface>
</node>"""


def on_call(_bus, _sender, _path, _iface, method, _args, invocation):
    print(json.dumps({"call": method}), flush=True)
    invocation.return_value(None)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/com/tickvane/desktop", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                    on_call, None, None)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "RequestName", GLib.Variant("(su)", ("com.tickvane.desktop", 4)), None,
              Gio.DBusCallFlags.NONE, -1, None)
print(json.dumps({"ready": True}), flush=True)
GLib.MainLoop().run()
