#!/usr/bin/env bash
# Notes too large to hold, for both programs: a 1 TiB sparse note, and a note that does not fit
# in the memory the program may use (an address-space limit). Each is a reported failure,
# never an abort: the board shows its box, says so on standard error and ends with status 1;
# the editor shows its box and keeps its window, its text and its change flag. The same note
# under a limit with room for it shows, and so do a 10 MB note and a note of 16 MiB of line
# ends alone. Peak memory is printed for each.
# Usage: largenotes.sh NOTICE QUILLET
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/copyboard.sh"
notice=$1
quillet=$2
export LC_ALL=C.UTF-8
start_x

# peak NAME PROGRAM: the peak resident memory of the running program, in MiB.
peak() {
    local pid
    pid=$(pgrep -n -f "^$2 ") || pid=$(pgrep -n -f "^$2\$") || { echo "?"; return; }
    awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$pid/status"
}

note_lines() {
    python3 -c "
import sys
line = b'All work and no play makes a dull notice board. ' * 2 + b'\r\n'
with open(sys.argv[1], 'wb') as f:
    f.write(line * (int(sys.argv[2]) // len(line)))" "$1" "$2"
}

# board_fails NAME REASON [LIMIT [AS...]]: the board over $work/NAME/note ends with its box,
# REASON on standard error and status 1, run under an address-space limit of LIMIT bytes when
# it is not empty, and through the command AS when given.
board_fails() {
    local name=$1 reason=$2 limit=${3:-}
    shift $(($# < 3 ? $# : 3))
    local run=(timeout 60 "$@" "$notice" "$work/$name/" "$work/$name.cfg")
    [ -n "$limit" ] && run=(prlimit --as="$limit" "${run[@]}")
    start "$name" "${run[@]}"
    wait_count "Notice" 1
    last_peak=$(peak "$name" "$notice")
    echo "board, $name: the failure box shows at a peak of $last_peak MiB"
    xdotool key Return
    [ "$(wait_exit "$name" 20)" = 1 ] || fail "board, $name: status $(cat "$work/$name.status"), not 1"
    grep -qF "$work/$name/note: $reason" "$work/$name.out" ||
        fail "board, $name: standard error says $(cat "$work/$name.out")"
}

mkdir "$work/terabyte" "$work/tenmb" "$work/nomemory" "$work/lineends"
truncate -s 1T "$work/terabyte/note"
board_fails terabyte "File too large (the limit is 128 MiB)"
# The same for a user without privileges, from a copy of the board that such a user can reach.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    notice_as_root=$notice
    notice=$(copy_board "$notice" "$work")
    board_fails terabyte "File too large (the limit is 128 MiB)" "" \
        setpriv --reuid=65534 --regid=65534 --clear-groups
    notice=$notice_as_root
fi

note_lines "$work/tenmb/note" 10000000
start tenmb timeout 60 "$notice" "$work/tenmb/" "$work/tenmb.cfg"
win=$(wait_window "Notice")
echo "board, a 10 MB note: shown at a peak of $(peak tenmb "$notice") MiB"
key "$win" alt+c
[ "$(wait_exit tenmb)" = 0 ] || fail "board, a 10 MB note: the board did not end with status 0"

# board_shows NAME [LIMIT]: the board over $work/NAME/note shows it, under an address-space
# limit of LIMIT bytes when given, and ends with status 0 at Close.
board_shows() {
    local name=$1 limit=${2:-}
    local run=(timeout 60 "$notice" "$work/$name/" "$work/$name.cfg")
    [ -n "$limit" ] && run=(prlimit --as="$limit" "${run[@]}")
    start "$name" "${run[@]}"
    local win
    win=$(wait_window "Notice")
    [ "$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')" = "296x150" ] || fail "board, $name: no note window: $(cat "$work/$name.out")"
    last_peak=$(peak "$name" "$notice")
    echo "board, $name: shown at a peak of $last_peak MiB"
    key "$win" alt+c
    [ "$(wait_exit "$name" 20)" = 0 ] || fail "board, $name: status $(cat "$work/$name.status"), not 0"
}

# 120 MB, under the board's limit, with room for the program but not for the note's text: the
# board asks what it can get before it builds anything. With room for it, it shows.
note_lines "$work/nomemory/note" 120000000
room_reason="File too large to show (the note's 114 MiB need about "
board_fails nomemory "$room_reason" $((700 << 20))
board_shows nomemory $((1600 << 20))

# The same note in a memory control group of 300 MiB, of version 1 (memory.limit_in_bytes) and
# of version 2 (memory.max), where the machine has them and the test may make one: refused with
# the reason, never killed by the kernel. Each group is removed at the end of its row.
in_group() { echo $$ >"$1/cgroup.procs" && shift && exec "$@"; }
export -f in_group
cgroup_rows=0
if [ "$(id -u)" = 0 ]; then
    # mountinfo: the mount point is field 5, the type and super options follow the "-".
    mounts() { awk -v type="$1" '{ for (i = 7; i < NF && $i != "-"; i++) {}
        if ($(i + 1) == type && (type == "cgroup2" || ("," $(i + 3) ",") ~ /,memory,/)) { print $5; exit } }' /proc/self/mountinfo; }
    v1=$(mounts cgroup)
    v2=$(mounts cgroup2)
    for version in 1 2; do
        if [ $version = 1 ]; then base=$v1 limit_file=memory.limit_in_bytes; else base=$v2 limit_file=memory.max; fi
        [ -n "$base" ] && [ -w "$base" ] || continue
        group="$base/notice-test-$$"
        mkdir "$group" 2>/dev/null || continue
        if echo $((300 << 20)) >"$group/$limit_file" 2>/dev/null; then
            board_fails nomemory "$room_reason" "" bash -c 'in_group "$@"' _ "$group"
            echo "board, the 120 MB note in a control group v$version of 300 MiB: refused at a peak of $last_peak MiB"
            cgroup_rows=$((cgroup_rows + 1))
        fi
        rmdir "$group" 2>/dev/null || true
    done
fi
[ $cgroup_rows -gt 0 ] || echo "skipped the control groups: none can be made here"

# 16 MiB of line ends alone: the box's cost follows bytes, not lines.
head -c $((16 << 20)) /dev/zero | tr '\0' '\r' >"$work/lineends/note"
board_shows lineends

# The editor: text typed first, then the note opened through the real dialog.
# open_fails NAME NOTE REASON [LIMIT]
open_fails() {
    local name=$1 note=$2 reason=$3 limit=${4:-}
    local run=(timeout 60 "$quillet")
    [ -n "$limit" ] && run=(prlimit --as="$limit" "${run[@]}")
    start "$name" "${run[@]}"
    local win
    win=$(wait_window "Quillet")
    type_text "kept"
    # The text is changed: the question comes first, and No goes on to the dialog.
    key "$win" alt+f o
    wait_count "Quillet" 2
    key "$win" alt+n
    wait_window "Open" >/dev/null
    type_text "$note"
    xdotool key Return
    wait_count "Open" 0
    wait_count "Quillet" 2
    last_peak=$(peak "$name" "$quillet")
    echo "editor, $name: the failure box shows at a peak of $last_peak MiB"
    xdotool key Return
    wait_count "Quillet" 1
    running "$name" || fail "editor, $name: the editor ended"
    [ "$(read_text "$win" 100 100)" = "kept" ] || fail "editor, $name: the text was not kept"
    # The text is still changed: quitting asks first, and No ends the editor.
    key "$win" alt+f q
    wait_count "Quillet" 2
    xdotool key alt+n
    [ "$(wait_exit "$name")" = 0 ] || fail "editor, $name: the editor did not end with status 0"
    grep -qF "$note: $reason" "$work/$name.out" ||
        fail "editor, $name: standard error says $(cat "$work/$name.out")"
}
open_fails editor-terabyte "$work/terabyte/note" "File too large to hold in memory"
# Started on the note under the same limit: the box says why, and the editor stays, empty.
start editor-nomemory timeout 60 prlimit --as=$((700 << 20)) "$quillet" "$work/nomemory/note"
wait_count "Quillet" 2
echo "editor, started on the 120 MB note without room: the failure box shows at a peak of $(peak editor-nomemory "$quillet") MiB"
xdotool key Return
wait_count "Quillet" 1
running editor-nomemory || fail "editor, no room: the editor ended"
grep -qF "$work/nomemory/note: $room_reason" "$work/editor-nomemory.out" ||
    fail "editor, no room: standard error says $(cat "$work/editor-nomemory.out")"
key "$(wait_window "Quillet")" alt+f q
[ "$(wait_exit editor-nomemory)" = 0 ] || fail "editor, no room: the editor did not end with status 0"
# Under a limit that leaves less room than the note's own size, the note is refused from its
# size before it is read, and the box that says why is drawn: a read that took the last of the
# room left the editor's windows blank, with no room to paint.
start editor-tight timeout 60 prlimit --as=$((300 << 20)) "$quillet" "$work/nomemory/note"
wait_count "Quillet" 2
box=$(wait_other "$(xdotool search --onlyvisible --name '^Quillet$' | head -n 1)" Quillet)
sleep 0.5
brightness=$(import -window "$box" -colorspace gray -format '%[fx:mean]' info:)
awk -v mean="$brightness" 'BEGIN { exit !(mean > 0.5) }' ||
    fail "editor, tight limit: the box is not drawn (its mean brightness is $brightness)"
grep -qF "$work/nomemory/note: File too large to show" "$work/editor-tight.out" ||
    fail "editor, tight limit: standard error says $(cat "$work/editor-tight.out")"
echo "editor, started on the 120 MB note under 300 MiB of address space: the box is drawn"
xdotool key Return
wait_count "Quillet" 1
key "$(wait_window "Quillet")" alt+f q
[ "$(wait_exit editor-tight)" = 0 ] || fail "editor, tight limit: the editor did not end with status 0"
start lineends timeout 60 "$quillet" "$work/lineends/note"
win=$(wait_window "Quillet")
echo "editor, line ends alone: opened at a peak of $(peak lineends "$quillet") MiB"
key "$win" alt+f q
[ "$(wait_exit lineends)" = 0 ] || fail "editor, line ends alone: status $(cat "$work/lineends.status"), not 0"
echo "large notes: passed"
