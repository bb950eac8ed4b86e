# Helpers for the benchmarks that run the programs beside other editors: a private desktop
# session, and files of ordinary lines.
# shellcheck shell=bash

# installed_peers: the editors a user could pick instead that are installed, on one line; a
# line for each one left out.
installed_peers() {
    local found=()
    for peer in gedit mousepad featherpad; do
        if command -v "$peer" >/dev/null; then
            found+=("$peer")
        else
            echo "$peer: not installed, left out" >&2
        fi
    done
    echo "${found[*]}"
}

# desktop_session: a private X server with openbox (tests/e2e/lib.sh), settings and caches of
# the script's own, no accessibility bus, and one session bus for every program started after.
desktop_session() {
    export LC_ALL=C.UTF-8
    start_x
    mkdir -m 700 "$work/runtime"
    export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data \
        XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime GSETTINGS_BACKEND=memory \
        NO_AT_BRIDGE=1
    dbus-daemon --session --nofork --nopidfile --print-address=4 4>"$work/bus" 2>"$work/bus.log" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$work/bus" ] && break
        sleep 0.05
    done
    [ -s "$work/bus" ] || fail "the session bus did not start: $(cat "$work/bus.log")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
}

# window_of PID SECONDS: a window of PID, or of a child of it, that the window manager has
# mapped within SECONDS.
window_of() {
    local pid=$1 id
    for _ in $(seq $(($2 * 20))); do
        for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            echo "$id"
            return 0
        done
        sleep 0.05
    done
    return 1
}

# ordinary_lines PATH SIZE [END [SEED]]: SIZE bytes of lines of 40 to 99 letters and blanks,
# words of 2 to 9 letters, each line followed by END (CR LF by default; a blank makes one
# line), the same bytes for the same SEED (1 by default).
ordinary_lines() {
    python3 - "$1" "$2" "${3:-$'\r\n'}" "${4:-1}" <<'EOF'
import random, sys
path, size, end, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode(), int(sys.argv[4])
rng = random.Random(seed)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
def line():
    text, length = [], rng.randint(40, 99)
    while sum(map(len, text)) + len(text) < length:
        text.append(rng.choice(words))
    return ' '.join(text)[:length].encode() + end
pool = [line() for _ in range(20000)]
with open(path, 'wb') as f:
    written = 0
    while written < size:
        chunk = b''.join(rng.choices(pool, k=10000))[:size - written]
        f.write(chunk)
        written += len(chunk)
EOF
}
