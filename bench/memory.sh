#!/usr/bin/env bash
# Peak memory of the board and the editor holding a note of 1, 16 and 128 MiB, of ordinary
# lines (100 bytes each with CR LF) and of CRs alone, printed as bytes of memory per byte of
# note beside the same program holding a one-line note.
# - The board: the built program under Xvfb (no window manager), its resident high-water mark
#   read once its window (the note, or the box that refuses it) is mapped.
# - The editor: bench_editor --peak editor, the editor's window opening the note offscreen
#   in a process of its own.
# Usage: bench/memory.sh BUILD_DIR
source "$(dirname "$0")/../tests/e2e/lib.sh"
build=${1:?build directory}
notice=$build/notice/notice
export LC_ALL=C.UTF-8 E2E_WM=none
start_x

# note FILE SIZE lines|crs
note() {
    python3 -c "
import sys
size = int(sys.argv[2])
unit = b'All work and no play makes a dull notice board. ' * 2 + b'\r\n' if sys.argv[3] == 'lines' else b'\r'
with open(sys.argv[1], 'wb') as f:
    f.write((unit * (size // len(unit) + 1))[:size])" "$@"
}

# board_peak DIR: "KIB SECONDS shown|refused" for the board over the note folder DIR.
board_peak() {
    local begin pid id=""
    begin=$(date +%s.%N)
    # The shell would report the kill below on its standard error.
    start board "$notice" "$1/" "$work/none.cfg" 2>/dev/null
    for _ in $(seq 1200); do
        id=$(xdotool search --onlyvisible --name '^Notice$' 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && break
        running board || break
        sleep 0.05
    done
    [ -n "$id" ] || fail "the board showed no window: $(cat "$work/board.out")"
    pid=$(pgrep -n -f "^$notice ")
    local kib seconds
    kib=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    seconds=$(echo "$(date +%s.%N) - $begin" | bc)
    kill "$pid"
    wait_exit board 20 >/dev/null
    if grep -q "File too large" "$work/board.out"; then
        echo "$kib $seconds refused"
    else
        echo "$kib $seconds shown"
    fi
}

# editor_peak FILE: "KIB SECONDS shown|refused" for the editor opening FILE.
editor_peak() {
    local begin out
    begin=$(date +%s.%N)
    out=$(QT_QPA_PLATFORM=offscreen "$build/bench/bench_editor" --peak editor "$1" 2>/dev/null)
    echo "${out% *} $(echo "$(date +%s.%N) - $begin" | bc) ${out#* }"
}

mkdir "$work/empty"
note "$work/empty/note" 3 lines
read -r board_empty _ _ < <(board_peak "$work/empty")
read -r editor_empty _ _ < <(editor_peak "$work/empty/note")
printf "empty window: board %d MiB, editor %d MiB\n" $((board_empty / 1024)) $((editor_empty / 1024))
printf "%-7s %-6s %8s %-8s %10s %9s %14s\n" program note size status "peak MiB" seconds "bytes per byte"
for kind in lines crs; do
    for mib in 1 16 128; do
        dir=$work/$kind$mib
        mkdir "$dir"
        note "$dir/note" $((mib << 20)) "$kind"
        for program in board editor; do
            if [ "$program" = board ]; then
                read -r kib seconds status < <(board_peak "$dir")
                base=$board_empty
            else
                read -r kib seconds status < <(editor_peak "$dir/note")
                base=$editor_empty
            fi
            printf "%-7s %-6s %5d MiB %-8s %10d %9.2f %14.2f\n" "$program" "$kind" "$mib" \
                "$status" $((kib / 1024)) "$seconds" \
                "$(echo "($kib - $base) * 1024 / ($mib * 1048576)" | bc -l)"
        done
        rm -rf "$dir"
    done
done
