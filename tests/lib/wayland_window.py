#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A native Wayland window of another program, for black-box tests on a
# Wayland compositor: GTK 3 on its Wayland back end (the compositor places
# it; a native window cannot place itself). Prints "shown" once mapped and
# runs until killed. Needs Debian's /usr/bin/python3 (it has gi).
#   wayland_window.py <title> <width> <height>
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gtk  # noqa: E402

Gdk.set_allowed_backends('wayland')
Gtk.init(sys.argv)
window = Gtk.Window(title=sys.argv[1])
window.set_default_size(int(sys.argv[2]), int(sys.argv[3]))
window.connect('destroy', Gtk.main_quit)
window.connect('map-event', lambda *_: print('shown', type(Gdk.Display.get_default()).__name__, flush=True))
window.show_all()
Gtk.main()
