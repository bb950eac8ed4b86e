#!/usr/bin/env bash
# 16 processes append 1,000 stamps each to one configuration file through the board's own
# append code: every line must arrive whole, once, with CR LF. A control run with the stamp
# and its line end in two writes shows that the check catches torn and merged lines.
set -euo pipefail
driver=$1
processes=16
stamps=1000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
    local cfg=$1
    shift
    for id in $(seq "$processes"); do
        timeout 60 "$driver" append "$cfg" "$stamps" "p$id" "$@" &
    done
    wait
}

# Prints "lines bad": the number of lines and how many of them are not one whole stamp, or
# repeat one; a file that does not end with CR LF counts as one bad line more.
check() {
    python3 - "$1" "$processes" "$stamps" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
processes, stamps = int(sys.argv[2]), int(sys.argv[3])
lines = data.split(b"\r\n")
bad = 0 if lines[-1] == b"" else 1
lines = lines[:-1] if lines[-1] == b"" else lines
seen = set()
for line in lines:
    if not re.fullmatch(rb"p([0-9]+)-([0-9]+)", line) or line in seen:
        bad += 1
    seen.add(line)
expected = {b"p%d-%d" % (p, s) for p in range(1, processes + 1) for s in range(stamps)}
print(len(lines), bad + len(expected - seen))
PY
}

run "$work/board.cfg"
read -r lines bad < <(check "$work/board.cfg")
echo "one write per stamp: $lines lines, $bad bad or missing"
[ "$lines" = $((processes * stamps)) ] && [ "$bad" = 0 ] || { echo "FAIL: appends tore, merged or lost lines"; exit 1; }

run "$work/control.cfg" two-writes
read -r lines bad < <(check "$work/control.cfg")
echo "control, two writes per stamp: $lines lines, $bad bad or missing"
[ "$bad" -gt 0 ] || echo "note: the control run happened not to interleave this time"
# Another process keeps the file locked for 30 s: the append waits about a second, then goes on.
: >"$work/held.cfg"
flock "$work/held.cfg" sleep 30 &
holder=$!
for _ in $(seq 100); do
    flock -n "$work/held.cfg" true || break
    sleep 0.05
done
started=$(date +%s%N)
timeout 20 "$driver" append "$work/held.cfg" 1 held ||
    { echo "FAIL: the append under another process's lock did not finish"; kill "$holder"; exit 1; }
waited=$(( ($(date +%s%N) - started) / 1000000 ))
kill "$holder"
wait "$holder" 2>/dev/null || true
echo "append under another process's lock: done after ${waited} ms"
[ "$(cat "$work/held.cfg")" = "$(printf 'held-0\r\n')" ] || { echo "FAIL: the append under a held lock did not write its line"; exit 1; }
[ "$waited" -lt 5000 ] || { echo "FAIL: the append waited ${waited} ms for another process's lock"; exit 1; }
echo "appends: passed"
