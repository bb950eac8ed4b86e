#!/usr/bin/env bash
# The built editor ending without a question: on SIGTERM, SIGHUP and SIGINT, and when the
# display goes away, unsaved text is kept in a new file of the user's own state folder, named
# in one line on standard error; with nothing unsaved the editor ends at once and writes
# nothing. A recovery folder that is another user's, or a link, never receives the text.
# Usage: editor_end.sh QUILLET
source "$(dirname "$0")/lib.sh"
quillet=$1
export LC_ALL=C.UTF-8
# As in a session, so that the editor has nothing else to say.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_x

# editor NAME STATE [RUNNER...]: starts the editor with its state folder in STATE; win is its
# window once it has the focus.
editor() {
    local name=$1 state=$2
    shift 2
    start "$name" env XDG_STATE_HOME="$state" "$@" "$quillet"
    win=$(wait_window "Quillet")
}

# kept NAME STATE BYTES: the one line on standard error names the one recovery file, which
# holds BYTES, is 0600 and lies in a 0700 folder.
kept() {
    local name=$1 folder="$2/quillet" file
    file=$(find "$folder" -mindepth 1 2>/dev/null)
    [ "$(echo "$file" | wc -l)" = 1 ] && [ -f "$file" ] || fail "$name: recovery files: '$file'"
    [[ "$(basename "$file")" =~ ^recovered-[0-9]{8}-[0-9]{6}\.txt$ ]] ||
        fail "$name: the recovery file is named $(basename "$file")"
    [ "$(cat "$work/$name.out")" = "quillet: the unsaved text is kept in $file" ] ||
        fail "$name said: $(cat "$work/$name.out")"
    [ "$(bytes "$file")" = "$(hex "$3")" ] || fail "$name: the recovery file holds $(bytes "$file")"
    [ "$(stat -c %a "$file")" = 600 ] || fail "$name: the recovery file is $(stat -c %a "$file")"
    [ "$(stat -c %a "$folder")" = 700 ] || fail "$name: the recovery folder is $(stat -c %a "$folder")"
}

# Each signal with typed text, a lone LF pasted between, and a character the code page holds.
for signal in TERM HUP INT; do
    state="$work/state-$signal"
    editor "$signal" "$state"
    type_text "one"
    xdotool key Return
    printf 'a\nb' | xclip -selection clipboard -t text/plain -i 2>/dev/null
    printf 'two\xc3\xa9' | xclip -selection clipboard -t UTF8_STRING -i 2>/dev/null
    key "$win" ctrl+v
    kill -"$signal" "$(xdotool getwindowpid "$win")"
    number=$(kill -l "$signal")
    [ "$(wait_exit "$signal")" = $((128 + number)) ] ||
        fail "SIG$signal: status $(cat "$work/$signal.status")"
    kept "$signal" "$state" 'one\r\ntwo\xe9\r\n'
done

# Nothing unsaved: at once, silent, and no folder made; a loaded note is not unsaved text.
printf 'loaded\r\n' >"$work/note.txt"
for signal in TERM HUP INT; do
    state="$work/clean-$signal"
    editor "clean$signal" "$state"
    kill -"$signal" "$(xdotool getwindowpid "$win")"
    number=$(kill -l "$signal")
    [ "$(wait_exit "clean$signal")" = $((128 + number)) ] ||
        fail "SIG$signal without changes: status $(cat "$work/clean$signal.status")"
    [ ! -s "$work/clean$signal.out" ] || fail "SIG$signal without changes said: $(cat "$work/clean$signal.out")"
    [ ! -e "$state" ] || fail "SIG$signal without changes made $state"
done

# A second signal while the first waits for the event loop ends the editor at once, by that
# signal: both come while it is stopped, in an order of the kernel's choosing.
state="$work/state-twice"
editor twice "$state"
type_text "twice"
pid=$(xdotool getwindowpid "$win")
kill -STOP "$pid"
kill -TERM "$pid"
kill -HUP "$pid"
kill -CONT "$pid"
status=$(wait_exit twice)
[ "$status" = 129 ] || [ "$status" = 143 ] || fail "two signals: status $status"
[ ! -s "$work/twice.out" ] || fail "two signals: the editor said $(cat "$work/twice.out")"
[ ! -e "$state/quillet" ] || [ -z "$(ls -A "$state/quillet")" ] || fail "two signals still kept the text"

# Another user's folder in a shared state folder, as a link or as a folder of theirs: refused,
# and nothing reaches that user's files. Two users without privileges, in a sticky folder.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    cp "$quillet" "$work/quillet"
    quillet="$work/quillet"
    mallory=(setpriv --reuid=64999 --regid=64999 --clear-groups)
    mkdir -m 700 "$work/runtime-alice"
    chown 64998:64998 "$work/runtime-alice"
    alice=(setpriv --reuid=64998 --regid=64998 --clear-groups
        env HOME=/nonexistent XDG_RUNTIME_DIR="$work/runtime-alice")
    for plant in link folder; do
        shared="$work/shared-$plant"
        mkdir -m 1777 "$shared"
        "${mallory[@]}" mkdir -m 777 "$shared/mallory"
        if [ $plant = link ]; then
            "${mallory[@]}" ln -s "$shared/mallory" "$shared/quillet"
            reason="the folder is a symbolic link"
        else
            "${mallory[@]}" mkdir -m 777 "$shared/quillet"
            reason="the folder belongs to another user"
        fi
        editor "$plant" "$shared" "${alice[@]}"
        type_text "secret"
        kill -TERM "$(xdotool getwindowpid "$win")"
        [ "$(wait_exit "$plant")" = 143 ] || fail "planted $plant: status $(cat "$work/$plant.status")"
        [ "$(cat "$work/$plant.out")" = "quillet: the unsaved text could not be kept: $shared/quillet: $reason" ] ||
            fail "planted $plant: the editor said $(cat "$work/$plant.out")"
        [ -z "$(ls -A "$shared/mallory")" ] && [ -z "$(find "$shared/quillet/" -mindepth 1)" ] ||
            fail "planted $plant: the text reached the other user's folder"
    done
    # The user's own state folder is made as the user.
    editor own "$work/shared-link/alice" "${alice[@]}"
    type_text "mine"
    kill -TERM "$(xdotool getwindowpid "$win")"
    [ "$(wait_exit own)" = 143 ] || fail "own folder: status $(cat "$work/own.status")"
    kept own "$work/shared-link/alice" 'mine\r\n'
    [ "$(stat -c %u "$work/shared-link/alice/quillet")" = 64998 ] || fail "the folder is not the user's"
else
    echo "not run as root: the two users' case is left out"
fi

# The display goes away: the text is kept, and the editor ends with status 1.
state="$work/state-display"
editor display "$state"
type_text "display"
kill "${pids[0]}"
[ "$(wait_exit display)" = 1 ] || fail "lost display: status $(cat "$work/display.status")"
grep -q "^quillet: the unsaved text is kept in $state/quillet/" "$work/display.out" ||
    fail "lost display: the editor said $(cat "$work/display.out")"
# Beside the toolkit's own report of the broken connection, one line of the editor's.
grep "^quillet:" "$work/display.out" >"$work/display.line"
cp "$work/display.line" "$work/display.out"
kept display "$state" 'display\r\n'
echo "editor end-to-end, ending without a question: passed"
