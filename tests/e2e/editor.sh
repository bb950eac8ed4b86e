#!/usr/bin/env bash
# The built editor under a real X server: typing and saving through the real save dialog,
# opening through the real open dialog, the question before changed text is discarded, and
# close requests refused while the question or a dialog is up.
source "$(dirname "$0")/lib.sh"
quillet=$1
offer_clipboard=$2
export LC_ALL=C.UTF-8
start_x

# title_bar WINDOW DX: prints the screen point of the window's title bar DX pixels from the
# frame's left edge (from its right edge when DX is negative).
title_bar() {
    local x y w
    read -r x y w < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF}
        /Absolute upper-left Y/ {y = $NF} /Width:/ {w = $NF} END {print x, y, w}')
    if [ "$2" -lt 0 ]; then echo $((x + w + $2)) $((y - 11)); else echo $((x + $2)) $((y - 11)); fi
}

# survives NAME WHAT: the editor still runs after WHAT.
survives() {
    sleep 0.7
    running "$1" || fail "$2 ended the editor"
}

save_as() {
    menu "$1" s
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
menu "$win" o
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
menu "$win" q
wait_question "$win"
xdotool key Escape
wait_count "Quillet" 1
running q1 || fail "Escape at the question ended the editor"
menu "$win" q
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
# While the question is up, the window refuses every close request: the window manager's,
# the close box's and the window menu's. Alt+F4 reaches the question, which it answers Cancel.
start q3 "$quillet"
win=$(wait_window "Quillet")
type_text "kept"
menu "$win" q
wait_question "$win"
wmctrl -i -c "$win"
survives q3 "the window manager's close during the question"
read -r x y < <(title_bar "$win" -10)
xdotool mousemove "$x" "$y" click 1
survives q3 "the close box during the question"
read -r x y < <(title_bar "$win" 4)
# C chooses Close once the window menu is up; without the menu it would reach the question,
# whose Cancel it is. xfwm4 opens no menu for a window while its question is up.
shown=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
xdotool mousemove "$x" "$y" click 1
for _ in $(seq 40); do
    [ "$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)" -gt "$shown" ] && break
    sleep 0.05
done
if [ "$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)" -gt "$shown" ]; then
    sleep 0.2
    xdotool key c
else
    echo "${E2E_WM:-openbox} opened no window menu while the question was up"
fi
survives q3 "Close in the window menu during the question"
[ "$(count_windows "Quillet")" = 2 ] || fail "the question went away on a close request"
xdotool key alt+F4
wait_count "Quillet" 1
survives q3 "Alt+F4 on the question"
[ "$(read_text "$win" 50 30)" = "kept" ] || fail "the text did not survive the close requests"

# While the save dialog of Yes is up, the same: cancelling it keeps the window open.
menu "$win" q
wait_question "$win"
xdotool key y
wait_window "Save As" >/dev/null
wmctrl -i -c "$win"
survives q3 "the window manager's close during the save dialog"
[ "$(count_windows "Save As")" = 1 ] || fail "the save dialog went away on a close request"
xdotool key Escape
wait_count "Save As" 0
survives q3 "cancelling the save dialog"
[ "$(read_text "$win" 50 30)" = "kept" ] || fail "the text did not survive the save dialog"

# Only the question's own answer ends the program.
menu "$win" q
wait_question "$win"
xdotool key n
[ "$(wait_exit q3)" = 0 ] || fail "the editor did not end after No"
# Text from other programs: LF, CR LF and CR end lines, so a pasted #SHOW line is a line.
start q4 "$quillet"
win=$(wait_window "Quillet")
printf 'one\ntwo\r\n#SHOW\n' | xclip -selection clipboard -t text/plain -i 2>/dev/null
key "$win" ctrl+v
save_as "$win" "$work/pasted-plain"
[ "$(bytes "$work/pasted-plain")" = "$(hex 'one\r\ntwo\r\n#SHOW\r\n\r\n')" ] ||
    fail "text/plain from xclip was saved as $(bytes "$work/pasted-plain")"

# The same when the other program offers HTML first and plain text beside it.
menu "$win" n
printf '<p>note</p><p>#SHOW</p>' >"$work/offer.html"
printf 'note\n#SHOW' >"$work/offer.txt"
"$offer_clipboard" text/html "$work/offer.html" text/plain "$work/offer.txt" >"$work/offer.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/offer.out" && break; sleep 0.05; done
key "$win" ctrl+v
save_as "$win" "$work/pasted-html"
[ "$(bytes "$work/pasted-html")" = "$(hex 'note\r\n#SHOW\r\n')" ] ||
    fail "HTML with plain text was saved as $(bytes "$work/pasted-html")"

# Copied and pasted inside the editor, a lone LF stays a lone LF.
printf 'a\nb\r\n' >"$work/lonelf.txt"
menu "$win" o
wait_window "Open" >/dev/null
type_text "$work/lonelf.txt"
xdotool key Return
wait_count "Open" 0
xdotool mousemove --window "$win" 50 30 click 1
key "$win" ctrl+a ctrl+c ctrl+End ctrl+v
save_as "$win" "$work/copied"
[ "$(bytes "$work/copied")" = "$(hex 'a\nb\r\na\nb\r\n\r\n')" ] ||
    fail "a copy inside the editor was saved as $(bytes "$work/copied")"

# A pasted U+2028 is a character that a note cannot hold: the save warns first.
menu "$win" n
printf 'x\xe2\x80\xa8y' | xclip -selection clipboard -t UTF8_STRING -i 2>/dev/null
key "$win" ctrl+v
menu "$win" s
wait_window "Save As" >/dev/null
type_text "$work/separator"
xdotool key Return
wait_question "$win"
xdotool key Escape
wait_count "Quillet" 1
[ ! -e "$work/separator" ] || fail "the save did not wait for the warning's answer"
menu "$win" s
wait_window "Save As" >/dev/null
type_text "$work/separator"
xdotool key Return
wait_question "$win"
key "$win" alt+s
wait_file "$work/separator"
[ "$(bytes "$work/separator")" = "$(hex 'x?y\r\n')" ] ||
    fail "the pasted U+2028 was saved as $(bytes "$work/separator")"
menu "$win" q
[ "$(wait_exit q4)" = 0 ] || fail "the editor did not end after the saved paste"

# What other programs read of a copy, and what the editor reads back: plain text has LF line
# ends, the editor's own type every character; plain text from elsewhere has its LFs as line
# ends. Rows: name, note file, plain text, saved from the own type, saved from plain text.
rows=(
    "CR LF|a\r\nb|a\nb\n|a\r\nb\r\n\r\n|a\r\nb\r\n\r\n"
    "lone LF inside a line|a\nb\r\n|a\nb\n|a\nb\r\n\r\n|a\r\nb\r\n\r\n"
    "the last line|x\r\nlast|x\nlast\n|x\r\nlast\r\n\r\n|x\r\nlast\r\n\r\n"
)
start q5 "$quillet"
win=$(wait_window "Quillet")
n=0
for row in "${rows[@]}"; do
    IFS='|' read -r name file plain own fromplain <<<"$row"
    n=$((n + 1))
    printf "$file" >"$work/row$n.txt"
    menu "$win" o
    wait_window "Open" >/dev/null
    type_text "$work/row$n.txt"
    xdotool key Return
    wait_count "Open" 0
    read_text "$win" 50 30 >/dev/null
    for type in text/plain UTF8_STRING; do
        [ "$(xclip -o -selection clipboard -t $type | od -An -tx1 -v | tr -s ' \n' ' ')" = "$(hex "$plain")" ] ||
            fail "$name: another program reads $type as $(xclip -o -selection clipboard -t $type | od -An -c)"
    done
    menu "$win" n
    key "$win" ctrl+v
    save_as "$win" "$work/row$n-own"
    [ "$(bytes "$work/row$n-own")" = "$(hex "$own")" ] ||
        fail "$name: the editor's own copy was saved as $(bytes "$work/row$n-own")"
    # The plain text alone, as another program hands it back.
    xclip -o -selection clipboard -t text/plain >"$work/row$n-plain"
    xclip -selection clipboard -t text/plain -i "$work/row$n-plain" 2>/dev/null
    menu "$win" n
    key "$win" ctrl+v
    save_as "$win" "$work/row$n-fromplain"
    [ "$(bytes "$work/row$n-fromplain")" = "$(hex "$fromplain")" ] ||
        fail "$name: plain text from another program was saved as $(bytes "$work/row$n-fromplain")"
done
menu "$win" q
[ "$(wait_exit q5)" = 0 ] || fail "the editor did not end after the copies"

# A save ends the undo step: undo after it goes back to the saved text first. The failure box
# and the question are answered by their access keys alone.
start q6 "$quillet"
win=$(wait_window "Quillet")
type_text "abc"
save_as "$win" "$work/undo"
wait_window "Quillet" >/dev/null
type_text "de"
key "$win" ctrl+z
[ "$(read_text "$win" 50 30)" = "abc" ] || fail "undo after a save left '$(read_text "$win" 50 30)'"
menu "$win" s
wait_window "Save As" >/dev/null
type_text "$work/missing/note"
xdotool key Return
wait_question "$win"
key "$win" alt+o
wait_count "Quillet" 1
running q6 || fail "the failure box's OK ended the editor"
menu "$win" q
wait_question "$win"
key "$win" alt+c
wait_count "Quillet" 1
running q6 || fail "Cancel ended the editor"
menu "$win" q
wait_question "$win"
key "$win" alt+n
[ "$(wait_exit q6)" = 0 ] || fail "the editor did not end after No"

# Only regular files are saved: Save As a device or a FIFO with a reader is reported as a
# failure, hands over nothing, and leaves the text changed, so that Quit still asks.
start q7 "$quillet"
win=$(wait_window "Quillet")
type_text "private"
mkfifo "$work/fifo"
cat "$work/fifo" >"$work/fifo.out" &
pids+=($!)
reader=$!
for target in /dev/null "$work/fifo"; do
    menu "$win" s
    wait_window "Save As" >/dev/null
    type_text "$target"
    xdotool key Return
    wait_count "Save As" 0
    wait_question "$win" # the message box of the failure
    xdotool key Return
    wait_count "Quillet" 1
done
[ -c /dev/null ] || fail "the save replaced /dev/null"
[ -p "$work/fifo" ] || fail "the save replaced the FIFO"
: >"$work/fifo" # ends the reader
wait "$reader" || true
[ ! -s "$work/fifo.out" ] || fail "the FIFO was handed $(bytes "$work/fifo.out")"
menu "$win" q
wait_question "$win"
xdotool key n
[ "$(wait_exit q7)" = 0 ] || fail "the editor did not end after No"
echo "editor end-to-end: passed"
