"""What a screen reader is told through AT-SPI while a user types into the editor: each
inserted and deleted piece of text, at its offset in the text it reads; then, for a paste of
lines long enough to be laid out in pieces, changes that bring its copy of the text to the
text it reads.

Usage: editor_assistive.py (the editor running, empty, with the keyboard focus)"""
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

told = []


text = []


def changed(event):
    if event.host_application is not None and event.host_application.name == "quillet":
        told.append((str(event.type), event.detail1, event.any_data))
        text[:] = [event.source.queryText()]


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

# A paste of 1.4 MB of lines before the letter typed, which differs from the lines' first.
with tempfile.NamedTemporaryFile("w", suffix=".txt") as pasted:
    pasted.write("one line of ordinary words, longer than the box is wide, and then more\n" * 20000)
    pasted.flush()
    subprocess.run(["xclip", "-selection", "clipboard", "-i", pasted.name], check=True)
told.clear()


def paste():
    subprocess.run(["xdotool", "key", "Home", "ctrl+v"], check=True)
    GLib.timeout_add(5000, stop)
    return False


GLib.timeout_add(500, paste)
GLib.timeout_add(60000, stop)
pyatspi.Registry.start()
copy = "a"
for kind, offset, piece in told:
    if kind.endswith(":insert"):
        copy = copy[:offset] + piece + copy[offset:]
    else:
        copy = copy[:offset] + copy[offset + len(piece):]
now = text[0].getText(0, -1) if text else ""
print(f"paste: {len(told)} changes told, {len(copy)} characters in the copy, {len(now)} read")
if len(now) < 1_000_000 or copy != now:
    sys.exit("FAIL: after the paste, the changes told do not make the text the editor holds")
