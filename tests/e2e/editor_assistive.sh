#!/usr/bin/env bash
# The editor's text as a screen reader follows it through AT-SPI, on a private session bus with
# its own accessibility bus: each change typed is told at its offset, and the changes of a long
# paste make the text the editor holds (editor_assistive.py).
# Usage: editor_assistive.sh QUILLET
if [ -z "${ASSISTIVE_SESSION:-}" ]; then
    exec env ASSISTIVE_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
quillet=$1
export LC_ALL=C.UTF-8
# Qt offers its windows to assistive technology only once asked, as a desktop's settings do.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_x
start editor "$quillet"
wait_window Quillet >/dev/null
/usr/bin/python3 "$(dirname "$0")/editor_assistive.py" ||
    fail "a screen reader is not told of the editor's changes as they are made"
running editor || fail "the editor ended under the screen reader"
echo "the editor's changes through assistive technology: passed"
