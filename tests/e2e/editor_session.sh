#!/usr/bin/env bash
# The built editor as a client of a session manager (the test's own, speaking the X session
# protocol through libSM): before the session ends the manager lets the editor ask, and the
# editor asks the question as Quit does. Cancel keeps the session and the text, No lets it end,
# Yes saves first; without leave to ask, the text is kept in a recovery file when the session
# ends the editor.
# Usage: editor_session.sh QUILLET SESSION_MANAGER
source "$(dirname "$0")/lib.sh"
quillet=$1
session_manager=$2
export LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_x

# session NAME: a session manager of its own, with orders through $work/NAME.orders (open on
# descriptor 4) and what it saw in $work/NAME.sm; SESSION_MANAGER is its address.
session() {
    mkfifo "$work/$1.orders"
    "$session_manager" <"$work/$1.orders" >"$work/$1.sm" 2>&1 &
    pids+=($!)
    exec 4>"$work/$1.orders"
    for _ in $(seq 100); do
        grep -q '^SESSION_MANAGER=' "$work/$1.sm" && break
        sleep 0.05
    done
    SESSION_MANAGER=$(sed -n 's/^SESSION_MANAGER=//p' "$work/$1.sm")
    [ -n "$SESSION_MANAGER" ] || fail "the session manager did not start: $(cat "$work/$1.sm")"
    export SESSION_MANAGER
}

# saw NAME WORD: waits until the session manager of NAME has seen WORD.
saw() {
    for _ in $(seq 200); do
        grep -qx "$2" "$work/$1.sm" && return 0
        sleep 0.05
    done
    fail "$1: the session manager never saw '$2': $(tr '\n' ' ' <"$work/$1.sm")"
}

# What the session manager saw, on one line.
seen() { grep -v '^SESSION_MANAGER=' "$work/$1.sm" | tr '\n' ' '; }

# Cancel, then No: the first save request is refused and the session goes on with the text;
# the second lets the session end, and the text goes with it.
session s1
start q1 "$quillet"
win=$(wait_window "Quillet")
saw s1 registered
type_text "draft"
echo save >&4
saw s1 interact-request
wait_question "$win"
key "$win" c
saw s1 shutdown-cancelled
[ "$(seen s1)" = "registered interact-request interact-done-cancel save-failed shutdown-cancelled " ] ||
    fail "Cancel: the session manager saw $(seen s1)"
wait_count "Quillet" 1
running q1 || fail "the editor ended after Cancel"
[ "$(read_text "$win" 50 30)" = "draft" ] || fail "the text did not survive the cancelled end"
echo save >&4

wait_question "$win"
key "$win" n
saw s1 die
[ "$(wait_exit q1)" = 0 ] || fail "the editor did not end with the session"
exec 4>&-
# The second request asked again, and No let the session end.
[ "$(grep -c interact-request "$work/s1.sm")" = 2 ] && grep -qx interact-done "$work/s1.sm" ||
    fail "No: the session manager saw $(seen s1)"
[ ! -e "$XDG_STATE_HOME/quillet" ] || fail "text discarded with No was kept"
[ ! -s "$work/q1.out" ] || fail "the editor said: $(cat "$work/q1.out")"

# Yes: the save dialog, then the session ends with the text saved.
session s2
start q2 "$quillet"
win=$(wait_window "Quillet")
saw s2 registered
type_text "saved"
echo save >&4
wait_question "$win"
key "$win" y
wait_window "Save As" >/dev/null
type_text "$work/saved"
xdotool key Return
saw s2 die
[ "$(wait_exit q2)" = 0 ] || fail "the editor did not end after Yes"
exec 4>&-
[ "$(bytes "$work/saved")" = "$(hex 'saved\r\n')" ] || fail "Yes saved $(bytes "$work/saved")"
[ "$(seen s2)" = "registered interact-request interact-done save-done die closed " ] ||
    fail "Yes: the session manager saw $(seen s2)"

# No leave to ask: no question, and the text is kept when the session ends the editor.
session s3
start q3 "$quillet"
win=$(wait_window "Quillet")
saw s3 registered
type_text "unasked"
echo save-quiet >&4
saw s3 die
[ "$(wait_exit q3)" = 0 ] || fail "the editor did not end with the quiet session"
exec 4>&-
[ "$(seen s3)" = "registered save-done die closed " ] || fail "quiet: the session manager saw $(seen s3)"
file=$(find "$XDG_STATE_HOME/quillet" -type f)
[ "$(cat "$work/q3.out")" = "quillet: the unsaved text is kept in $file" ] ||
    fail "quiet: the editor said $(cat "$work/q3.out")"
[ "$(bytes "$file")" = "$(hex 'unasked\r\n')" ] || fail "quiet: the recovery file holds $(bytes "$file")"
rm "$file"

# Nothing unsaved: no question, and the session ends at once.
session s4
start q4 "$quillet"
win=$(wait_window "Quillet")
saw s4 registered
echo save >&4
saw s4 die
[ "$(wait_exit q4)" = 0 ] || fail "the unchanged editor did not end with the session"
exec 4>&-
[ "$(seen s4)" = "registered save-done die closed " ] || fail "unchanged: the session manager saw $(seen s4)"
[ -z "$(find "$XDG_STATE_HOME/quillet" -type f)" ] && [ ! -s "$work/q4.out" ] ||
    fail "unchanged: something was kept or said"
echo "editor end-to-end, the session's end: passed"
