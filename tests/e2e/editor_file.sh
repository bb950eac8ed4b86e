#!/usr/bin/env bash
# The editor started on a file, as a file manager's Open With or a shell starts it: the file
# opens as Open opens it, whatever its name's encoding; a file that does not exist gives an
# empty note that Save proposes to write there; a FIFO or a file the user may not read is
# reported in a box and leaves an empty, usable window. A bad command line is one line and
# status 2; --help and --version answer without a display.
# Usage: editor_file.sh QUILLET
source "$(dirname "$0")/lib.sh"
quillet=$(realpath "$1")
export LC_ALL=C.UTF-8

# The command line, before any display is needed.
status=0
out=$(env -u DISPLAY "$quillet" --help 2>&1) || status=$?
[ $status = 0 ] && [[ "$out" == "usage: quillet [--] [FILE]"* ]] || fail "--help: status $status, '$out'"
out=$(env -u DISPLAY "$quillet" --version 2>&1) || status=$?
[ $status = 0 ] && [[ "$(head -n 1 <<<"$out")" =~ ^quillet\ [0-9.]+$ ]] && [[ "$out" == *QScintilla*GPL-3*"not chosen yet."* ]] ||
    fail "--version: status $status, '$out'"
for refused in "-x" "one two" "--what"; do
    status=0
    # shellcheck disable=SC2086 # the words are the arguments
    out=$(env -u DISPLAY "$quillet" $refused 2>&1) || status=$?
    [ $status = 2 ] && [ "$(wc -l <<<"$out")" = 1 ] && [[ "$out" == *"usage: quillet [--] [FILE]" ]] ||
        fail "quillet $refused: status $status, '$out'"
done

start_x
note_text() { read_text "$1" 50 30 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' '; }
# quit NAME WINDOW: quits an unchanged editor, which ends with 0 at once.
quit() {
    menu "$2" q
    [ "$(wait_exit "$1")" = 0 ] || fail "$1: the editor did not end with 0 on Quit"
}
# usable NAME WINDOW: the window takes typed text and saves it.
usable() {
    xdotool mousemove --window "$2" 50 30 click 1
    type_text "ok"
    save_to "$2" "$work/$1-saved.txt"
    [ "$(bytes "$work/$1-saved.txt")" = "$(hex 'ok\r\n')" ] || fail "$1: the window's text was saved as $(bytes "$work/$1-saved.txt")"
}
save_to() {
    menu "$1" s
    wait_window "Save As" >/dev/null
    type_text "$2"
    xdotool key Return
    wait_file "$2"
}

# A name that is not UTF-8: the file itself.
name="$work/caf"$'\xe9'".txt"
printf 'caf\xe9\r\n' >"$name"
start latin1 "$quillet" "$name"
win=$(wait_window Quillet)
for _ in $(seq 100); do [ "$(note_text "$win")" = "$(hex 'caf\xc3\xa9\r\n')" ] && break; sleep 0.1; done
[ "$(note_text "$win")" = "$(hex 'caf\xc3\xa9\r\n')" ] || fail "the file of a name that is not UTF-8 shows $(note_text "$win")"
quit latin1 "$win"

# A note named like an option, after "--", that does not exist yet: an empty note, no box, and
# Save proposes its name, which Return confirms.
cd "$work"
start missing "$quillet" -- -new.txt
win=$(wait_window Quillet)
sleep 0.5
[ "$(count_windows Quillet)" = 1 ] || fail "a file that does not exist was reported"
xdotool mousemove --window "$win" 50 30 click 1
type_text "fresh"
menu "$win" s
wait_window "Save As" >/dev/null
xdotool key Return
wait_file "$work/-new.txt"
[ "$(bytes "$work/-new.txt")" = "$(hex 'fresh\r\n')" ] || fail "the proposed name got $(bytes "$work/-new.txt")"
quit missing "$win"

# A FIFO, and a file that the user may not read: a box, then an empty window that works.
mkfifo "$work/fifo"
printf 'secret\r\n' >"$work/secret.txt"
chmod 000 "$work/secret.txt"
as_user=()
if [ "$(id -u)" = 0 ]; then
    # Root reads any file: the user who may not is another one, who may reach the folder.
    chmod 777 "$work"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work")
fi
for case in fifo secret.txt; do
    start "$case" "${as_user[@]}" "$quillet" "$work/$case"
    # The window, and over it the box of the failure once it has the focus (a box is transient
    # for its window).
    wait_count Quillet 2
    for _ in $(seq 200); do
        xprop -id "$(xdotool getactivewindow 2>/dev/null || echo 0)" WM_TRANSIENT_FOR 2>/dev/null |
            grep -q 'window id' && break
        sleep 0.05
    done
    xdotool key Return
    wait_count Quillet 1
    win=$(wait_window Quillet)
    # Empty: what is typed is all that is saved.
    usable "$case" "$win"
    quit "$case" "$win"
done
echo "editor started on a file: passed"
