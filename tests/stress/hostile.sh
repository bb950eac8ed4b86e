#!/usr/bin/env bash
# The built board over note directories that other people filled: special files, odd names,
# many files, huge and binary notes, unreadable notes and configuration files that cannot be
# written. It must never hang or crash, report every failure with status 1, and never change
# the configuration file in a failed run.
# Usage: hostile.sh NOTICE
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/../e2e/copyboard.sh"
notice=$1
export LC_ALL=C.UTF-8
start_x
chmod 755 "$work"

# close_all NAME WINDOW: presses Close until the board ends, at most 60 times; prints the status.
close_all() {
    for _ in $(seq 60); do
        running "$1" || break
        key "$2" alt+c
    done
    wait_exit "$1"
}

# expect_failure NAME CFG BEFORE [WINDOWS]: the board shows its failure box (WINDOWS windows
# titled "Notice" with it, 2 unless start-up failed), then ends with status 1 and leaves CFG
# as BEFORE.
expect_failure() {
    wait_count "Notice" "${4:-2}"
    xdotool key Return
    [ "$(wait_exit "$1")" = 1 ] || fail "$1: a failure did not end with status 1"
    [ "$(cat "$2" 2>/dev/null || echo missing)" = "$3" ] || fail "$1: the configuration file changed"
    grep -q ': ' "$work/$1.out" || fail "$1: nothing on standard error"
}

# Special files and odd names: only the regular files are notes, and none of the others is
# ever opened (a FIFO without a writer would hang the board).
odd="$work/odd"
mkdir -p "$odd/subdir"
mkfifo "$odd/fifo"
python3 -c "import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])" "$odd/socket"
ln -s /dev/zero "$odd/zero"
ln -s "$odd/subdir" "$odd/todir"
ln -s "$odd/nothing" "$odd/broken"
ln -s "$odd/loop" "$odd/loop"
printf 'new\nline name\r\n' >"$odd/new
line"
printf 'not utf-8\r\n' >"$odd/$(printf 'bad\xff\xfe')"
printf 'hidden\r\n' >"$odd/.hidden"
: >"$odd/empty"
head -c 1000000 /dev/urandom >"$odd/zbinary"
start odd timeout 60 "$notice" "$odd/" "$work/odd.cfg"
win=$(wait_window "Notice")
[ "$(close_all odd "$win")" = 0 ] || fail "the board over special files did not end with status 0"

# 10,000 notes with one stamp: the first 50 are listed, and one tick suppresses them all.
many="$work/many"
mkdir "$many"
printf 'first of many\r\n' >"$many/00001"
(cd "$many" && seq -w 1 10000 | xargs touch -d '2026-01-01 10:00:00')
start many timeout 60 "$notice" "$many/" "$work/many.cfg"
win=$(wait_window "Notice")
[ "$(read_text "$win" 100 50 application/x-notice-note-text)" = "$(printf 'first of many\r\n')" ] || fail "the first of 10,000 notes is not 00001"
key "$win" alt+d alt+c
[ "$(wait_exit many)" = 0 ] || fail "10,000 notes: the board did not end after one tick"
start many2 timeout 60 "$notice" "$many/" "$work/many.cfg"
[ "$(wait_exit many2 20)" = 0 ] || fail "10,000 suppressed notes: the board did not end at once"

# A 100 MB note: shown, with its peak memory measured.
big="$work/big"
mkdir "$big"
python3 -c "
import sys
line = b'All work and no play makes a dull notice board. ' * 2 + b'\r\n'
with open(sys.argv[1], 'wb') as f:
    f.write(line * (100_000_000 // len(line)))" "$big/huge"
start big timeout 120 "$notice" "$big/" "$work/big.cfg"
started=$(date +%s%N)
win=$(wait_window "Notice")
shown=$(( ($(date +%s%N) - started) / 1000000 ))
pid=$(pgrep -f "^$notice $big/" | head -n 1)
peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
echo "100 MB note: shown after ${shown} ms, peak memory $((peak / 1024)) MiB"
[ "$peak" -lt $((2 * 1024 * 1024)) ] || fail "the 100 MB note took more than 2 GiB"
[ "$(close_all big "$win")" = 0 ] || fail "the 100 MB note: the board did not end with status 0"

# A note swapped for a FIFO between the listing and its reading: a failure, not a hang.
swap="$work/swap"
mkdir "$swap"
printf 'first\r\n' >"$swap/a"
printf 'second\r\n' >"$swap/b"
touch -d '2026-01-01' "$swap/a"
printf 'unrelated\r\n' >"$work/swap.cfg"
start swap timeout 60 "$notice" "$swap/" "$work/swap.cfg"
win=$(wait_window "Notice")
rm "$swap/b"
mkfifo "$swap/b"
key "$win" alt+c
expect_failure swap "$work/swap.cfg" "$(cat "$work/swap.cfg")"

# A configuration file that may not grow (a full disk, here a file size limit).
full="$work/full"
mkdir "$full"
printf 'note\r\n' >"$full/a"
head -c 2048 /dev/zero | tr '\0' x >"$work/full.cfg"
before=$(cat "$work/full.cfg")
start full bash -c "trap '' XFSZ; ulimit -f 2; exec timeout 60 '$notice' '$full/' '$work/full.cfg'"
win=$(wait_window "Notice")
key "$win" alt+d alt+c
expect_failure full "$work/full.cfg" "$before"

# A configuration file that another process keeps locked: the board waits about a second for
# the lock, then appends all the same, and ends at once after the last note.
held="$work/held"
mkdir "$held"
printf 'note\r\n' >"$held/a"
: >"$work/held.cfg"
flock "$work/held.cfg" sleep 30 &
holder=$!
pids+=("$holder")
for _ in $(seq 100); do
    flock -n "$work/held.cfg" true || break
    sleep 0.05
done
! flock -n "$work/held.cfg" true || fail "the lock holder did not take the lock"
start held timeout 60 "$notice" "$held/" "$work/held.cfg"
win=$(wait_window "Notice")
started=$(date +%s%N)
key "$win" alt+d alt+c
[ "$(wait_exit held 5)" = 0 ] || fail "a held lock: the board did not end with status 0"
waited=$(( ($(date +%s%N) - started) / 1000000 ))
expected=$(printf '%s\r\n' "$(date -r "$held/a" +'%x %X')" | od -An -tx1 -v | tr -s ' \n' ' ')
[ "$(bytes "$work/held.cfg")" = "$expected" ] || fail "a held lock: the stamp was not appended"
echo "a configuration file locked by another process: the board ended ${waited} ms after the keys"
kill "$holder" 2>/dev/null || true

# As a user who may not read the note, and may not create files in the configuration folder.
# That user must reach the board: it is copied to a folder that everyone may search, as a
# checkout under a private folder (/root/...) would not let the user run it.
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
    echo "skipped the unprivileged runs: they need root and setpriv to switch to uid 65534"
else
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    copy_board "$notice" "$work" >/dev/null
    if ! "${as_nobody[@]}" test -x "$work/bin/notice"; then
        echo "skipped the unprivileged runs: uid 65534 cannot reach $work (set TMPDIR to a folder that every user may search)"
    else
        nobody_notice=$work/bin/notice
        locked="$work/locked"
        mkdir "$locked" "$work/readonly"
        printf 'secret\r\n' >"$locked/a"
        chmod 000 "$locked/a"
        start unreadable "${as_nobody[@]}" timeout 60 "$nobody_notice" "$locked/" "$work/locked.cfg"
        expect_failure unreadable "$work/locked.cfg" missing 1
        chmod 644 "$locked/a"
        start refused "${as_nobody[@]}" timeout 60 "$nobody_notice" "$locked/" "$work/readonly/board.cfg"
        win=$(wait_window "Notice")
        key "$win" alt+d alt+c
        expect_failure refused "$work/readonly/board.cfg" missing
    fi
fi
# A configuration name holding terminal escapes and a right-to-left override, that names a
# directory, so that the append fails: the name is shown escaped on standard error (the box is
# tested in the widget tests).
evil="$work/evil"
mkdir -p "$evil/notes"
printf 'note\r\n' >"$evil/notes/a"
cfg="$evil/$(printf '\033[2J\033]0;owned\007\342\200\256txt.exe')"
mkdir "$cfg"
shown='\x1b[2J\x1b]0;owned\x07\u202etxt.exe: Is a directory'
start evil timeout 60 "$notice" "$evil/notes/" "$cfg"
win=$(wait_window "Notice")
key "$win" alt+d alt+c
wait_count "Notice" 2
xdotool key Return
[ "$(wait_exit evil)" = 1 ] || fail "the escaped name: the board did not end with status 1"
if LC_ALL=C grep -q "$(printf '[\033\007]\\|\342\200\256')" "$work/evil.out"; then
    fail "the escaped name: raw controls on standard error: $(cat -v "$work/evil.out")"
fi
grep -qF "$shown" "$work/evil.out" || fail "the escaped name: standard error says $(cat -v "$work/evil.out")"
echo "escaped name: $(cat "$work/evil.out")"

echo "hostile directories: passed"
