"""Times what a screen reader asks of the board's text box through AT-SPI on a large note: the
character count, ranges at the start, the middle and the end, one character, the caret and a
character's extents, each call timed on its own (the very first, which makes the marks of the
offsets, then each kind's median of 5), beside the target of 50 ms; and
checks that the note's first character, a NUL, reaches the reader as U+2400.

Usage: assistive.py"""
import statistics
import sys
import time

import pyatspi


def board_text():
    for _ in range(600):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "notice":
                for window in app:
                    stack = list(window)
                    while stack:
                        child = stack.pop()
                        if child is not None and "Text" in child.get_interfaces():
                            return child.queryText()
                        stack.extend(c for c in (child or []) if c is not None)
        time.sleep(0.1)
    sys.exit("FAIL: no board text box found")


text = board_text()
# The first call makes the marks of the offsets over the whole note: timed on its own.
start = time.perf_counter()
count = text.characterCount
first_call = (time.perf_counter() - start) * 1000
print(f"the first call, characterCount: {first_call:.1f} ms (target: at most 50 ms)")
middle = count // 2
calls = {
    "characterCount": lambda: text.characterCount,
    "getText(0, 100)": lambda: text.getText(0, 100),
    "getText(middle, +100)": lambda: text.getText(middle, middle + 100),
    "getText(end - 100, end)": lambda: text.getText(count - 100, count),
    "getCharacterAtOffset(middle)": lambda: text.getCharacterAtOffset(middle),
    "caretOffset": lambda: text.caretOffset,
    "getCharacterExtents(middle)": lambda: text.getCharacterExtents(middle, pyatspi.DESKTOP_COORDS),
}
worst = first_call
for name, call in calls.items():
    times = []
    for _ in range(5):
        start = time.perf_counter()
        call()
        times.append((time.perf_counter() - start) * 1000)
    median = statistics.median(times)
    worst = max(worst, max(times))
    print(f"{name}: {median:.1f} ms (median of 5, slowest {max(times):.1f} ms; target: at most 50 ms)")
first = text.getText(0, 1)
print(f"{count} characters; the first, a NUL in the note, reads as U+{ord(first):04X}" if first
      else "FAIL: the text read ends at the note's NUL")
print(f"slowest single call {worst:.1f} ms, {worst / 50:.2f} of the target")
sys.exit(0 if first == "\u2400" else 1)
