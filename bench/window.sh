#!/usr/bin/env bash
# Time to a window that answers: the board with one note beside a bare Qt window with the same
# widgets (bench/bare_notice, the floor), under Xvfb with openbox, from the command to the
# window, once X reports it visible to bench/window_shown, answering the window manager's ping
# after the painting it had queued (--answer). Interleaved pairs, the first of each
# pair alternating; prints the medians, and the median and spread (quartiles, least and
# greatest) of the per-pair ratios of the time and of the processor time then.
# Usage: bench/window.sh BUILD_DIR [PAIRS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
pairs=${2:-101}
source "$root/tests/e2e/lib.sh"
export LC_ALL=C.UTF-8
start_x

mkdir "$work/notes"
printf 'Maintenance: the server restarts on Saturday at 06:00.\r\nSave your work before you leave on Friday.\r\n' >"$work/notes/note"
# Each line: milliseconds to the window, peak kilobytes, processor milliseconds.
shown() { "$build/bench/window_shown" --answer Notice "$@" 2>/dev/null || fail "no answering window from $1"; }
board() { shown "$build/notice/notice" "$work/notes/" "$work/notice.cfg" >>"$work/board"; }
bare() { shown "$build/bench/bare_notice" "$work/notes/note" >>"$work/bare"; }
: >"$work/board"
: >"$work/bare"
board
bare
: >"$work/board"
: >"$work/bare"
for i in $(seq "$pairs"); do
    if ((i % 2)); then board && bare; else bare && board; fi
done
python3 - "$work/board" "$work/bare" <<'PY'
import statistics, sys
board = [list(map(float, line.split())) for line in open(sys.argv[1])]
bare = [list(map(float, line.split())) for line in open(sys.argv[2])]
def q(values, p):
    values = sorted(values)
    at = p * (len(values) - 1)
    low = int(at)
    high = min(low + 1, len(values) - 1)
    return values[low] + (values[high] - values[low]) * (at - low)
for column, what in ((0, "time to the window's answer"), (2, "processor time then")):
    ratios = [b[column] / f[column] for b, f in zip(board, bare)]
    print("%s: board %.1f ms, bare Qt window %.1f ms (medians); ratio median %.3f, quartiles "
          "%.3f-%.3f, range %.3f-%.3f over %d pairs%s" % (
              what, statistics.median(b[column] for b in board),
              statistics.median(f[column] for f in bare), q(ratios, 0.5), q(ratios, 0.25),
              q(ratios, 0.75), q(ratios, 0), q(ratios, 1), len(ratios),
              " (target: at most 1.05)" if column == 0 else ""))
print("peak memory: board %.1f MiB, bare Qt window %.1f MiB (medians)" % (
    statistics.median(b[1] for b in board) / 1024, statistics.median(f[1] for f in bare) / 1024))
PY
