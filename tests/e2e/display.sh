#!/usr/bin/env bash
# Both programs with a display that cannot be used: one clear line naming the program and the
# setting, status 1, and neither Qt's abort nor its advice to reinstall.
# Usage: display.sh NOTICE QUILLET
set -euo pipefail
notice=$1
quillet=$2
source "$(dirname "$0")/copyboard.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/notes"
printf 'a note\r\n' >"$work/notes/a"

# As in a session: a runtime folder of the user's own, where a Wayland server's socket would be.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Qt's platform plugins without the Wayland ones, as on a machine where they are not installed.
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
mkdir "$work/platforms"
ln -s "$plugins/platforms/libqxcb.so" "$work/platforms/"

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
    # The program is the first word that names one of the two.
    for program in "$@"; do
        program=$(basename -- "$program")
        [ "$program" = notice ] || [ "$program" = quillet ] && break
    done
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
    check "no Wayland plugin, Wayland session" WAYLAND_DISPLAY=wayland-$n XDG_SESSION_TYPE=wayland \
        QT_QPA_PLATFORM_PLUGIN_PATH="$work/platforms" -- "$program" "${args[@]}"
    check "no Wayland plugin, asked for by name" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-$n \
        QT_QPA_PLATFORM_PLUGIN_PATH="$work/platforms" -- "$program" "${args[@]}"
    check "DISPLAY and WAYLAND_DISPLAY, neither reachable" DISPLAY=":$n" WAYLAND_DISPLAY=wayland-$n \
        XDG_SESSION_TYPE=wayland -- "$program" "${args[@]}"
    check "no display at all" -- "$program" "${args[@]}"
    check "escape sequence in DISPLAY" DISPLAY=":$n$(printf '\033')[2J" -- "$program" "${args[@]}"
done
# The same as a user without privileges, from copies that such a user can reach.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    cp "$quillet" "$work/quillet"
    for copy in "$(copy_board "$notice" "$work")" "$work/quillet"; do
        args=()
        [ "$copy" = "$work/quillet" ] || args=("$work/notes/" "$work/cfg")
        check "unreachable DISPLAY, as nobody" DISPLAY=":$n" -- \
            setpriv --reuid=65534 --regid=65534 --clear-groups "$copy" "${args[@]}"
    done
fi
# The setting is shown escaped: no raw escape byte reaches the terminal.
env -u WAYLAND_DISPLAY DISPLAY=":$n$(printf '\033')[2J" "$quillet" >"$work/out" 2>&1 || true
if grep -q "$(printf '\033')" "$work/out" || ! grep -qF ':'"$n"'\x1b[2J' "$work/out"; then
    echo "FAIL: the escape sequence in DISPLAY was not shown escaped" >&2
    failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
echo "unusable displays: passed"
