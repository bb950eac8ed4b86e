#!/usr/bin/env bash
# The programs under a file-size limit (as limits.conf sets one), each write past it failing
# as the kernel makes it fail: the board's stamp one byte too long for the limit is reported,
# the board ends with 1 and the configuration file is as it was; the editor's save of a note
# larger than the limit, written in place (a second hard link) or replaced, is reported in a
# box, the window and its text stay, the note is as it was, no temporary file is left, and
# Quit still asks. Neither program is ended by SIGXFSZ.
source "$(dirname "$0")/lib.sh"
notice=$1
quillet=$2
export LC_ALL=C.UTF-8
start_x

# The board: 1,022 bytes of configuration file and a limit of 1 KiB.
mkdir "$work/notes"
printf 'A note\r\n' >"$work/notes/a"
cfg="$work/board.cfg"
head -c 1020 /dev/zero | tr '\0' x >"$cfg"
printf '\r\n' >>"$cfg"
cp "$cfg" "$work/board.cfg.before"
start board prlimit --fsize=1024 "$notice" "$work/notes/" "$cfg"
win=$(wait_window Notice)
key "$win" alt+d alt+c
wait_other "$win" Notice >/dev/null # the failure box
xdotool key Return
status=$(wait_exit board)
[ "$status" = 1 ] || fail "the board ended with $status, not 1"
grep -q 'File too large' "$work/board.out" || fail "the board did not name the reason: $(cat "$work/board.out")"
cmp -s "$cfg" "$work/board.cfg.before" || fail "the configuration file changed: $(tail -c 40 "$cfg" | od -c)"

# The editor: a note of 300,000 bytes under a limit of 100 KiB, saved over a 1,000-byte note.
old=$(head -c 1000 /dev/zero | tr '\0' o)
for mode in in-place replaced; do
    dir="$work/$mode"
    mkdir "$dir"
    printf '%s' "$old" >"$dir/note.txt"
    [ $mode = in-place ] && ln "$dir/note.txt" "$dir/link.txt"
    head -c 300000 /dev/zero | tr '\0' n >"$dir/large.txt"
    start q-$mode prlimit --fsize=$((100 * 1024)) "$quillet"
    win=$(wait_window Quillet)
    # Open the large note, then save it over the small one.
    menu "$win" o
    wait_window Open >/dev/null
    type_text "$dir/large.txt"
    xdotool key Return
    wait_count Open 0
    # Typed once the window has the focus back from the dialog: the text is then changed.
    for _ in $(seq 200); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && break
        sleep 0.05
    done
    type_text "x"
    # The dialog proposes the opened note: its name is replaced by the other note's.
    menu "$win" s
    save=$(wait_window "Save As")
    key "$save" ctrl+a
    type_text "$dir/note.txt"
    xdotool key Return
    wait_count "Save As" 0
    question=$(wait_other "$win" Quillet) # whether to replace the other note
    xdotool key y
    # The failure box: another window than the question, once the question is gone.
    for _ in $(seq 200); do
        xwininfo -id "$question" 2>/dev/null | grep -q IsViewable || break
        sleep 0.05
    done
    box=""
    for _ in $(seq 400); do
        box=$(xdotool getactivewindow 2>/dev/null || true)
        [ -n "$box" ] && [ "$box" != "$win" ] && [ "$box" != "$question" ] &&
            [ "$(xdotool getwindowname "$box" 2>/dev/null)" = Quillet ] && break
        box=""
        sleep 0.05
    done
    [ -n "$box" ] || fail "$mode: no failure box after the question"
    running q-$mode || fail "$mode: the editor ended during the save (status $(cat "$work/q-$mode.status"))"
    xdotool key Return
    wait_count Quillet 1
    [ "$(cat "$dir/note.txt")" = "$old" ] || fail "$mode: the note changed"
    expected="large.txt note.txt"
    [ $mode = in-place ] && expected="large.txt link.txt note.txt"
    [ "$(ls -A "$dir" | sort | tr '\n' ' ' | sed 's/ $//')" = "$expected" ] ||
        fail "$mode: the folder holds $(ls -A "$dir")"
    # The text is still changed: Quit asks.
    menu "$win" q
    wait_question "$win"
    xdotool key n
    [ "$(wait_exit q-$mode)" = 0 ] || fail "$mode: the editor did not end after No"
done
echo "limits: passed"
