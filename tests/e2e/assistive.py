"""What a screen reader finds in the board's windows through AT-SPI: each window a dialog with
its title for a name, and read-only text that cannot be changed, neither through pyatspi nor by
a call on the accessibility bus that bypasses it.

Usage: assistive.py WINDOW-TITLE NOTE-TEXT ... (one title, the text that must stay unchanged,
per window)"""
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

# The windows looked for: title, then the text shown in its text box or labels.
expected = dict(zip(sys.argv[1::2], sys.argv[2::2]))


def windows():
    """The windows of every running board, by title, once all the expected ones are there."""
    found = {}
    for _ in range(200):
        found = {}
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "notice":
                for window in app:
                    found[window.name] = window
        if set(expected) <= set(found):
            return found
        time.sleep(0.05)
    sys.exit(f"FAIL: windows {sorted(set(expected) - set(found))} not found; seen {sorted(found)}")


def texts(accessible):
    """Every descendant that shows text: text boxes, and labels, which are read by name."""
    for child in accessible:
        if child is None:
            continue
        if "Text" in child.get_interfaces() or child.getRole() == pyatspi.ROLE_LABEL:
            yield child
        yield from texts(child)


def content(accessible):
    if "Text" in accessible.get_interfaces():
        return accessible.queryText().getText(0, -1)
    return accessible.name


def a11y_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                              None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000)
    return Gio.DBusConnection.new_for_address_sync(
        reply.unpack()[0],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)


bus = a11y_bus()
failures = []
found = windows()
for title, shown in expected.items():
    window = found[title]
    if window.getRole() != pyatspi.ROLE_DIALOG:
        failures.append(f"{title}: role {window.getRoleName()}, not dialog")
    readable = list(texts(window))
    if not readable:
        failures.append(f"{title}: no text to read")
    for text in readable:
        before = content(text)
        if before.rstrip("\n") not in shown:
            failures.append(f"{title}: text {before!r} is not part of {shown!r}")
        try:
            text.queryEditableText()
            failures.append(f"{title}: {text.name!r} offers editing")
        except NotImplementedError:
            pass
        # The same requests straight on the bus, as a client that does not ask first would; the
        # toolkit's bridge may answer them, but the text stays as it was.
        for method, args in (("InsertText", GLib.Variant("(isi)", (0, "XX", 2))),
                             ("DeleteText", GLib.Variant("(ii)", (0, 2))),
                             ("SetTextContents", GLib.Variant("(s)", ("replaced",)))):
            try:
                bus.call_sync(text.app.bus_name, text.path, "org.a11y.atspi.EditableText", method,
                              args, None, Gio.DBusCallFlags.NONE, 5000)
            except GLib.Error:
                pass
        after = content(text)
        if after != before:
            failures.append(f"{title}: {text.name!r} changed from {before!r} to {after!r}")
        print(f"{title}: {window.getRoleName()}, {text.getRoleName()} {text.name!r} "
              f"kept {after!r}")
if failures:
    sys.exit("FAIL: " + "; ".join(failures))
