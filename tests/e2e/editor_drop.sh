#!/usr/bin/env bash
# The built editor as the target of another program's drag: one local file is opened as Open
# opens it, with the question first when the text has changed; several files or a remote
# address are refused and never inserted as text; text is inserted as a paste inserts it.
# Usage: editor_drop.sh QUILLET OFFER_DRAG
source "$(dirname "$0")/lib.sh"
quillet=$1
offer_drag=$2
export LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_x

# drag WINDOW ARGS...: drags what offer_drag ARGS offers from its window onto the text box
# of WINDOW with the mouse; dropped is "accepted" or "refused", as the source saw it.
drag() {
    local window=$1
    shift
    # The last source stays a while for its target; this drag must start from a new one.
    if [ -n "${drag_pid:-}" ]; then
        kill "$drag_pid" 2>/dev/null || true
        for _ in $(seq 100); do no_window "Drag source" && break; sleep 0.05; done
    fi
    "$offer_drag" "$@" >"$work/drag.out" 2>&1 &
    drag_pid=$!
    pids+=($!)
    local source
    source=$(wait_shown "Drag source")
    for _ in $(seq 100); do grep -q ready "$work/drag.out" && break; sleep 0.05; done
    drag_from "$source" "$window" 100 60
    xdotool mouseup 1
    for _ in $(seq 100); do
        dropped=$(grep -x 'accepted\|refused' "$work/drag.out" || true)
        [ -n "$dropped" ] && return 0
        sleep 0.05
    done
    fail "the drag did not end: $(cat "$work/drag.out")"
}

note_text() { read_text "$1" 50 30 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' '; }

printf 'dropped\rnote' >"$work/first.txt"
printf 'second\r\n' >"$work/second.txt"
start q1 "$quillet"
win=$(wait_window "Quillet")

# One local file: opened, and the text is unchanged after it.
drag "$win" urls "file://$work/first.txt"
[ "$dropped" = accepted ] || fail "the file's drop was refused"
for _ in $(seq 100); do [ "$(note_text "$win")" = "$(hex 'dropped\r\nnote\r\n')" ] && break; sleep 0.1; done
[ "$(note_text "$win")" = "$(hex 'dropped\r\nnote\r\n')" ] || fail "the dropped file shows $(note_text "$win")"

# Several files, a remote address: refused, and nothing inserted.
drag "$win" urls "file://$work/first.txt" "file://$work/second.txt"
[ "$dropped" = refused ] ||
    fail "the drop of two files was taken"
drag "$win" urls "https://example.org/note.txt"
[ "$dropped" = refused ] ||
    fail "the drop of a remote address was taken"
[ "$(note_text "$win")" = "$(hex 'dropped\r\nnote\r\n')" ] || fail "a refused drop changed the text: $(note_text "$win")"

# A name that is not UTF-8, as an old archive or a Windows share gives it: the file itself opens.
printf 'caf\xe9\r\n' >"$work/caf"$'\xe9'".txt"
drag "$win" urls "file://$work/caf%E9.txt"
[ "$dropped" = accepted ] || fail "the drop of a name that is not UTF-8 was refused"
for _ in $(seq 100); do [ "$(note_text "$win")" = "$(hex 'caf\xc3\xa9\r\n')" ] && break; sleep 0.1; done
[ "$(note_text "$win")" = "$(hex 'caf\xc3\xa9\r\n')" ] || fail "the file of a name that is not UTF-8 shows $(note_text "$win")"

# Changed text: the question first; No opens the file.
xdotool mousemove --window "$win" 50 30 click 1
key "$win" ctrl+End
type_text "typed"
drag "$win" urls "file://$work/second.txt"
[ "$dropped" = accepted ] || fail "the second file's drop was refused"
wait_question "$win"
[ "$(count_windows "Quillet")" = 2 ] || fail "no question before the dropped file replaced changed text"
key "$win" n
wait_count "Quillet" 1
for _ in $(seq 100); do [ "$(note_text "$win")" = "$(hex 'second\r\n')" ] && break; sleep 0.1; done
[ "$(note_text "$win")" = "$(hex 'second\r\n')" ] || fail "after No the text is $(note_text "$win")"

# Text: inserted as a paste is, its LF a line end.
xdotool mousemove --window "$win" 50 30 click 1
key "$win" ctrl+a Delete
drag "$win" text $'dragged\ntext'
[ "$dropped" = accepted ] || fail "the drop of text was refused"
[ "$(note_text "$win")" = "$(hex 'dragged\r\ntext')" ] || fail "the dropped text is $(note_text "$win")"
menu_quit() { key "$win" alt+f; sleep 0.3; key "$win" q; }
menu_quit
for _ in $(seq 100); do [ "$(count_windows "Quillet")" = 2 ] && break; sleep 0.05; done
key "$win" n
[ "$(wait_exit q1)" = 0 ] || fail "the editor did not end"
echo "editor end-to-end, drops: passed"
