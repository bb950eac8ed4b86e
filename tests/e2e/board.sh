#!/usr/bin/env bash
# The built board under a real X server: usage, no notes, a run over three notes with a
# suppressed one, and the runs after it.
source "$(dirname "$0")/lib.sh"
notice=$1
export LC_ALL=C.UTF-8
start_x

# Usage: only the usage window; closing it ends the program with status 2.
start usage "$notice" only-one-word
usage=$(wait_window "Notice: Usage")
no_window "Notice" || fail "the notice window is shown with the usage window"
# A loaded machine can make the window manager miss the first press: press again, up to three
# times, while the window is still there.
for _ in 1 2 3; do
    key "$usage" alt+F4
    for _ in $(seq 40); do running usage && sleep 0.05; done
    running usage || break
done
[ "$(wait_exit usage)" = 2 ] || fail "closing the usage window did not end with status 2"

# No notes: an empty or missing directory ends at once, shows nothing, writes nothing.
mkdir "$work/empty"
for src in "$work/empty/" "$work/missing/" "$work/empty"; do
    start none "$notice" "$src" "$work/none.cfg"
    [ "$(wait_exit none 5)" = 0 ] || fail "no notes in $src did not end with status 0"
    [ ! -e "$work/none.cfg" ] || fail "a run without notes created the configuration file"
done

# Three notes, shown in byte order of their names; b holds a "#SHOW" line.
notes="$work/notes"
mkdir "$notes"
printf 'First note\r\nline two\r\n' >"$notes/a"
printf 'Second\r\n#SHOW\r\nalways shown\r\n' >"$notes/b"
printf 'Third, \xe9t\xe9\r\n' >"$notes/c"
touch -d '2026-01-01 10:00:00' "$notes/a"
touch -d '2026-01-02 10:00:00' "$notes/b"
touch -d '2026-01-03 10:00:00' "$notes/c"
cfg="$work/board.cfg"
# The text is read as the editor reads a copy: every character as it is, line ends included.

start run1 "$notice" "$notes/" "$cfg"
win=$(wait_window "Notice")
[ "$(read_text "$win" 100 50 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' ')" = "$(hex 'First note\r\nline two\r\n')" ] ||
    fail "the first note's text differs"
key "$win" alt+d alt+c
[ "$(bytes "$cfg")" = "$(hex "$(date -r "$notes/a" +'%x %X')\r\n")" ] ||
    fail "the configuration file does not hold the first note's stamp: $(bytes "$cfg")"
[ "$(read_text "$win" 100 50 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' ')" = "$(hex 'Second\r\nalways shown\r\n')" ] ||
    fail "the second note's text differs"
key "$win" alt+d alt+c
[ "$(bytes "$cfg")" = "$(hex "$(date -r "$notes/a" +'%x %X')\r\n")" ] ||
    fail "the \"#SHOW\" note was recorded"
[ "$(read_text "$win" 100 50 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' ')" = "$(hex 'Third, \xc3\xa9t\xc3\xa9\r\n')" ] ||
    fail "the third note's text differs"
running run1 || fail "the board ended before its last note was closed"
key "$win" alt+c
[ "$(wait_exit run1)" = 0 ] || fail "the board did not end with status 0 after the last note"

# The next run skips the suppressed note.
start run2 "$notice" "$notes/" "$cfg"
win=$(wait_window "Notice")
[ "$(read_text "$win" 100 50 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' ')" = "$(hex 'Second\r\nalways shown\r\n')" ] ||
    fail "the suppressed note was shown again"
key "$win" alt+c alt+c
[ "$(wait_exit run2)" = 0 ] || fail "the second run did not end after its last note"

# Saved again, the note has a new stamp and shows again.
touch -d '2026-02-01 10:00:00' "$notes/a"
start run3 "$notice" "$notes/" "$cfg"
win=$(wait_window "Notice")
[ "$(read_text "$win" 100 50 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' ')" = "$(hex 'First note\r\nline two\r\n')" ] ||
    fail "the note saved again did not show again"
# The window manager is asked not to let the window be moved, resized or maximised; xfwm4
# honours the request not to offer minimising as well, openbox does not.
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
case "$actions" in
*_NET_WM_ACTION_MOVE* | *_NET_WM_ACTION_RESIZE* | *_NET_WM_ACTION_MAXIMIZE*)
    fail "the notice window can be moved, resized or maximised: $actions" ;;
esac
if [ "${E2E_WM:-openbox}" = xfwm4 ] && [[ $actions == *_NET_WM_ACTION_MINIMIZE* ]]; then
    fail "xfwm4 lets the notice window be minimised: $actions"
fi
key "$win" alt+c alt+c alt+c
[ "$(wait_exit run3)" = 0 ] || fail "the third run did not end after its last note"
# A failure: the stamp cannot be appended. The board says why in a box titled "Notice" and
# on standard error, then ends with status 1.
start fails "$notice" "$notes/" "$work/missing/board.cfg"
win=$(wait_window "Notice")
key "$win" alt+d alt+c
wait_count "Notice" 2
xdotool key Return
[ "$(wait_exit fails)" = 1 ] || fail "a failed append did not end with status 1"
grep -q "^$work/missing/board.cfg: No such file or directory\$" "$work/fails.out" ||
    fail "standard error does not name the file and the reason: $(cat "$work/fails.out")"
echo "board end-to-end: passed"
