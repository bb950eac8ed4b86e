#!/usr/bin/env bash
# Notes for a time and a group, through the real board run as the user who logs on (nobody,
# when the test runs as root) under Xvfb with openbox: notes due by time and by group are shown
# in the folder's order with their directive lines left out, and the others are passed over; a
# line that does not parse is shown as text. Then the watch: a note saved with a #FROM at the
# next minute is shown within 5 s after that minute and not before; a note whose #UNTIL has
# passed is never shown.
# Usage: dated_notes.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../install/prefix.sh"
build=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
prefix="$work/prefix"
install_prefix "$build" "$prefix"
export HOME="$work/home"
mkdir "$HOME"
as_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    chown 65534:65534 "$HOME"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
group=$("${as_user[@]}" id -gn)
start_x
shown_text() { read_text "$1" 100 50 | tr -d '\r'; }

notes="$work/notes"
mkdir "$notes"
printf '#FROM 2001-01-01\r\nBegun long ago.\r\n' >"$notes/01-begun"
printf '#FROM 2099-01-01 08:00\r\nNot yet.\r\n' >"$notes/02-later"
printf '#UNTIL 2001-01-01\r\nEnded.\r\n' >"$notes/03-ended"
printf '#GROUP no-such-group-of-notice %s\r\n#SHOW\r\nFor my group.\r\n' "$group" >"$notes/04-mine"
printf '#GROUP no-such-group-of-notice\r\n#SHOW\r\nFor no one.\r\n' >"$notes/05-nobody"
printf '#FROM 2099-02-30\r\nA typing mistake.\r\n' >"$notes/06-typo"
start board "${as_user[@]}" env HOME="$HOME" "$prefix/bin/notice" "$notes/" "$HOME/board.cfg"
for expected in "Begun long ago." "For my group." "$(printf '#FROM 2099-02-30\nA typing mistake.')"; do
    win=$(wait_window Notice)
    [ "$(shown_text "$win")" = "$expected" ] || fail "shown '$(shown_text "$win")', not '$expected'"
    key "$win" alt+c
done
[ "$(wait_exit board)" = 0 ] || fail "the board did not end with status 0 after the due notes"

# The watch.
printf 'NOTICE_DIR=%s/\nNOTICE_WATCH=yes\n' "$work/live" >"$prefix/etc/default/notice"
mkdir "$work/live"
start watch "${as_user[@]}" "$prefix/libexec/notice/notice-session"
sleep 2
# The next minute, with time left to save the note before it.
now=$(date +%s)
due=$(((now / 60 + 1) * 60))
[ $((due - now)) -ge 10 ] || due=$((due + 60))
printf '#FROM %s\r\nDue now.\r\n' "$(date -d "@$due" +'%Y-%m-%d %H:%M')" >"$work/live/due"
printf '#UNTIL 2001-01-01\r\nOver.\r\n' >"$work/live/over"
while [ "$(date +%s)" -lt $((due - 1)) ]; do
    [ "$(count_windows Notice)" = 0 ] || fail "a note window came up before its time: $(shown_text "$(wait_window Notice)")"
    sleep 0.2
done
for _ in $(seq 160); do
    [ "$(count_windows Notice)" = 0 ] || break
    sleep 0.05
done
shown_at=$(date +%s%N)
win=$(wait_window Notice)
late=$(((shown_at - due * 1000000000) / 1000000))
echo "a note due at the next minute: shown $late ms after it"
[ "$late" -ge 0 ] && [ "$late" -le 5000 ] || fail "the due note was shown $late ms after its time"
[ "$(shown_text "$win")" = "Due now." ] || fail "the due note shows '$(shown_text "$win")'"
key "$win" alt+c
sleep 3
[ "$(count_windows Notice)" = 0 ] || fail "a note past its #UNTIL was shown: $(shown_text "$(wait_window Notice)")"
echo "dated notes: passed"
