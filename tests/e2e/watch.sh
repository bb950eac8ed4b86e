#!/usr/bin/env bash
# The watch for users who are logged on, through the installed session launcher with
# NOTICE_WATCH=yes, the real board and a real folder under Xvfb with openbox: an empty folder
# shows nothing and leaves a watch running; a note written meanwhile shows within 5 s; a second
# note written while the first is up shows after it, never beside it; a ticked note is recorded
# and not shown again; one closed unticked comes again only once saved again; a #SHOW note
# cannot be ticked; a second launcher run ends at once; a folder on a file system without
# events is looked at every interval; SIGTERM and the end of the display end the watch and its
# board within 5 s.
# Usage: watch.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../install/prefix.sh"
build=$(cd "$1" && pwd)
export LC_ALL=C.UTF-8
prefix="$work/prefix"
install_prefix "$build" "$prefix"
launcher="$prefix/libexec/notice/notice-session"
notes="$work/notes"
mkdir "$notes"
export HOME="$work/home"
mkdir "$HOME"
cfg="$HOME/.local/state/notice/notice.cfg"
# The user who logs on is not root: as root, the test runs the launcher as nobody, whose
# state folder is then checked and used as a user's.
as_user=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    chown 65534:65534 "$HOME"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
start_x

# settings LINES...: the site's setting file.
settings() { printf '%s\n' "$@" >"$prefix/etc/default/notice"; }
# note NAME TEXT: writes a note as an editor's save would, in place.
note() { printf '%b' "$2" >"$notes/$1"; }
# watches: how many watches run for this display.
watches() { pgrep -c -f "^$prefix/libexec/notice/notice-watch " || true; }
# shown_within SECONDS: the note window's id, once one is up within SECONDS; the time taken
# (ms) goes to $work/took.
shown_within() {
    local limit=$1 started id
    started=$(date +%s%N)
    for _ in $(seq $((limit * 20))); do
        id=$(xdotool search --onlyvisible --name '^Notice$' 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then
            echo $((($(date +%s%N) - started) / 1000000)) >"$work/took"
            wait_window Notice
            return 0
        fi
        sleep 0.05
    done
    fail "no note window within $limit s"
}
# shown_text WINDOW: the note text of the window, as copied.
shown_text() { read_text "$1" 100 50 | tr -d '\r'; }
# none_within SECONDS: no note window comes up within SECONDS.
none_within() {
    sleep "$1"
    [ "$(count_windows Notice)" = 0 ] || fail "a note window came up: $(shown_text "$(wait_window Notice)")"
}
# close_notes: presses Close on each note window as it comes, until none comes for 3 s.
close_notes() {
    local id
    for _ in $(seq 20); do
        id=""
        for _ in $(seq 60); do
            id=$(xdotool search --onlyvisible --name '^Notice$' 2>/dev/null | head -n 1 || true)
            [ -n "$id" ] && break
            sleep 0.05
        done
        [ -n "$id" ] || return 0
        key "$(wait_window Notice)" alt+c
        sleep 0.3
    done
    fail "note windows kept coming"
}

settings "NOTICE_DIR=$notes/" NOTICE_WATCH=yes
start watch "${as_user[@]}" "$launcher"
none_within 2
[ "$(watches)" = 1 ] || fail "no watch runs after an empty log-on"
if [ ${#as_user[@]} -gt 0 ]; then
    [ "$(ps -o uid= -p "$(pgrep -f "^$prefix/libexec/notice/notice-watch ")" | tr -d ' ')" = 65534 ] ||
        fail "the watch does not run as the user who logged on"
fi
running watch || fail "the launcher ended: $(cat "$work/watch.out")"

note printer 'The printer on floor 2 is fixed.\r\n'
win=$(shown_within 5)
echo "a note written during the session: shown after $(cat "$work/took") ms"
[ "$(shown_text "$win")" = "The printer on floor 2 is fixed." ] || fail "the printer note is not shown"
# A second note while the first is up: one window at a time.
note restart 'The server restarts at 18:00.\r\n'
sleep 2
[ "$(count_windows Notice)" = 1 ] || fail "two note windows at once"
key "$win" alt+c
win=$(shown_within 5)
[ "$(shown_text "$win")" = "The server restarts at 18:00." ] || fail "the second note did not follow"
# Ticked: recorded, and not shown again.
key "$win" alt+d alt+c
sleep 1
[ -s "$cfg" ] && [ "$(wc -l <"$cfg")" = 1 ] || fail "the ticked note was not recorded"
none_within 2
# The printer note was closed unticked: not again until saved again, and then again.
touch -a "$notes/printer"
none_within 2
note printer 'The printer on floor 2 is fixed.\r\nIt prints on both sides again.\r\n'
win=$(shown_within 5)
[ "$(shown_text "$win")" = "$(printf 'The printer on floor 2 is fixed.\nIt prints on both sides again.')" ] ||
    fail "the saved note is not shown again"
key "$win" alt+c
# A #SHOW note cannot be ticked here either.
note drill '#SHOW\r\nFire drill at 15:00.\r\n'
win=$(shown_within 5)
key "$win" alt+d alt+c
sleep 1
[ "$(wc -l <"$cfg")" = 1 ] || fail "a #SHOW note was recorded"

# A second launcher run, as a second autostart runner would: it ends at once.
start again "${as_user[@]}" "$launcher"
[ "$(wait_exit again 5)" = 0 ] || fail "a second watch did not end with status 0"
[ "$(watches)" = 1 ] || fail "$(watches) watches run"

# SIGTERM, as the session's end sends it, with a board up: both end within 5 s.
note meeting 'Meeting at 10:00.\r\n'
shown_within 5 >/dev/null
pkill -TERM -f "^$prefix/libexec/notice/notice-watch "
for _ in $(seq 50); do
    [ "$(watches)" = 0 ] && [ "$(count_windows Notice)" = 0 ] && break
    sleep 0.1
done
[ "$(watches)" = 0 ] && [ "$(count_windows Notice)" = 0 ] || fail "SIGTERM did not end the watch and its board"

# A folder on a file system without events: looked at every interval (5 s here).
settings "NOTICE_DIR=$notes/" NOTICE_WATCH=yes NOTICE_WATCH_INTERVAL=5
NOTICE_WATCH_FILESYSTEM=network start polled "${as_user[@]}" "$launcher"
# The log-on board shows the notes not ticked above.
close_notes
note polled 'Looked at every five seconds.\r\n'
win=$(shown_within 7)
echo "a note on a folder without events: shown after $(cat "$work/took") ms (interval 5 s)"
key "$win" alt+c
# The folder goes away (an NFS mount lost, say): said once, looked at every interval, never in
# a busy loop, and watched again when it is back.
watch_pid=$(pgrep -f "^$prefix/libexec/notice/notice-watch " | head -n 1)
mv "$notes" "$notes.away"
sleep 1
before=$(awk '{print $14 + $15}' "/proc/$watch_pid/stat")
sleep 11
used=$(($(awk '{print $14 + $15}' "/proc/$watch_pid/stat") - before))
[ "$used" -le 5 ] || fail "the watch used $used ticks while its folder was gone"
[ "$(grep -c "notice-watch: $notes/" "$work/polled.out")" = 1 ] ||
    fail "the folder's loss was not said once: $(cat "$work/polled.out")"
mv "$notes.away" "$notes"
note back 'The folder is back.\r\n'
win=$(shown_within 12)
[ "$(shown_text "$win")" = "The folder is back." ] || fail "the note after the folder came back"
key "$win" alt+c

# Without the setting, the launcher starts the board alone, as ever.
pkill -TERM -f "^$prefix/libexec/notice/notice-watch "
sleep 1
settings "NOTICE_DIR=$notes/"
note plain 'No watch.\r\n'
start plain "${as_user[@]}" "$launcher"
close_notes
[ "$(wait_exit plain 10)" = 0 ] || fail "the board without the watch did not end with status 0"
[ "$(watches)" = 0 ] || fail "a watch runs without the setting"

# The end of the display ends the watch and its board within 5 s.
settings "NOTICE_DIR=$notes/" NOTICE_WATCH=yes
start last "${as_user[@]}" "$launcher"
# The log-on board is up with the notes not ticked.
shown_within 10 >/dev/null
[ "$(watches)" = 1 ] || fail "the watch did not start again"
kill "${pids[0]}" # the X server
for _ in $(seq 50); do
    [ "$(watches)" = 0 ] && ! pgrep -f "^$prefix/bin/notice " >/dev/null && break
    sleep 0.1
done
[ "$(watches)" = 0 ] || fail "the watch outlived its display"
! pgrep -f "^$prefix/bin/notice " >/dev/null || fail "the board outlived its display"
echo "watch: passed"
