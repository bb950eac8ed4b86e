#!/usr/bin/env bash
# The board with a note of one 10 MB line of words, beside a bare Qt window with the same
# widgets showing it in a QPlainTextEdit (bench/bare_notice), under Xvfb with openbox: the time
# from the start until Close answers, that is, until the program has ended after Close was
# pressed as soon as its window showed. Interleaved pairs; prints the medians and the per-pair
# ratios.
# Usage: bench/board_long_line.sh BUILD_DIR [PAIRS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
pairs=${2:-5}
source "$root/tests/e2e/lib.sh"
export LC_ALL=C.UTF-8
start_x
mkdir "$work/notes"
python3 -c "
import random, sys
random.seed(2)
words = [''.join(random.choice('abcdefghij') for _ in range(random.randint(3, 9))) for _ in range(2000)]
text = ' '.join(random.choice(words) for _ in range(1700000))[:10_000_000]
open(sys.argv[1], 'w').write(text)" "$work/notes/note"

# until_close PROGRAM ARGS...: milliseconds from the start until the program ended after
# Close was pressed in its window.
until_close() {
    local started id
    started=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 6000); do
        id=$(xdotool search --onlyvisible --pid "$pid" --name '^Notice$' 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && break
        sleep 0.01
    done
    [ -n "$id" ] || fail "no window from $1"
    xdotool key --window "$id" alt+c
    wait "$pid" || true
    echo $((($(date +%s%N) - started) / 1000000))
}
: >"$work/board"
: >"$work/bare"
for i in $(seq "$pairs"); do
    rm -f "$work/notice.cfg"
    if ((i % 2)); then
        until_close "$build/notice/notice" "$work/notes/" "$work/notice.cfg" >>"$work/board"
        until_close "$build/bench/bare_notice" "$work/notes/note" >>"$work/bare"
    else
        until_close "$build/bench/bare_notice" "$work/notes/note" >>"$work/bare"
        until_close "$build/notice/notice" "$work/notes/" "$work/notice.cfg" >>"$work/board"
    fi
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
board=$(median <"$work/board")
bare=$(median <"$work/bare")
echo "a note of one 10 MB line, from the start until Close answers: board $board ms, bare QPlainTextEdit $bare ms (medians of $pairs pairs); ratio $(python3 -c "print(f'{$board / $bare:.2f}')"), pairs: $(paste "$work/board" "$work/bare" | awk '{printf "%.2f ", $1 / $2}')(target: at most 1.0)"
