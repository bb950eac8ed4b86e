#!/usr/bin/env bash
# Where the windows of both programs land when first shown, under the window manager that
# E2E_WM names (or none): centred on the screen, though another window is already there and
# though another board's window is already centred.
# Usage: placement.sh NOTICE QUILLET
source "$(dirname "$0")/lib.sh"
notice=$1
quillet=$2
export LC_ALL=C.UTF-8
start_x

# shown TITLE: the window's id once it is on screen; under a window manager, once it has been
# placed and given the focus, so that the manager has had its say about the place.
shown() {
    if [ "${E2E_WM:-openbox}" = none ]; then wait_shown "$1"; else wait_window "$1"; fi
}

# A window in the middle of the screen, where a window manager's own placement would keep a
# new window away from.
xmessage -geometry 300x200+362+284 -title Other "Another window" &
pids+=($!)
wait_shown Other >/dev/null

mkdir "$work/notes"
printf 'A note\r\n' >"$work/notes/note"
start board "$notice" "$work/notes/" "$work/board.cfg"
board=$(shown Notice)
centred "$board" "the notice window"
# The place is the program's own request, carried by the size hints.
xprop -id "$board" WM_NORMAL_HINTS | grep -Eq '(user|program) specified location' ||
    fail "the notice window's size hints carry no position: $(xprop -id "$board" WM_NORMAL_HINTS)"

start usage "$notice"
centred "$(shown "Notice: Usage")" "the usage window"

start editor "$quillet"
centred "$(shown Quillet)" "the editor window"

# A second board while the first one's window is still up lands on the same place.
start second "$notice" "$work/notes/" "$work/second.cfg"
wait_count Notice 2
for win in $(xdotool search --onlyvisible --name '^Notice$'); do
    centred "$win" "a notice window"
done
running board || fail "the first board ended"
echo "placement under ${E2E_WM:-openbox}: passed"
