"""What a screen reader is told through AT-SPI while a user types into the editor: each
inserted and deleted piece of text, at its offset in the text it reads.

Usage: editor_assistive.py (the editor running, empty, with the keyboard focus)"""
import subprocess
import sys

import pyatspi
from gi.repository import GLib

told = []


def changed(event):
    if event.host_application is not None and event.host_application.name == "quillet":
        told.append((str(event.type), event.detail1, event.any_data))


def type_keys():
    subprocess.run(["xdotool", "type", "--delay", "100", "ab"], check=True)
    subprocess.run(["xdotool", "key", "BackSpace"], check=True)
    GLib.timeout_add(1500, stop)
    return False


def stop():
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(changed, "object:text-changed:insert",
                                       "object:text-changed:delete")
GLib.timeout_add(1000, type_keys)
GLib.timeout_add(20000, stop)
pyatspi.Registry.start()
expected = [("object:text-changed:insert", 0, "a"), ("object:text-changed:insert", 1, "b"),
            ("object:text-changed:delete", 1, "b")]
print(f"told: {told}")
if told != expected:
    sys.exit(f"FAIL: told {told}, not {expected}")
