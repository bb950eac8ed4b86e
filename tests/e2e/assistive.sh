#!/usr/bin/env bash
# The board's windows as a screen reader finds them through AT-SPI, on a private session bus
# with its own accessibility bus: see assistive.py.
# Usage: assistive.sh NOTICE
if [ -z "${ASSISTIVE_SESSION:-}" ]; then
    exec env ASSISTIVE_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
notice=$1
export LC_ALL=C.UTF-8
# Qt offers its windows to assistive technology only once asked, as a desktop's settings do.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_x

mkdir "$work/notes"
note='A note to read,
not to change'
printf '%s\r\n' "${note//$'\n'/$'\r\n'}" >"$work/notes/note"
start usage "$notice"
start board "$notice" "$work/notes/" "$work/board.cfg"
wait_shown Notice >/dev/null
wait_shown "Notice: Usage" >/dev/null

usage_text="usage: notice [src] [cfg]src : Location of note-files. Ends with '/'cfg : Name of \
configuration file (created if not exist)note-files are plain-text files in a directory with \
nothing else in it.note-files are plain-text files in a directory with nothing else in it."
# pyatspi comes with the system's Python.
/usr/bin/python3 "$(dirname "$0")/assistive.py" Notice "$note" "Notice: Usage" "$usage_text" ||
    fail "a screen reader does not find the windows as they should be"
running board && running usage || fail "a board ended under the screen reader's requests"
echo "assistive technology: passed"
