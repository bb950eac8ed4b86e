#!/usr/bin/env bash
# Where the board finds its window part: through the path the kernel gives for the program
# (/proc/self/exe), and without /proc (a chroot, a hardened container) only through an
# absolute path it was started by. Started by a relative path there, from a folder another
# user could fill, it loads nothing from it: one line, status 1.
set -euo pipefail
windows_dir=$1 program=$2 module=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/bin/$windows_dir" "$work/notes"
cp "$program" "$work/bin/notice"
cp "$module" "$work/bin/$windows_dir/windows.so"
printf 'A note\r\n' >"$work/notes/a"
# Without a display, a module that was loaded says so: that line shows whether it was.
loaded='no display to show a window on'

# A mount namespace of its own hides /proc: as root, or as a user where the kernel lets one
# have a namespace.
hide=(unshare --mount --fork)
[ "$(id -u)" = 0 ] || hide=(unshare --map-root-user --mount --fork)
"${hide[@]}" mount -t tmpfs none /proc 2>/dev/null || { echo "no mount namespace to hide /proc in"; exit 77; }

# run NAME HIDE COMMAND: the board in the work folder, /proc hidden when HIDE is yes.
run() {
    local name=$1 hidden=$2 status=0
    shift 2
    (
        cd "$work"
        if [ "$hidden" = yes ]; then
            "${hide[@]}" sh -c 'mount -t tmpfs none /proc && exec "$@"' sh \
                env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" notes/ board.cfg
        else
            env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" notes/ board.cfg
        fi
    ) >"$work/$name.out" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "$name: ended with $status, not 1: $(cat "$work/$name.out")"
}

run relative-with-proc no bin/notice
grep -q "$loaded" "$work/relative-with-proc.out" || fail "with /proc the window part was not found: $(cat "$work/relative-with-proc.out")"
run absolute-without-proc yes "$work/bin/notice"
grep -q "$loaded" "$work/absolute-without-proc.out" || fail "started by its absolute path without /proc, the board did not find its window part: $(cat "$work/absolute-without-proc.out")"
run relative-without-proc yes bin/notice
[ "$(cat "$work/relative-without-proc.out")" = "notice: cannot find the window part: the program's own path is unknown" ] ||
    fail "started by a relative path without /proc: $(cat "$work/relative-without-proc.out")"
echo "window part path: passed"
