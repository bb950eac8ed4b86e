#!/usr/bin/env bash
# Both programs with a display that cannot be used: one clear line naming the program and the
# setting, status 1, and neither Qt's abort nor its advice to reinstall.
# Usage: display.sh NOTICE QUILLET
set -euo pipefail
notice=$1
quillet=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/notes"
printf 'a note\r\n' >"$work/notes/a"

# A display number that no server listens on.
n=987
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

failures=0
# check WHAT SETTING... -- PROGRAM ARGS...
check() {
    local what=$1 settings=()
    shift
    while [ "$1" != -- ]; do settings+=("$1"); shift; done
    shift
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "${settings[@]}" \
        timeout 20 "$@" >"$work/out" 2>&1 </dev/null || status=$?
    local program lines
    program=$(basename "$1")
    lines=$(wc -l <"$work/out")
    if [ "$status" != 1 ] || [ "$lines" != 1 ] || ! grep -q "^$program: " "$work/out" ||
        grep -qi 'reinstall\|abort\|core dumped' "$work/out"; then
        echo "FAIL: $program, $what: status $status, $lines lines:" >&2
        cat -v "$work/out" >&2
        failures=$((failures + 1))
    else
        printf '%-8s %-36s %s\n' "$program" "$what" "$(cat -v "$work/out")"
    fi
}

for program in "$notice" "$quillet"; do
    args=()
    [ "$program" = "$notice" ] && args=("$work/notes/" "$work/cfg")
    check "unreachable DISPLAY" DISPLAY=":$n" -- "$program" "${args[@]}"
    check "DISPLAY on a closed TCP port" DISPLAY="127.0.0.1:$n" -- "$program" "${args[@]}"
    check "WAYLAND_DISPLAY in a Wayland session" WAYLAND_DISPLAY=wayland-$n XDG_SESSION_TYPE=wayland \
        -- "$program" "${args[@]}"
    check "WAYLAND_DISPLAY alone" WAYLAND_DISPLAY=wayland-$n -- "$program" "${args[@]}"
    check "Wayland asked for by name" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-$n \
        -- "$program" "${args[@]}"
    check "no display at all" -- "$program" "${args[@]}"
    check "escape sequence in DISPLAY" DISPLAY=":$n$(printf '\033')[2J" -- "$program" "${args[@]}"
done
# The setting is shown escaped: no raw escape byte reaches the terminal.
env -u WAYLAND_DISPLAY DISPLAY=":$n$(printf '\033')[2J" "$quillet" >"$work/out" 2>&1 || true
if grep -q "$(printf '\033')" "$work/out" || ! grep -qF ':'"$n"'\x1b[2J' "$work/out"; then
    echo "FAIL: the escape sequence in DISPLAY was not shown escaped" >&2
    failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
echo "unusable displays: passed"
