#!/usr/bin/env bash
# A configuration file made of one huge line: the board passes over the line as it streams by,
# so its peak memory stays near that of a run over a small file, whatever the line's length.
# The line is a sparse file of NUL bytes. Two layouts, each beside a small file:
# - the note's stamp, then the huge line: the scan from the end reads all of the line before
#   it meets the stamp, and the board ends with 0 without a display;
# - the huge line alone: the note shows (on the offscreen platform); its peak is taken once
#   the board has read the whole file.
# Prints the peaks and their differences.
# Usage: hugeline.sh NOTICE [GIB]
set -euo pipefail
notice=$1
gib=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

mkdir "$work/notes"
printf 'a note\r\n' >"$work/notes/a"
{
    date -r "$work/notes/a" +'%x %X' | tr -d '\n'
    printf '\r\n'
} >"$work/stamp.cfg"
cp "$work/stamp.cfg" "$work/stamp-huge.cfg"
truncate -s "+${gib}G" "$work/stamp-huge.cfg"
printf 'other\r\n' >"$work/other.cfg"
truncate -s "${gib}G" "$work/huge.cfg"

# peak CFG suppressed|shown: the board's peak resident memory in KiB over CFG. A suppressed
# run must end with 0 by itself; a shown one is ended once it has read the whole file and
# the window is up.
peak() {
    python3 - "$2" "$notice" "$work/notes/" "$1" <<'PY'
import os, resource, signal, subprocess, sys, time
mode, command = sys.argv[1], sys.argv[2:]
if mode == "suppressed":
    status = subprocess.run(command, timeout=120).returncode
    if status != 0:
        sys.exit("the board ended with status %d" % status)
else:
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    board = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL)
    size = os.path.getsize(command[-1])
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and board.poll() is None:
        with open("/proc/%d/io" % board.pid) as io:
            read = int(next(l for l in io if l.startswith("rchar:")).split()[1])
        if read >= size:
            break
        time.sleep(0.05)
    # The window comes up after the scan; give it time, then end the board.
    time.sleep(1)
    if board.poll() is not None:
        sys.exit("the board ended (status %d) instead of showing its note" % board.returncode)
    board.send_signal(signal.SIGTERM)
    board.wait()
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}
status=0
check() {
    local what=$1 small=$2 huge=$3
    echo "$what: ${small} KiB over a small file, ${huge} KiB over a ${gib} GiB line ($((huge - small)) KiB more)"
    # One chunk of the scan is 128 KiB; allow for the allocator and the page cache.
    [ $((huge - small)) -le 4096 ] || { echo "FAIL: $what: the huge line cost $((huge - small)) KiB" >&2; status=1; }
}
small=$(peak "$work/stamp.cfg" suppressed)
huge=$(peak "$work/stamp-huge.cfg" suppressed)
check "every note suppressed" "$small" "$huge"
small=$(peak "$work/other.cfg" shown)
huge=$(peak "$work/huge.cfg" shown)
check "the note shown" "$small" "$huge"
[ "$status" = 0 ] && echo "huge configuration line: passed"
exit "$status"
