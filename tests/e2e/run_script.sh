#!/usr/bin/env bash
# scripts/run, as a new user tries it, run twice under Xvfb with openbox: each run shows the
# sample notes until the last is closed, the user's own log-on configuration file stays as it
# was, and the second run builds nothing.
# Usage: run_script.sh SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/lib.sh"
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
if [ "$build" != "$src/build" ]; then
    echo "SKIP: scripts/run builds $src/build, and this is the build in $build"
    exit 77
fi
export LC_ALL=C.UTF-8
export HOME="$work/home"
unset XDG_STATE_HOME
own="$HOME/.local/state/notice/notice.cfg"
mkdir -p "$(dirname "$own")"
printf '01/01/26 09:00:00\r\n' >"$own"
before=$(bytes "$own")
start_x
for run in 1 2; do
    start "run$run" bash "$src/scripts/run"
    shown=0
    for _ in $(seq 20); do
        id=""
        for _ in $(seq 1200); do
            id=$(xdotool search --onlyvisible --name '^Notice$' 2>/dev/null | head -n 1 || true)
            [ -n "$id" ] || ! running "run$run" || { sleep 0.05; continue; }
            break
        done
        [ -n "$id" ] || break
        key "$(wait_window Notice)" alt+c
        shown=$((shown + 1))
        sleep 0.3
    done
    [ "$(wait_exit "run$run" 10)" = 0 ] || fail "scripts/run ended with $(cat "$work/run$run.status")"
    [ "$shown" -gt 0 ] || fail "run $run showed no note"
    grep -q "Ctrl+C" "$work/run$run.out" || fail "run $run did not say how to end it"
done
grep -q "ninja: no work to do" "$work/run2.out" || fail "the second run built: $(cat "$work/run2.out")"
[ "$(bytes "$own")" = "$before" ] || fail "the user's own configuration file changed"
echo "scripts/run: passed"
