#!/usr/bin/env bash
# The built editor under a real X server: typing and saving through the real save dialog,
# opening through the real open dialog, and the question before changed text is discarded.
source "$(dirname "$0")/lib.sh"
quillet=$1
export LC_ALL=C.UTF-8
start_x

# wait_question WINDOW: waits until the question, a second window titled Quillet, has the focus.
wait_question() {
    local active
    for _ in $(seq 200); do
        active=$(xdotool getactivewindow 2>/dev/null || true)
        [ -n "$active" ] && [ "$active" != "$1" ] &&
            [ "$(xdotool getwindowname "$active" 2>/dev/null)" = "Quillet" ] && return 0
        sleep 0.05
    done
    fail "the question did not appear"
}

save_as() {
    key "$1" alt+f s
    wait_window "Save As" >/dev/null
    type_text "$2"
    xdotool key Return
    wait_file "$2"
}

# Typed text with Enter in it is saved with CR LF line ends and one CR LF added.
start q1 "$quillet"
win=$(wait_window "Quillet")
type_text "first line"
xdotool key Return
type_text "second"
save_as "$win" "$work/typed"
[ "$(bytes "$work/typed")" = "$(hex 'first line\r\nsecond\r\n')" ] ||
    fail "the typed text was saved as $(bytes "$work/typed")"

# A fixture opened and saved under another name: every line end becomes CR LF, one CR LF
# is added, and every other byte stays as it was.
printf 'one\rtwo\r\nlone\nLF \xa0\xe9\x80\t\x01end' >"$work/fixture.txt"
wait_window "Quillet" >/dev/null
key "$win" alt+f o
wait_window "Open" >/dev/null
type_text "$work/fixture.txt"
xdotool key Return
wait_count "Open" 0
save_as "$win" "$work/copy"
[ "$(bytes "$work/copy")" = "$(hex 'one\r\ntwo\r\nlone\nLF \xa0\xe9\x80\t\x01end\r\n\r\n')" ] ||
    fail "the opened note was saved as $(bytes "$work/copy")"

# Changed text: Quit asks; Escape keeps the window; No ends the program.
wait_window "Quillet" >/dev/null
type_text "x"
key "$win" alt+f q
wait_question "$win"
xdotool key Escape
wait_count "Quillet" 1
running q1 || fail "Escape at the question ended the editor"
key "$win" alt+f q
wait_question "$win"
xdotool key n
[ "$(wait_exit q1)" = 0 ] || fail "the editor did not end after No"

# The close box asks the same question.
start q2 "$quillet"
win=$(wait_window "Quillet")
type_text "y"
key "$win" alt+F4
wait_question "$win"
xdotool key Escape
wait_count "Quillet" 1
running q2 || fail "Escape after the close box ended the editor"
key "$win" alt+F4
wait_question "$win"
xdotool key n
[ "$(wait_exit q2)" = 0 ] || fail "the editor did not end after the close box and No"
echo "editor end-to-end: passed"
