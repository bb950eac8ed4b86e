#!/usr/bin/env bash
# A log-on with nothing to show loads no toolkit: the board decides with the note core alone,
# and opens its window part only when it has a window to show. The real board runs with a small
# preloaded reporter that copies /proc/self/maps as the process ends (the last moment, when
# everything it ever loaded is still mapped); a run that opens the windows shows that the
# reporter sees what is loaded. The watch, which runs for the whole session, links no Qt either.
# Usage: board_core_only.sh NOTICE MAPS_REPORTER NOTICE_WATCH
set -euo pipefail
notice=$1
reporter=$2
watch=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir "$work/notes" "$work/empty"
day=1
for name in a b c; do
    printf 'note %s\r\n' "$name" >"$work/notes/$name"
    touch -d "2026-01-0$((day++)) 10:00:00" "$work/notes/$name"
done
: >"$work/all.cfg"
for name in a b c; do
    printf '%s\r\n' "$(LC_ALL=C date -r "$work/notes/$name" +'%x %X')" >>"$work/all.cfg"
done

# run NAME ARGS...: the board without a display, its map in $work/NAME.maps, its status echoed.
run() {
    local name=$1
    shift
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C LD_PRELOAD="$reporter" \
        NOTICE_MAPS_FILE="$work/$name.maps" "$notice" "$@" >"$work/$name.out" 2>&1 || status=$?
    [ -s "$work/$name.maps" ] || fail "$name: the reporter wrote no map"
    grep -qF "$(basename "$notice")" "$work/$name.maps" || fail "$name: the map lacks the program"
    echo "$status"
}

# The linked libraries: no Qt library is among them.
for program in "$notice" "$watch"; do
    readelf -dW "$program" | grep -q 'NEEDED' || fail "no libraries read from $program"
    if readelf -dW "$program" | grep -E 'NEEDED' | grep -qi 'qt'; then
        fail "$(basename "$program") links Qt: $(readelf -dW "$program" | grep NEEDED)"
    fi
done

for case in "suppressed $work/notes/ $work/all.cfg" "nonotes $work/empty/ $work/none.cfg"; do
    read -r name src cfg <<<"$case"
    [ "$(run "$name" "$src" "$cfg")" = 0 ] || fail "$name: status not 0: $(cat "$work/$name.out")"
    if grep -E 'libQt|/windows\.so' "$work/$name.maps"; then
        fail "$name: a toolkit library or the window part was mapped"
    fi
    [ ! -s "$work/$name.out" ] || fail "$name: said $(cat "$work/$name.out")"
    echo "$name: $(grep -c '\.so' "$work/$name.maps") mappings of shared objects, none of Qt"
done

# With a note to show the board opens its windows, and the reporter sees Qt: the check above
# can fail. Without a display the windows then end the program with status 1.
: >"$work/shown.cfg"
[ "$(run shown "$work/notes/" "$work/shown.cfg")" = 1 ] || fail "shown: status not 1"
grep -q 'libQt6Widgets' "$work/shown.maps" || fail "shown: Qt was not seen mapped"
grep -q '/windows\.so' "$work/shown.maps" || fail "shown: the window part was not seen mapped"
echo "board core only: passed"
