#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A program of the session that takes the name org.kde.KWin and answers
# KWin's scripting calls as KWin does: loadScript, unloadScript and the
# loaded script's run, after which it reports one window of its own
# ("Fake") to the object the script names, as the script would. Needs
# Debian's /usr/bin/python3 (it has gi).
#   fake_kwin.py [SOCKET]   also listen on the Unix socket SOCKET, as a
#                           compositor does on its Wayland display
#   fake_kwin.py --wrap EXE SOCKET
#                           listen on SOCKET and run this program as EXE
#                           (a copy of Python), as KWin's wrapper runs KWin
# Standard input, one command a line:
#   hold      from now on, answer no call until "release"
#   release   answer the calls held, and the next ones at once
# Standard output, one JSON line each: {"ready": true} once the name is
# taken, {"call": method, "args": [...]} for each call as it arrives,
# {"update": "ok" or the error} after the report.
import json
import os
import re
import socket
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.kde.kwin.Scripting">
    <method name="loadScript">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="i" direction="out"/>
    </method>
    <method name="unloadScript"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  </interface>
  <interface name="org.kde.kwin.Script"><method name="run"/></interface>
</node>"""
FAKE = [{"title": "Fake", "x": 0, "y": 0, "w": 500, "h": 500, "pid": 1, "normal": True,
         "minimized": False, "skipTaskbar": False, "onCurrentDesktop": True, "stacking": 99}]


def say(obj):
    print(json.dumps(obj), flush=True)


class FakeKwin:
    def __init__(self, bus):
        self.bus = bus
        self.holding = False
        self.held = []
        self.script = None
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        bus.register_object("/Scripting", node.interfaces[0], self.on_call, None, None)
        bus.register_object("/Scripting/Script0", node.interfaces[1], self.on_call, None, None)

    def on_call(self, bus, sender, path, iface, method, args, invocation):
        say({"call": method, "args": list(args.unpack())})
        if self.holding:
            self.held.append((method, args, invocation))
        else:
            self.answer(method, args, invocation)

    def answer(self, method, args, invocation):
        if method == "loadScript":
            self.script = args.unpack()[0]
            invocation.return_value(GLib.Variant("(i)", (0,)))
        elif method == "unloadScript":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        else:
            invocation.return_value(None)
            GLib.idle_add(self.report)

    def report(self):
        with open(self.script, encoding="utf-8") as f:
            to = json.loads(re.search(r"^const REPORT_TO = (\{.*\});$", f.read(), re.M).group(1))
        try:
            self.bus.call_sync(to["service"], to["path"], to["iface"], "Update",
                               GLib.Variant("(s)", (json.dumps(FAKE),)), None,
                               Gio.DBusCallFlags.NONE, 5000, None)
            say({"update": "ok"})
        except GLib.Error as e:
            say({"update": e.message})
        return False

    def command(self, source, _condition):
        line = source.readline()
        if not line:
            loop.quit()
            return False
        if line.strip() == "hold":
            self.holding = True
        elif line.strip() == "release":
            self.holding = False
            held, self.held = self.held, []
            for call in held:
                self.answer(*call)
        return True


def listen(path):
    """Listens on `path`; each connection is closed at once: only who
    listens matters here."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(16)

    def refuse_all():
        while True:
            listener.accept()[0].close()

    threading.Thread(target=refuse_all, daemon=True).start()
    return listener


if sys.argv[1:2] == ["--wrap"]:
    wrapper = listen(sys.argv[3])
    sys.exit(subprocess.run([sys.argv[2], os.path.abspath(__file__)], check=False).returncode)

display = listen(sys.argv[1]) if len(sys.argv) > 1 else None
session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
fake = FakeKwin(session)
session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", GLib.Variant("(su)", ("org.kde.KWin", 4)), None,
                  Gio.DBusCallFlags.NONE, -1, None)
say({"ready": True, "pid": os.getpid()})
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, fake.command)
loop = GLib.MainLoop()
loop.run()
