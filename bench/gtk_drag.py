#!/usr/bin/python3
# A drag from a GTK program, as gedit, a browser or a file manager offers it: a window titled
# "Drag source" in the screen's top left corner that starts a drag when the mouse is pressed and
# moved in it, carrying the text of the file PATH (text/plain and UTF8_STRING) or its address
# (text/uri-list). GTK hands a long text over in pieces (the X selection's INCR), as the real
# programs do. Prints "ready" once shown and "ended" when the drag ends; it stays until it is
# ended, since the target may still be reading. Usage: gtk_drag.py text|file PATH
# Needs GTK 3 for Python: apt-get install python3-gi gir1.2-gtk-3.0
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

kind, path = sys.argv[1], sys.argv[2]
if kind == "text":
    with open(path, "rb") as f:
        offered = f.read()
    names = ["text/plain;charset=utf-8", "UTF8_STRING", "text/plain"]
else:
    offered = (GLib.filename_to_uri(path, None) + "\r\n").encode()
    names = ["text/uri-list"]

window = Gtk.Window(title="Drag source")
window.move(0, 0)
window.set_default_size(200, 150)
area = Gtk.EventBox()
window.add(area)
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                     [Gtk.TargetEntry.new(name, 0, i) for i, name in enumerate(names)],
                     Gdk.DragAction.COPY)
area.connect("drag-data-get", lambda widget, context, data, info, time:
             data.set(data.get_target(), 8, offered))
area.connect("drag-end", lambda *args: print("ended", flush=True))
window.connect("map-event", lambda *args: print("ready", flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
