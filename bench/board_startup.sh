#!/usr/bin/env bash
# The board's start-up when every one of 50 notes is suppressed, timed as whole processes
# against the floor of Qt's start-up plus one raw read of the same configuration file
# (bench/startup_floor), in turns in one run:
# - a configuration file of 1,000,000 lines whose last 50 lines are the notes' stamps, as
#   appending leaves them;
# - the 50 stamps alone.
# For the record, also the worst case for a scan from the end: the 50 stamps first, then the
# 999,950 other lines, so that the whole file is read; beside the same floor and beside the
# raw read alone, without Qt.
# Usage: bench/board_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build directory}
runs=${2:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen LC_ALL=C

source "$(dirname "$0")/suppressed.sh"
make_notes "$work/notes" >"$work/stamps.cfg"
other_stamps $((1000000 - 50)) >"$work/other.cfg"
cat "$work/other.cfg" "$work/stamps.cfg" >"$work/last.cfg"
cat "$work/stamps.cfg" "$work/other.cfg" >"$work/first.cfg"
rm "$work/other.cfg"

for cfg in last stamps first; do
    "$build/board/notice" "$work/notes/" "$work/$cfg.cfg" ||
        { echo "the board did not end with status 0 over $cfg.cfg"; exit 1; }
done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
# Microseconds from the fork to the end of the process, read from bash's own clock, so that no
# helper process is timed with it.
time_us() {
    local start end
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    end=${EPOCHREALTIME/./}
    echo $((end - start))
}
cases=(board-last floor-last board-stamps floor-stamps board-first rawread-first)
for c in "${cases[@]}"; do : >"$work/$c.times"; done
for _ in $(seq "$runs"); do
    time_us "$build/board/notice" "$work/notes/" "$work/last.cfg" >>"$work/board-last.times"
    time_us "$build/bench/startup_floor" "$work/last.cfg" >>"$work/floor-last.times"
    time_us "$build/board/notice" "$work/notes/" "$work/stamps.cfg" >>"$work/board-stamps.times"
    time_us "$build/bench/startup_floor" "$work/stamps.cfg" >>"$work/floor-stamps.times"
    time_us "$build/board/notice" "$work/notes/" "$work/first.cfg" >>"$work/board-first.times"
    time_us "$build/bench/startup_floor" "$work/first.cfg" --without-qt >>"$work/rawread-first.times"
done
declare -A ms
for c in "${cases[@]}"; do
    ms[$c]=$(median <"$work/$c.times" | awk '{printf "%.2f", $1 / 1000}')
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

printf 'medians of %d runs each, taken in turns; every note suppressed in each case\n' "$runs"
printf '1,000,000 lines (%s bytes), stamps last:\n' "$(stat -c %s "$work/last.cfg")"
printf '  board %8s ms   floor (Qt start-up + raw read) %8s ms   ratio %s (target: at most 1.0)\n' \
    "${ms[board-last]}" "${ms[floor-last]}" "$(ratio "${ms[board-last]}" "${ms[floor-last]}")"
printf '50 lines, the stamps alone:\n'
printf '  board %8s ms   floor (Qt start-up + raw read) %8s ms   ratio %s (target: at most 1.0)\n' \
    "${ms[board-stamps]}" "${ms[floor-stamps]}" "$(ratio "${ms[board-stamps]}" "${ms[floor-stamps]}")"
printf '1,000,000 lines, stamps first (the whole file scanned), for the record:\n'
printf '  board %8s ms   floor (Qt start-up + raw read) %8s ms   ratio %s\n' \
    "${ms[board-first]}" "${ms[floor-last]}" "$(ratio "${ms[board-first]}" "${ms[floor-last]}")"
printf '                     raw read alone, without Qt      %8s ms   ratio %s\n' \
    "${ms[rawread-first]}" "$(ratio "${ms[board-first]}" "${ms[rawread-first]}")"
