#!/usr/bin/env bash
# What a screen reader asks of the board's text on a note of 100 MB (1.25 M lines of 80 bytes,
# a NUL first), timed through AT-SPI on a private session bus: see bench/assistive.py.
# Usage: bench/assistive.sh BUILD_DIR
if [ -z "${ASSISTIVE_SESSION:-}" ]; then
    exec env ASSISTIVE_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
source "$root/tests/e2e/lib.sh"
export LC_ALL=C.UTF-8 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_x
mkdir "$work/notes"
python3 -c "
import sys
line = b'All work and no play makes a dull notice board, all work and no play make it.\r\n'
with open(sys.argv[1], 'wb') as f:
    f.write(b'\0' + line * 1250000)" "$work/notes/note"
start board "$build/notice/notice" "$work/notes/" "$work/board.cfg"
wait_shown Notice >/dev/null
/usr/bin/python3 "$root/bench/assistive.py"
