#!/usr/bin/env bash
# The board of a reader of a writers' folder (2775, a writers' group, no sticky bit), run as
# that user under Xvfb with openbox, with Debian's kernel protections: a fellow writer's link to
# the reader's private file is passed over with one line on standard error, and the private
# file is never opened; the folder owner's link to a note kept elsewhere, and the note after
# them, are shown.
# Usage: shared_folder.sh NOTICE
source "$(dirname "$0")/lib.sh"
notice=$1
export LC_ALL=C.UTF-8
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
    echo "SKIP: needs root and setpriv to run the board as a reader and plant a writer's link"
    exit 77
fi
# The people of the machine, by number: alice reads, bob writes, the folder is root's.
alice=61001 bob=61002 writers=61500

# Debian's settings for the span of the test, put back after it.
declare -A old
for name in protected_symlinks protected_hardlinks protected_fifos protected_regular; do
    old[$name]=$(cat /proc/sys/fs/$name)
done
restore() {
    for name in "${!old[@]}"; do echo "${old[$name]}" >/proc/sys/fs/$name; done
    cleanup
}
trap restore EXIT
echo 1 >/proc/sys/fs/protected_symlinks
echo 1 >/proc/sys/fs/protected_hardlinks
echo 1 >/proc/sys/fs/protected_fifos
echo 2 >/proc/sys/fs/protected_regular

chmod 755 "$work"
home="$work/alice"
install -d -o $alice -g $alice -m 700 "$home"
printf 'PRIVATE KEY\r\n' >"$home/id_key"
chown $alice:$alice "$home/id_key"
chmod 600 "$home/id_key"
kept="$work/kept"
install -d -m 755 "$kept"
printf 'Kept elsewhere by the administrator.\r\n' >"$kept/drill"
chmod 644 "$kept/drill"
notes="$work/notices"
install -d -o 0 -g $writers -m 2775 "$notes"
ln -s "$home/id_key" "$notes/00-read-me"
chown -h $bob:$bob "$notes/00-read-me"
ln -s "$kept/drill" "$notes/01-drill"
printf 'The note after them.\r\n' >"$notes/02-after"
chown $bob:$writers "$notes/02-after"

# Every open of the private file, as the kernel reports it.
python3 - "$home/id_key" >"$work/opened" 2>&1 <<'PY' &
import ctypes, os, select, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(os.O_NONBLOCK)
IN_ACCESS, IN_OPEN = 0x1, 0x20
if fd < 0 or libc.inotify_add_watch(fd, sys.argv[1].encode(), IN_ACCESS | IN_OPEN) < 0:
    print("cannot watch")
    sys.exit(1)
print("watching", flush=True)
while True:
    select.select([fd], [], [])
    if os.read(fd, 4096):
        print("opened", flush=True)
PY
pids+=($!)
for _ in $(seq 100); do grep -q watching "$work/opened" && break; sleep 0.05; done
grep -q watching "$work/opened" || fail "the private file cannot be watched: $(cat "$work/opened")"

start_x
start board setpriv --reuid=$alice --regid=$alice --groups=$writers env HOME="$home" \
    "$notice" "$notes/" "$home/notice.cfg"
win=$(wait_window Notice)
[ "$(read_text "$win" 100 50 | tr -d '\r')" = "Kept elsewhere by the administrator." ] ||
    fail "the folder owner's link is not the first note shown"
key "$win" alt+c
[ "$(read_text "$win" 100 50 | tr -d '\r')" = "The note after them." ] ||
    fail "the note after the links is not shown"
key "$win" alt+c
[ "$(wait_exit board)" = 0 ] || fail "the board did not end with status 0"
grep -q "00-read-me: a symbolic link that belongs to another user" "$work/board.out" ||
    fail "the passed-over link was not said: $(cat "$work/board.out")"
[ "$(grep -c 'symbolic link' "$work/board.out")" = 1 ] || fail "the link was said more than once"
sleep 0.2
! grep -q opened "$work/opened" || fail "the board opened the reader's private file"
echo "shared folder: passed"
