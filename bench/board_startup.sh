#!/usr/bin/env bash
# The board's start-up when every note is suppressed: 50 notes against a configuration file of
# 1,000,000 lines whose last 50 lines suppress them, so the whole file is read. The whole
# process is timed against the floor of Qt's start-up plus one raw read of the same file.
# Usage: bench/board_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build directory}
runs=${2:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen LC_ALL=C

mkdir "$work/notes"
for i in $(seq -w 1 50); do
    printf 'Note %s\r\n' "$i" >"$work/notes/note$i"
    touch -d "@$((1767261600 + 10#$i * 60))" "$work/notes/note$i"
done
python3 - "$work/board.cfg" <<'PY'
import random, sys
random.seed(7)
with open(sys.argv[1], "wb") as f:
    for _ in range(1_000_000 - 50):
        f.write(b"%02d/%02d/%02d %02d:%02d:%02d\r\n" % (random.randint(1, 12), random.randint(1, 28),
                random.randint(0, 25), random.randint(0, 23), random.randint(0, 59), random.randint(0, 59)))
PY
for note in "$work"/notes/*; do date -r "$note" +'%x %X' | tr -d '\n'; printf '\r\n'; done >>"$work/board.cfg"

"$build/board/notice" "$work/notes/" "$work/board.cfg" || { echo "the board did not end with status 0"; exit 1; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
time_ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
: >"$work/board.times"
: >"$work/floor.times"
for _ in $(seq "$runs"); do
    time_ms "$build/board/notice" "$work/notes/" "$work/board.cfg" >>"$work/board.times"
    time_ms "$build/bench/startup_floor" "$work/board.cfg" >>"$work/floor.times"
done
board=$(median <"$work/board.times")
floor=$(median <"$work/floor.times")
printf 'configuration file: %s lines, %s bytes\n' "$(wc -l <"$work/board.cfg")" "$(stat -c %s "$work/board.cfg")"
printf 'board start-up, all 50 notes suppressed: %6.1f ms (median of %d)\n' "$(echo "$board / 1000" | bc -l)" "$runs"
printf 'floor, Qt start-up + raw read:           %6.1f ms (median of %d)\n' "$(echo "$floor / 1000" | bc -l)" "$runs"
printf 'ratio: %.2f (target: at most 1.5)\n' "$(echo "$board / $floor" | bc -l)"
