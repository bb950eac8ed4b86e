#!/usr/bin/env bash
# The board in a Wayland session, under weston's headless backend: where XWayland is there too
# (DISPLAY set), the board is an X client with its window rules; where the user chose Wayland,
# or there is no XWayland, it is a Wayland client that asks for what the protocol allows. A
# client cannot see where a Wayland compositor puts a window: the X side shows what the board
# asked for and where weston put it, the Wayland side the requests the board sent. With
# E2E_SCREENSHOTS set, a picture of each session goes there.
# Usage: wayland.sh NOTICE
source "$(dirname "$0")/lib.sh"
notice=$1
export LC_ALL=C.UTF-8
mkdir "$work/notes"
printf 'A note\r\n' >"$work/notes/note"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# start_weston XWAYLAND: weston on a socket of its own, with XWayland (yes) or without (no).
start_weston() {
    local socket="notice-test-$BASHPID-$RANDOM" options=()
    [ "$1" = yes ] && options+=(--xwayland)
    weston --backend=headless-backend.so --socket="$socket" --width=1024 --height=768 --use-pixman \
        --idle-time=0 --debug "${options[@]}" >"$work/weston.log" 2>&1 &
    weston_pid=$!
    pids+=("$weston_pid")
    for _ in $(seq 400); do
        [ -S "$XDG_RUNTIME_DIR/$socket" ] && ! { [ "$1" = yes ] &&
            ! grep -q 'xserver listening on display' "$work/weston.log"; } && break
        sleep 0.05
    done
    [ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not start: $(tail -n 20 "$work/weston.log")"
    wayland_display=$socket
    xwayland_display=""
    [ "$1" = yes ] &&
        xwayland_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
    if [ "$1" = broken ]; then
        local n=987
        while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
        xwayland_display=":$n"
    fi
    return 0
}

stop_weston() {
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
}

# The Wayland requests that describe the notice window's surface.
requests() { grep -oE -- '-> xdg_toplevel@[0-9]+\.[a-z_]+\([^)]*\)' "$work/board.out" | sed 's/^-> xdg_toplevel@[0-9]*\.//'; }

# XWayland offered (broken: DISPLAY names a server that does not answer), the user's platform
# choice, the platform the board is expected on.
sessions=(
    "yes    -       x11"
    "yes    wayland wayland"
    "no     -       wayland"
    "broken -       wayland"
)
for session in "${sessions[@]}"; do
    read -r xwayland chosen platform <<<"$session"
    what="XWayland $xwayland, QT_QPA_PLATFORM ${chosen}"
    start_weston "$xwayland"
    # As a Wayland session sets it, and as Qt looks at it to choose its platform.
    settings=(XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$wayland_display" WAYLAND_DEBUG=client)
    [ -n "$xwayland_display" ] && settings+=(DISPLAY="$xwayland_display")
    [ "$chosen" != - ] && settings+=(QT_QPA_PLATFORM="$chosen")
    start board env "${settings[@]}" "$notice" "$work/notes/" "$work/board.cfg"
    if [ "$platform" = x11 ]; then
        export DISPLAY=$xwayland_display
        win=$(wait_shown Notice)
        hints=$(xprop -id "$win" WM_NORMAL_HINTS _MOTIF_WM_HINTS)
        # The place asked for: the centre of XWayland's one screen.
        grep -q 'specified location: 364, 309' <<<"$hints" &&
            grep -q 'minimum size: 296 by 150' <<<"$hints" &&
            grep -q 'maximum size: 296 by 150' <<<"$hints" &&
            grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x0, 0xa, 0x0, 0x0' <<<"$hints" ||
            fail "$what: the notice window does not ask for its rules: $hints"
        place=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
            /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h " at " x "," y}')
        echo "$what: an X window; weston put it ${place}"
        unset DISPLAY
    else
        for _ in $(seq 200); do
            requests | grep -q '^set_app_id' && break
            sleep 0.05
        done
        expected='set_min_size(296, 150) set_max_size(296, 150) set_title("Notice") set_app_id("org.noticeboard.Notice")'
        [ "$(requests | tr '\n' ' ' | sed 's/ $//')" = "$expected" ] ||
            fail "$what: the notice window's requests differ: $(requests | tr '\n' ' ')"
        if [ "$xwayland" = yes ]; then
            ! DISPLAY=$xwayland_display xdotool search --name '^Notice$' >/dev/null 2>&1 ||
                fail "$what: the board went to XWayland though Wayland was chosen"
        fi
        echo "$what: a Wayland window, asking for $(requests | tr '\n' ' ')"
    fi
    running board || fail "$what: the board ended: $(tail -n 5 "$work/board.out")"
    if [ -n "${E2E_SCREENSHOTS:-}" ]; then
        sleep 0.5
        (cd "$E2E_SCREENSHOTS" && WAYLAND_DISPLAY=$wayland_display weston-screenshooter >/dev/null 2>&1 &&
            mv "$(ls -t wayland-screenshot-*.png | head -n 1)" "wayland-xwayland-$xwayland-$platform.png")
    fi
    pkill -P "$(cat "$work/board.pid")" 2>/dev/null || true
    wait_exit board >/dev/null
    stop_weston
done
echo "Wayland sessions: passed"
