# Helpers for end-to-end tests: a private X server with a window manager (or none), programs
# started with their exit status collected, windows found by title, text read through the
# clipboard.
# shellcheck shell=bash
set -euo pipefail
# A command that fails outside a condition ends the test: name it, so that a failure seen only
# in CI says where it happened. Subshells (a started program's, a command substitution's) pass
# their failure on to the test's own shell, which names it.
set -E
trap 'status=$?; [ "$BASHPID" = $$ ] &&
    echo "FAIL: ${0##*/}:$LINENO: \"$BASH_COMMAND\" exited $status" >&2' ERR

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        # Only what this test started and still runs: the number of one that has ended may be
        # another program's by now, one of a build that runs beside the test, say.
        running_child "$pid" || continue
        pkill -P "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# running_child PID: PID is a process that this shell started and that has not been reaped.
running_child() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }

fail() {
    echo "FAIL: $*" >&2
    # What the programs said, for a failure seen only in CI.
    for out in "$work"/*.out; do
        [ -s "$out" ] && { echo "--- $(basename "$out"):"; tail -n 20 "$out"; } >&2
    done
    [ -n "${DISPLAY:-}" ] && import -window root "$work/failure.png" 2>/dev/null &&
        cp "$work/failure.png" "${E2E_ARTIFACTS:-/tmp}/$(basename "$0" .sh)-failure.png" 2>/dev/null
    exit 1
}

# start_x: a private X server with the window manager that E2E_WM names: openbox (the
# default), xfwm4 (Xfce's, with the session bus its settings daemon needs), or none.
start_x() {
    exec 3<> <(:)
    Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    local display="" wm=${E2E_WM:-openbox}
    for _ in $(seq 100); do
        read -r -t 0.1 display <&3 || true
        [ -n "$display" ] && break
    done
    [ -n "$display" ] || fail "Xvfb did not start"
    export DISPLAY=":$display"
    case $wm in
    none) return 0 ;;
    openbox) openbox >"$work/wm.log" 2>&1 & ;;
    # xfwm4 reads its settings from xfconfd, which the session bus starts; its files go to
    # the test's own folder.
    xfwm4)
        XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1 \
            dbus-run-session -- xfwm4 --compositor=off >"$work/wm.log" 2>&1 &
        ;;
    *) fail "unknown window manager '$wm'" ;;
    esac
    pids+=($!)
    # The window manager is ready once it owns the window manager selection; a loaded machine
    # can take many seconds to start one.
    for _ in $(seq 600); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    fail "$wm did not start: $(cat "$work/wm.log")"
}

# start NAME PROGRAM ARGS...: runs PROGRAM in the background; its exit status lands in
# $work/NAME.status, and the process that waits for it is $work/NAME.pid.
start() {
    local name=$1
    shift
    rm -f "$work/$name.status"
    ( set +e; "$@" >"$work/$name.out" 2>&1; echo $? >"$work/$name.status" ) &
    pids+=($!)
    echo $! >"$work/$name.pid"
}

# wait_exit NAME [SECONDS]: prints the exit status, or fails when the program still runs.
wait_exit() {
    local name=$1 limit=${2:-10}
    for _ in $(seq $((limit * 20))); do
        [ -s "$work/$name.status" ] && { cat "$work/$name.status"; return 0; }
        sleep 0.05
    done
    fail "$name still runs after ${limit}s"
}

running() { [ ! -s "$work/$1.status" ]; }

# wait_window TITLE: prints the id of the visible window whose title is exactly TITLE, once it
# has the focus.
wait_window() {
    local title=$1 id
    for i in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
        # Keys go to the focused window: wait until the window manager has given it the focus.
        [ -n "$id" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ] && { echo "$id"; return 0; }
        # Whether a new window gets the focus is the window manager's choice, and a busy one
        # starting up (xfwm4 with its settings daemon) may not give it: after 5 s the test asks
        # for it, as a user's click would. Without a window manager nothing is asked.
        [ -n "$id" ] && [ "$i" = 100 ] && [ "${E2E_WM:-openbox}" != none ] &&
            xdotool windowactivate "$id" 2>/dev/null
        sleep 0.05
    done
    fail "no active window titled '$title'"
}

# wait_shown TITLE: prints the id of the window titled exactly TITLE once it is mapped, with
# or without a window manager to give it the focus.
wait_shown() {
    local id
    # Up to 20 s: with the whole suite running at once, a new client can take more than 10.
    for _ in $(seq 400); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    fail "no window titled '$1' was shown"
}

# centred WINDOW NAME [X Y W H]: fails unless the centre of the window's client area (without
# the window manager's frame) is the centre of the area given (the whole screen by default), to
# the pixel that an odd size leaves over, or to the pixels of one scaled pixel where
# centre_slack says so.
centred() {
    local x y w h ax=0 ay=0 aw ah
    eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
        /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
    if [ $# -ge 6 ]; then
        ax=$3 ay=$4 aw=$5 ah=$6
    else
        eval "$(xwininfo -root | awk '/Width:/ {print "aw=" $2} /Height:/ {print "ah=" $2}')"
    fi
    local dx=$((2 * x + w - 2 * ax - aw)) dy=$((2 * y + h - 2 * ay - ah))
    local slack=${centre_slack:-1}
    [ "${dx#-}" -le "$slack" ] && [ "${dy#-}" -le "$slack" ] ||
        fail "$2 is not centred: ${w}x${h} at $x,$y in ${aw}x${ah} at $ax,$ay"
}

no_window() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# key WINDOW KEYS...: sends keys one at a time to the focused window, which must be WINDOW
# or a window it opened, with a pause that lets an animated button finish before the next
# press. The keys go through XTEST, as a keyboard's would, so a key that closes a window
# releases its modifiers all the same.
key() {
    shift
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.25
    done
}

# read_text WINDOW X Y [TYPE]: clicks into the text box at X,Y of the window and prints what
# it holds, as copied to the clipboard (as TYPE when given). The clipboard holds a mark first,
# so that what a copy that has not happened yet leaves there is never read for the text.
read_text() {
    local window=$1 x=$2 y=$3 type=${4:-}
    printf 'not copied yet' | xclip -selection clipboard -i 2>/dev/null
    xdotool mousemove --window "$window" "$x" "$y" click 1
    sleep 0.2
    key "$window" ctrl+a ctrl+c
    for _ in $(seq 100); do
        if xclip -o -selection clipboard ${type:+-t "$type"} >"$work/clipboard" 2>/dev/null &&
            [ "$(cat "$work/clipboard")" != "not copied yet" ]; then
            cat "$work/clipboard"
            return 0
        fi
        sleep 0.05
    done
    fail "nothing was copied from the window"
}

# bytes FILE: the file's content as hex, for exact comparison.
bytes() { od -An -tx1 -v "$1" | tr -s ' \n' ' '; }
hex() { printf '%b' "$1" | od -An -tx1 -v | tr -s ' \n' ' '; }

# count_windows TITLE: how many visible windows have exactly that title.
count_windows() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }

# wait_count TITLE N: waits until N visible windows have that title.
wait_count() {
    for _ in $(seq 200); do
        [ "$(count_windows "$1")" = "$2" ] && return 0
        sleep 0.05
    done
    fail "expected $2 windows titled '$1', found $(count_windows "$1")"
}

# type_text TEXT: types into the focused window.
type_text() {
    xdotool type --delay 30 "$1"
    sleep 0.2
}

# wait_file FILE: waits until FILE exists.
wait_file() {
    for _ in $(seq 200); do
        [ -e "$1" ] && return 0
        sleep 0.05
    done
    fail "$1 was not written"
}

# wait_other WINDOW TITLE: waits until another window than WINDOW, titled TITLE (a message box
# or a question), has the focus, and prints its id; up to 20 s, as a sanitizer build on a busy
# machine may take that long to save and report.
wait_other() {
    local active
    for _ in $(seq 400); do
        active=$(xdotool getactivewindow 2>/dev/null || true)
        [ -n "$active" ] && [ "$active" != "$1" ] &&
            [ "$(xdotool getwindowname "$active" 2>/dev/null)" = "$2" ] && { echo "$active"; return 0; }
        sleep 0.05
    done
    fail "no other window titled '$2' took the focus"
}

# wait_question WINDOW: waits until the question, a second window titled Quillet, has the focus.
wait_question() { wait_other "$1" Quillet >/dev/null; }

# menu WINDOW LETTER: opens the File menu once WINDOW has the focus back (a dialog that has
# just closed may still hold it) and chooses the item of LETTER once the menu is up, so that
# a busy machine cannot turn the letter into typed text.
menu() {
    local before
    for _ in 1 2 3; do
        for _ in $(seq 100); do
            [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && break
            sleep 0.05
        done
        before=$(xdotool search --onlyvisible --classname '^quillet$' 2>/dev/null | wc -l)
        xdotool key alt+f
        for _ in $(seq 60); do
            if [ "$(xdotool search --onlyvisible --classname '^quillet$' 2>/dev/null | wc -l)" -gt "$before" ]; then
                sleep 0.1
                key "$1" "$2"
                return 0
            fi
            sleep 0.05
        done
    done
    fail "the File menu did not open"
}

# drag_from SOURCE WINDOW X Y: presses the first mouse button in the middle of the window
# SOURCE's top left corner and moves the pointer in steps to X, Y of WINDOW, as a hand does, so
# that the source starts its drag and the target sees it come; the button stays down for the
# caller to release.
drag_from() {
    local s_X s_Y t_X t_Y
    eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/s_/')"
    eval "$(xdotool getwindowgeometry --shell "$2" | sed 's/^/t_/')"
    local sx=$((s_X + 50)) sy=$((s_Y + 50)) tx=$((t_X + $3)) ty=$((t_Y + $4))
    xdotool mousemove "$sx" "$sy"
    sleep 0.2
    xdotool mousedown 1
    for i in $(seq 1 12); do
        xdotool mousemove $((sx + (tx - sx) * i / 12)) $((sy + (ty - sy) * i / 12))
        sleep 0.05
    done
    sleep 0.4
}
