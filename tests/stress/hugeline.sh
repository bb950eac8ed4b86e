#!/usr/bin/env bash
# A configuration file made of one huge line: the board passes over the line as it streams by,
# so its peak memory stays near that of a run over a small file, whatever the line's length.
# The line is a sparse file of NUL bytes after the stamps, so the scan from the end reads all
# of it before it meets them. Prints both peaks and their difference.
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
} >"$work/small.cfg"
cp "$work/small.cfg" "$work/huge.cfg"
truncate -s "+${gib}G" "$work/huge.cfg"

# peak CFG: runs the board, which must end with 0 (every note suppressed), and prints its
# peak resident memory in KiB.
peak() {
    python3 - "$notice" "$work/notes/" "$1" <<'PY'
import resource, subprocess, sys
status = subprocess.run(sys.argv[1:], timeout=120).returncode
if status != 0:
    sys.exit("the board ended with status %d" % status)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}
small=$(peak "$work/small.cfg")
huge=$(peak "$work/huge.cfg")
echo "peak memory: ${small} KiB over a one-line file, ${huge} KiB over a ${gib} GiB line" \
    "($((huge - small)) KiB more)"
# One chunk of the scan is 128 KiB; allow for the page cache's read-ahead and the allocator.
[ $((huge - small)) -le 4096 ] || { echo "FAIL: the huge line cost $((huge - small)) KiB" >&2; exit 1; }
echo "huge configuration line: passed"
