"""What a screen reader is told through AT-SPI while a user types into the editor: each
inserted and deleted piece of text, at its offset in the text it reads.

Usage: editor_assistive.py (the editor running, empty, with the keyboard focus)"""
import subprocess
import sys
import time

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


def editor_found():
    """Whether the editor has made itself known to the accessibility registry: a busy machine
    can take many seconds to start the accessibility bus."""
    return any(app is not None and app.name == "quillet" for app in pyatspi.Registry.getDesktop(0))


for _ in range(400):
    if editor_found():
        break
    time.sleep(0.05)
else:
    sys.exit("FAIL: the editor is not found through AT-SPI")
pyatspi.Registry.registerEventListener(changed, "object:text-changed:insert",
                                       "object:text-changed:delete")
GLib.timeout_add(500, type_keys)
GLib.timeout_add(30000, stop)
pyatspi.Registry.start()
expected = [("object:text-changed:insert", 0, "a"), ("object:text-changed:insert", 1, "b"),
            ("object:text-changed:delete", 1, "b")]
print(f"told: {told}")
if told != expected:
    sys.exit(f"FAIL: told {told}, not {expected}")
