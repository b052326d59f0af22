#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The panel's side of the tray, for black-box tests on the session bus of
# DBUS_SESSION_BUS_ADDRESS. Needs Debian's /usr/bin/python3 (it has gi).
#
#   sni.py watcher             a stand-in org.kde.StatusNotifierWatcher; prints
#                              "registered <service> <sender>" per item, flushed
#   sni.py props <service>     the item's properties as one JSON object
#   sni.py layout <service>    the menu's items as JSON [{id, label, ...}]
#   sni.py click <service> <id>  sends Event(id, "clicked") to the menu
#   sni.py owner <name>        prints whether <name> has an owner (true/false)
import json
import sys

from gi.repository import Gio, GLib

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"

WATCHER_XML = """
<node><interface name='org.kde.StatusNotifierWatcher'>
  <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
  <property name='ProtocolVersion' type='i' access='read'/>
</interface></node>
"""


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(conn, dest, path, iface, method, args, reply=None):
    return conn.call_sync(dest, path, iface, method, args,
                          GLib.VariantType(reply) if reply else None,
                          Gio.DBusCallFlags.NO_AUTO_START, 5000, None)


def watcher():
    conn = bus()
    items = []
    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]

    def on_call(_conn, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            items.append(service)
            print("registered", service, sender, flush=True)
        invocation.return_value(None)

    def on_get(_conn, _sender, _path, _iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    conn.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("watching", flush=True)

    def lost(*_):
        print("lost the watcher name", flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(conn, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()


def props(service):
    conn = bus()
    reply = call(conn, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                 "GetAll", GLib.Variant("(s)", (ITEM,)), "(a{sv})")
    values = reply.unpack()[0]
    out = {}
    for key, value in values.items():
        if key.endswith("Pixmap"):
            out[key] = [{"w": w, "h": h, "argb": list(data)} for (w, h, data) in value]
        elif key == "ToolTip":
            out[key] = {"icon": value[0], "title": value[2], "text": value[3]}
        else:
            out[key] = value
    print(json.dumps(out))


def layout(service):
    reply = call(bus(), service, "/MenuBar", MENU, "GetLayout",
                 GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    _revision, (_root, _props, children) = reply.unpack()
    print(json.dumps([{"id": cid, **cprops} for (cid, cprops, _sub) in children]))


def click(service, item_id):
    call(bus(), service, "/MenuBar", MENU, "Event",
         GLib.Variant("(isvu)", (int(item_id), "clicked", GLib.Variant("i", 0), 0)))


def owner(name):
    reply = call(bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")
    print(json.dumps(reply.unpack()[0]))


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    {"watcher": watcher, "props": props, "layout": layout, "click": click, "owner": owner}[cmd](*args)
