#!/usr/bin/env bash
# The watch for users who are logged on, through the installed session launcher with
# NOTICE_WATCH=yes, the real board and a real folder under Xvfb with openbox: an empty folder
# shows nothing and leaves a watch running; a note written meanwhile shows within 5 s; a second
# note written while the first is up shows after it, never beside it; a ticked note is recorded
# and not shown again; one closed unticked comes again only once saved again; a #SHOW note
# cannot be ticked; a second launcher run ends at once; SIGTERM ends the watch and its board
# within 5 s; a note that sends no event (an overlay's lower folder) shows at the next look,
# every interval; a note saved while a hidden file is rewritten five times a second shows
# within 3 s; a note saved while the board cannot start shows once it can; the watch killed by
# SIGKILL takes its board with it; one board at a time throughout; a run without a display
# leaves no lock; the end of the display ends the watch and its board within 5 s.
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

# boards: how many boards run for this install.
boards() { pgrep -c -f "^$prefix/bin/notice " || true; }
# end_watch: ends the watch with SIGTERM and waits until it is gone.
end_watch() {
    pkill -TERM -f "^$prefix/libexec/notice/notice-watch " || true
    for _ in $(seq 50); do [ "$(watches)" = 0 ] && return 0; sleep 0.1; done
    fail "the watch did not end"
}

# A folder whose changes send no event: a note that appears in an overlay's lower folder is
# shown at the next look, every interval (5 s here).
if [ "$(id -u)" = 0 ] && mkdir -p "$work/ov/lower/notes" "$work/ov/upper" "$work/ov/work" "$work/ov/merged" &&
    chmod -R 755 "$work/ov" &&
    mount -t overlay overlay -o "lowerdir=$work/ov/lower,upperdir=$work/ov/upper,workdir=$work/ov/work" \
        "$work/ov/merged" 2>/dev/null; then
    settings "NOTICE_DIR=$work/ov/merged/notes/" NOTICE_WATCH=yes NOTICE_WATCH_INTERVAL=5
    start overlay "${as_user[@]}" "$launcher"
    for _ in $(seq 50); do [ "$(watches)" = 1 ] && break; sleep 0.1; done
    sleep 1
    printf 'Appeared below the overlay.\r\n' >"$work/ov/lower/notes/overlaid"
    win=$(shown_within 7)
    echo "a note that sent no event: shown after $(cat "$work/took") ms (interval 5 s)"
    [ "$(shown_text "$win")" = "Appeared below the overlay." ] || fail "the overlay's note is not shown"
    key "$win" alt+c
    end_watch
    umount "$work/ov/merged"
else
    echo "skipped the overlay's folder: it needs root and an overlay mount"
fi

settings "NOTICE_DIR=$notes/" NOTICE_WATCH=yes NOTICE_WATCH_INTERVAL=5
start polled "${as_user[@]}" "$launcher"
# The log-on board shows the notes not ticked above.
close_notes
# Another process rewrites a hidden file of the folder five times a second: a note saved
# meanwhile still shows within 3 s.
( while :; do printf 'x' >"$notes/.busy"; sleep 0.2; done ) &
storm=$!
pids+=($storm)
sleep 1
note stormy 'Saved during a storm of events.\r\n'
win=$(shown_within 3)
echo "a note saved while a hidden file is rewritten five times a second: shown after $(cat "$work/took") ms"
[ "$(shown_text "$win")" = "Saved during a storm of events." ] || fail "the storm's note is not shown"
key "$win" alt+c
kill "$storm"
# The board cannot be started: the note stays due and shows at the next look that can.
chmod a-x "$prefix/bin/notice"
note later 'Shown once the board can start.\r\n'
sleep 3
chmod 755 "$prefix/bin/notice"
grep -q "cannot start the board" "$work/polled.out" || fail "the failed start was not said: $(cat "$work/polled.out")"
[ "$(count_windows Notice)" = 0 ] || fail "a note window came up without a board"
win=$(shown_within 7)
[ "$(shown_text "$win")" = "Shown once the board can start." ] ||
    fail "the note whose board could not start is not shown"
[ "$(boards)" = 1 ] || fail "$(boards) boards run"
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

# The watch killed outright, as the out-of-memory killer ends a process, takes its board with
# it within 5 s; the next launcher run then shows one board, not two.
note killed 'The watch is killed under this note.\r\n'
shown_within 7 >/dev/null
pkill -KILL -f "^$prefix/libexec/notice/notice-watch "
for _ in $(seq 50); do
    [ "$(boards)" = 0 ] && break
    sleep 0.1
done
[ "$(boards)" = 0 ] || fail "the board outlived its killed watch"
start again "${as_user[@]}" "$launcher"
shown_within 10 >/dev/null
sleep 1
[ "$(boards)" = 1 ] && [ "$(count_windows Notice)" = 1 ] || fail "$(boards) boards run after the watch was killed"
close_notes
end_watch

# A launcher run without a display starts no watch and leaves no lock behind.
env -u DISPLAY -u WAYLAND_DISPLAY "${as_user[@]}" "$launcher" >"$work/nodisplay.out" 2>&1 || true
! ls "$HOME/.local/state/notice/" | grep -q 'none' ||
    fail "a run without a display left $(ls "$HOME/.local/state/notice/")"

# Without the setting, the launcher starts the board alone, as ever.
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
