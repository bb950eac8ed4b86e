#!/usr/bin/env bash
# Where the editor saves, under Xvfb with openbox: Save of a note opened by name proposes that
# note, and Return writes it with no question; a name that another existing file has asks
# first, and No goes back to the dialog and leaves that file untouched; Qt takes none of the
# editor's arguments ("-reverse" is a file, the window stays left to right); Ctrl+Y redoes; a
# save larger than the board shows is followed by a box that says so. The board's window
# refuses the window manager's close request and stays on its note.
# Usage: editor_save.sh QUILLET NOTICE
source "$(dirname "$0")/lib.sh"
quillet=$(realpath "$1")
notice=$(realpath "$2")
export LC_ALL=C.UTF-8
start_x
cd "$work"
note_text() { read_text "$1" 50 30 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' '; }
# boxes: how many windows titled Quillet are up (the window and its boxes).
boxes() { count_windows Quillet; }
quit() {
    menu "$2" q
    [ "$(wait_exit "$1")" = 0 ] || fail "$1: the editor did not end with 0 on Quit"
}
# at_end WINDOW TEXT: types TEXT at the end of the window's text.
at_end() {
    xdotool mousemove --window "$1" 50 30 click 1
    key "$1" ctrl+End
    type_text "$2"
}

# Opened by name: Save and Return write the note itself, with no question.
printf 'Meeting at ten.\r\n' >note.txt
printf 'Another writer\x27s note.\r\n' >other.txt
start byname "$quillet" "$work/note.txt"
win=$(wait_window Quillet)
at_end "$win" "Room 4."
menu "$win" s
wait_window "Save As" >/dev/null
xdotool key Return
for _ in $(seq 100); do grep -q 'Room 4' note.txt && break; sleep 0.05; done
[ "$(bytes note.txt)" = "$(hex 'Meeting at ten.\r\nRoom 4.\r\n')" ] || fail "the opened note was saved as $(bytes note.txt)"
sleep 0.5
[ "$(boxes)" = 1 ] || fail "saving the opened note onto itself asked a question"

# Onto another existing file: a question; No goes back to the dialog, which is then cancelled.
at_end "$win" " Bring slides."
menu "$win" s
wait_window "Save As" >/dev/null
key "$win" ctrl+a
type_text "$work/other.txt"
xdotool key Return
wait_count Quillet 2
xdotool key Escape # the question's No
wait_window "Save As" >/dev/null
xdotool key Escape # the dialog, cancelled
sleep 0.5
[ "$(bytes other.txt)" = "$(hex 'Another writer\x27s note.\r\n')" ] || fail "the other note was replaced: $(bytes other.txt)"
[ "$(bytes note.txt)" = "$(hex 'Meeting at ten.\r\nRoom 4.\r\n')" ] || fail "a cancelled save wrote the note"

# Ctrl+Y redoes what Ctrl+Z undid.
key "$win" ctrl+a
type_text "abc"
key "$win" ctrl+z
[ "$(note_text "$win")" != "$(hex 'abc')" ] || fail "Ctrl+Z undid nothing"
xdotool mousemove --window "$win" 50 30 click 1
key "$win" ctrl+y
[ "$(note_text "$win")" = "$(hex 'abc')" ] || fail "Ctrl+Y did not redo: $(note_text "$win")"
menu "$win" q
wait_count Quillet 2
xdotool key n # discard
[ "$(wait_exit byname)" = 0 ] || fail "the editor did not end"

# "-reverse" after "--" is a file of the editor's, not Qt's option: the window is laid out
# left to right, the text box's scroll bar on the right.
printf 'Mirror?\r\n' >./-reverse
start reverse "$quillet" -- -reverse
win=$(wait_window Quillet)
[ "$(note_text "$win")" = "$(hex 'Mirror?\r\n')" ] || fail "the file -reverse is not shown"
eval "$(xwininfo -id "$win" | awk '/Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
pixel() { import -window "$win" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -n 1 | grep -o '#[0-9A-F]\{6\}'; }
left=$(pixel 3 $((h / 2)))
right=$(pixel $((w - 4)) $((h / 2)))
[ "$left" = "#FFFFFF" ] && [ "$right" != "#FFFFFF" ] ||
    fail "the window is not laid out left to right (left edge $left, right edge $right)"
quit reverse "$win"

# A note larger than the board shows: saved, and a box says so.
head -c $((129 << 20)) /dev/zero | tr '\0' 'x' | fold -w 78 | sed 's/$/\r/' >large.txt
start large "$quillet" "$work/large.txt"
win=$(wait_window Quillet)
before=$(stat -c %i large.txt)
menu "$win" s
wait_window "Save As" >/dev/null
xdotool key Return
wait_count Quillet 2
# Saved (a new file renamed over the note), so the box is not a failure's.
[ "$(stat -c %i large.txt)" != "$before" ] || fail "the large note was not saved"
xdotool key Return
wait_count Quillet 1
quit large "$win"

# The board's window and the window manager's close request: it stays on its note.
mkdir notes
printf 'First note.\r\n' >notes/a
printf '#SHOW\r\nSecond note.\r\n' >notes/b
start board "$notice" "$work/notes/" "$work/board.cfg"
win=$(wait_window Notice)
key "$win" alt+F4
wmctrl -c Notice
sleep 1
running board || fail "a close request ended the board"
[ "$(read_text "$win" 100 50 | tr -d '\r')" = "First note." ] || fail "the notice window left its note"
key "$win" alt+c
[ "$(read_text "$win" 100 50 | tr -d '\r')" = "Second note." ] || fail "Close did not show the next note"
key "$win" alt+c
[ "$(wait_exit board)" = 0 ] || fail "the board did not end with status 0"
echo "editor saves: passed"
