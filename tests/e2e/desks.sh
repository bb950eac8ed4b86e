#!/usr/bin/env bash
# The windows of both programs on a desk of two monitors with a panel, under openbox and xfwm4
# and with no window manager: every window is centred on the main monitor's area that the panel leaves
# free, and the notice window has the keyboard without a click. Xorg's dummy driver gives real
# RandR outputs, which Xvfb does not. E2E_SCREENSHOTS names a folder for a picture of each desk.
# Usage: desks.sh NOTICE QUILLET
source "$(dirname "$0")/lib.sh"
notice=$1
quillet=$2
export LC_ALL=C.UTF-8
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: Xorg with a configuration file of the test's own needs root"
    exit 77
fi

cat >"$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 2304 1024
    EndSubSection
EndSection
CONF
exec 3<> <(:)
Xorg -displayfd 3 -config "$work/xorg.conf" -noreset -nolisten tcp -sharevts -novtswitch \
    -logfile "$work/xorg.log" >"$work/xorg.out" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 300); do
    read -r -t 0.1 display <&3 || true
    [ -n "$display" ] && break
done
[ -n "$display" ] || fail "Xorg did not start: $(tail -n 20 "$work/xorg.out")"
export DISPLAY=":$display"
xrandr --newmode 1280x1024 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync
xrandr --addmode DUMMY1 1280x1024
xrandr --output DUMMY0 --mode 1024x768 --pos 0x0 --output DUMMY1 --mode 1280x1024 --pos 1024x0
[ "$(xrandr --listmonitors | head -n 1)" = "Monitors: 2" ] || fail "two monitors were not set up: $(xrandr)"
# A desktop's colour, so that a picture of the desk shows where the windows are.
xsetroot -solid '#5a7894'

# Each monitor's place: x y width height.
declare -A monitor=([DUMMY0]="0 0 1024 768" [DUMMY1]="1024 0 1280 1024")
panel_height=30

mkdir "$work/notes"
printf 'A note\r\n' >"$work/notes/note"

# closes_with_alt_c NAME: presses Alt+C, again while the board still runs (a loaded machine can lose a
# press), and waits for the board to end with status 0.
closes_with_alt_c() {
    for _ in 1 2 3; do
        xdotool key alt+c
        for _ in $(seq 40); do running "$1" && sleep 0.05; done
        running "$1" || break
    done
    [ "$(wait_exit "$1")" = 0 ] || fail "$what: Alt+C did not end the board"
}

# stop NAME: ends a program that has no way of its own to end here.
stop() { pkill -P "$(cat "$work/$1.pid")" 2>/dev/null || true; wait_exit "$1" >/dev/null; }

# Window manager (openbox, xfwm4, none, or crashed: openbox killed, its properties left behind on the root window),
# primary output (none: the pointer chooses), the monitor under the pointer, and what tells the
# free area: the panel's strut along the top of the main monitor, or per-monitor work areas on
# the root window as GNOME's window manager publishes them (which reserve 40 pixels at the
# main monitor's bottom, and override the strut), and the programs' scale (QT_SCALE_FACTOR, as
# on a screen of high density: half a scaled pixel is lost to rounding). The main monitor is
# the primary one, or the pointer's.
desks=(
    "openbox DUMMY0 DUMMY1 strut     1"
    "openbox DUMMY1 DUMMY0 strut     1"
    "none    DUMMY0 DUMMY1 strut     1"
    "none    DUMMY1 DUMMY0 strut     1"
    "openbox none   DUMMY1 strut     1"
    "none    none   DUMMY0 strut     1"
    "crashed DUMMY1 DUMMY0 strut     1"
    "xfwm4   DUMMY1 DUMMY0 strut     1"
    "none    DUMMY1 DUMMY0 workareas 1"
    "none    DUMMY0 DUMMY1 workareas 1"
    "openbox DUMMY1 DUMMY0 strut     2"
    "none    DUMMY0 DUMMY1 strut     2"
)
for desk in "${desks[@]}"; do
    read -r wm primary pointer reserved scale <<<"$desk"
    what="$wm, primary $primary, pointer on $pointer, $reserved, scale $scale"
    export QT_SCALE_FACTOR=$scale
    centre_slack=$scale
    if [ "$wm" = xfwm4 ] && ! command -v xfwm4 >/dev/null; then
        echo "$what: left out, xfwm4 is not installed"
        continue
    fi
    main=$primary
    [ "$primary" = none ] && main=$pointer
    if [ "$primary" = none ]; then xrandr --noprimary; else xrandr --output "$primary" --primary; fi
    read -r mx my mw mh <<<"${monitor[$main]}"
    read -r px py pw ph <<<"${monitor[$pointer]}"
    xdotool mousemove $((px + pw - 5)) $((py + ph - 5))
    area=("$mx" $((my + panel_height)) "$mw" $((mh - panel_height)))
    if [ "$reserved" = workareas ]; then
        area=("$mx" "$my" "$mw" $((mh - 40)))
        other=DUMMY0
        [ "$main" = DUMMY0 ] && other=DUMMY1
        read -r ox oy ow oh <<<"${monitor[$other]}"
        xprop -root -f _GTK_WORKAREAS_D0 32c -set _GTK_WORKAREAS_D0 \
            "$ox,$oy,$ow,$oh,$mx,$my,$mw,$((mh - 40))"
    fi

    wm_pid=""
    case $wm in
    # Its settings daemon needs a session bus; its files go to the test's own folder.
    xfwm4)
        XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1 \
            dbus-run-session -- xfwm4 --compositor=off >"$work/wm.log" 2>&1 &
        ;;
    openbox | crashed) openbox >"$work/wm.log" 2>&1 & ;;
    esac
    if [ "$wm" != none ]; then
        wm_pid=$!
        pids+=("$wm_pid")
        # Ready once the window it names on the root window names itself: a loaded machine can
        # take many seconds, and an earlier manager's leftovers do not count.
        ready=""
        for _ in $(seq 600); do
            wm_window=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ {print $NF}')
            [ -n "$wm_window" ] && xprop -id "$wm_window" _NET_SUPPORTING_WM_CHECK 2>/dev/null |
                grep -q "$wm_window" && ready=yes && break
            sleep 0.05
        done
        [ -n "$ready" ] || fail "$what: the window manager did not start: $(cat "$work/wm.log")"
    fi
    if [ "$wm" = crashed ]; then
        kill -KILL "$wm_pid"
        wait "$wm_pid" 2>/dev/null || true
        wm_pid=""
        xprop -root _NET_SUPPORTED | grep -q _NET_ACTIVE_WINDOW || fail "openbox left no trace behind"
    fi
    # A panel: a window that reserves the top of the main monitor.
    xmessage -buttons "" -geometry "${mw}x${panel_height}+${mx}+${my}" -title Panel \
        "A panel along the top of the main monitor" >"$work/panel.out" 2>&1 &
    panel_pid=$!
    pids+=("$panel_pid")
    panel=$(wait_shown Panel)
    xprop -id "$panel" -f _NET_WM_STRUT_PARTIAL 32c -set _NET_WM_STRUT_PARTIAL \
        "0,0,$panel_height,0,0,0,0,0,$mx,$((mx + mw - 1)),0,0"
    if [ "$wm" = openbox ] || [ "$wm" = xfwm4 ]; then
        for _ in $(seq 200); do
            xprop -root _NET_WORKAREA 2>/dev/null | grep -q "= 0, $panel_height," && break
            sleep 0.05
        done
    fi

    start board "$notice" "$work/notes/" "$work/board.cfg"
    board=$(wait_shown Notice)
    centred "$board" "$what: the notice window" "${area[@]}"
    [ -n "${E2E_SCREENSHOTS:-}" ] && [ "$reserved" = strut ] && [ "$scale" = 1 ] && sleep 0.5 &&
        import -window root "$E2E_SCREENSHOTS/desk-$wm-primary-$primary.png"
    closes_with_alt_c board

    start usage "$notice"
    centred "$(wait_shown "Notice: Usage")" "$what: the usage window" "${area[@]}"
    stop usage

    start editor "$quillet"
    centred "$(wait_shown Quillet)" "$what: the editor window" "${area[@]}"
    stop editor

    # The failure box, too, and it has the keyboard: Return answers it.
    start fails "$notice" "$work/notes/" "$work/missing/board.cfg"
    board=$(wait_shown Notice)
    for _ in 1 2 3; do
        xdotool key alt+d alt+c
        for _ in $(seq 40); do [ "$(count_windows Notice)" = 2 ] || sleep 0.05; done
        [ "$(count_windows Notice)" = 2 ] && break
    done
    wait_count Notice 2
    box=$(xdotool search --onlyvisible --name '^Notice$' | grep -vx "$board")
    centred "$box" "$what: the failure box" "${area[@]}"
    for _ in 1 2 3; do
        xdotool key Return
        for _ in $(seq 40); do running fails && sleep 0.05; done
        running fails || break
    done
    [ "$(wait_exit fails)" = 1 ] || fail "$what: the failure box did not end the board with status 1"

    xprop -root -remove _GTK_WORKAREAS_D0
    kill "$panel_pid"
    wait "$panel_pid" 2>/dev/null || true
    if [ -n "$wm_pid" ]; then
        pkill -P "$wm_pid" 2>/dev/null || true
        kill "$wm_pid" 2>/dev/null || true
        wait "$wm_pid" 2>/dev/null || true
    fi
    echo "$what: passed"
done
echo "desks of two monitors: passed"
