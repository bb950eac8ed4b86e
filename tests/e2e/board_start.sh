#!/usr/bin/env bash
# The board's start-up as the display sees it. A board with nothing to show (no notes, or
# every note suppressed) never connects to the display and ends with 0, even where no display
# can be reached; one with a note to show does connect. A failure before any window shows the
# failure box alone.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/copyboard.sh"
notice=$1
export LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

notes="$work/notes"
mkdir "$notes" "$work/empty"
for name in a b c; do
    printf 'Note %s\r\n' "$name" >"$notes/$name"
done
touch -d '2026-01-01 10:00:00' "$notes/a"
touch -d '2026-01-02 10:00:00' "$notes/b"
touch -d '2026-01-03 10:00:00' "$notes/c"
for note in "$notes"/*; do
    date -r "$note" +'%x %X' | tr -d '\n'
    printf '\r\n'
done >"$work/all.cfg"
printf 'other\r\n' >"$work/none.cfg"

# A listener where an X server of a free display number would be, on its abstract and its
# file socket; it counts the connections it is offered and drops each one.
python3 - "$work" >"$work/listener.out" 2>&1 <<'PY' &
import os, selectors, socket, sys
work = sys.argv[1]
for number in range(600, 1000):
    path = "/tmp/.X11-unix/X%d" % number
    if os.path.exists(path) or os.path.exists("/tmp/.X%d-lock" % number):
        continue
    try:
        sockets = []
        for address in ("\0" + path, path):
            s = socket.socket(socket.AF_UNIX)
            s.bind(address)
            s.listen(64)
            sockets.append(s)
    except OSError:
        continue
    break
else:
    sys.exit("no free display number")
with open(os.path.join(work, "listener.path"), "w") as f:
    f.write(path)
with open(os.path.join(work, "listener.display"), "w") as f:
    f.write(":%d\n" % number)
selector = selectors.DefaultSelector()
for s in sockets:
    selector.register(s, selectors.EVENT_READ)
while True:
    for key, _ in selector.select():
        connection, _ = key.fileobj.accept()
        connection.close()
        with open(os.path.join(work, "connections"), "a") as f:
            f.write("connection\n")
PY
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/listener.display" ] && break
    sleep 0.05
done
[ -s "$work/listener.display" ] || fail "the listener did not start: $(cat "$work/listener.out")"
listener=$(cat "$work/listener.display")
trap 'rm -f "$(cat "$work/listener.path" 2>/dev/null)"; cleanup' EXIT
connections() { cat "$work/connections" 2>/dev/null | wc -l; }

# quiet NAME DISPLAY SRC CFG: a start with nothing to show ends with 0 and writes nothing.
quiet() {
    local name=$1 display=$2 before
    before=$(cat "$4")
    if [ -n "$display" ]; then
        start "$name" env DISPLAY="$display" "$notice" "$3" "$4"
    else
        start "$name" env -u DISPLAY "$notice" "$3" "$4"
    fi
    [ "$(wait_exit "$name" 10)" = 0 ] || fail "$name did not end with status 0: $(cat "$work/$name.out")"
    [ ! -s "$work/$name.out" ] || fail "$name said something: $(cat "$work/$name.out")"
    [ "$(cat "$4")" = "$before" ] || fail "$name changed the configuration file"
}

quiet suppressed "$listener" "$notes/" "$work/all.cfg"
quiet nonotes "$listener" "$work/empty/" "$work/none.cfg"
# The same as a user without privileges, from a copy of the program that user can reach.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    copy=$(copy_board "$notice" "$work")
    start nobody env DISPLAY="$listener" setpriv --reuid=65534 --regid=65534 --clear-groups \
        "$copy" "$notes/" "$work/all.cfg"
    [ "$(wait_exit nobody 10)" = 0 ] || fail "the board as nobody did not end with 0: $(cat "$work/nobody.out")"
else
    echo "not run as root: the unprivileged case is left out"
fi
[ "$(connections)" = 0 ] || fail "a board with nothing to show connected to the display $(connections) times"
quiet unset "" "$notes/" "$work/all.cfg"
# A display that nobody serves.
quiet bogus ":$((${listener#:} + 1))" "$notes/" "$work/all.cfg"
quiet remote "localhost:97" "$notes/" "$work/all.cfg"

# The control: with a note to show, the board does connect.
start shows env DISPLAY="$listener" "$notice" "$notes/" "$work/none.cfg"
for _ in $(seq 100); do
    [ "$(connections)" -gt 0 ] && break
    sleep 0.05
done
[ "$(connections)" -gt 0 ] || fail "a board with a note to show never connected to the listener"
status=$(wait_exit shows 10)
[ "$status" != 0 ] || fail "a board that could not show its note ended with status 0"

# Under a real X server: a failure before any window shows the box alone, and says why on
# standard error. A src that names a file lists one path, which names no file.
start_x
start early "$notice" "$notes/a" "$work/none.cfg"
box=$(wait_window "Notice")
[ "$(count_windows "Notice")" = 1 ] || fail "the notice window came with the failure box"
key "$box" Return
[ "$(wait_exit early)" = 1 ] || fail "a failure at start-up did not end with status 1"
grep -q "^$notes/aa: No such file or directory\$" "$work/early.out" ||
    fail "standard error does not name the file and the reason: $(cat "$work/early.out")"
# With every note suppressed, nothing appears on the real display either.
start xsuppressed "$notice" "$notes/" "$work/all.cfg"
[ "$(wait_exit xsuppressed)" = 0 ] || fail "the board did not end with status 0 under X"
no_window "Notice" || fail "a window appeared with every note suppressed"
echo "board start-up end-to-end: passed"
