#!/usr/bin/env bash
# The watch of a logged-on user's session under Xvfb with openbox, in one run:
# - idle for SECONDS (60 by default) over a quiet local folder, looked at every 60 s and every
#   5 s: the processor time it used
#   (utime + stime, clock ticks of 10 ms, from /proc/PID/stat) and its resident memory (VmRSS)
#   at the end;
# - from a note's save to its window shown (as X reports it), beside a log-on board started on
#   the same note (from the start to its window shown), in interleaved pairs; the watch's time
#   includes the half second a note must be quiet before it is shown.
# Usage: bench/watch.sh BUILD_DIR [PAIRS] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
pairs=${2:-11}
idle=${3:-60}
source "$root/tests/e2e/lib.sh"
export LC_ALL=C.UTF-8
start_x
board=$build/notice/notice
watcher=$build/noticewatch/notice-watch
mkdir "$work/notes" "$work/state" "$work/single"
cd "$work/state"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$1/status"; }
# shown_after START_NS: milliseconds from START_NS to a note window shown.
shown_after() {
    for _ in $(seq 400); do
        xdotool search --onlyvisible --name '^Notice$' >/dev/null 2>&1 && {
            echo $((($(date +%s%N) - $1) / 1000000))
            return 0
        }
        sleep 0.01
    done
    fail "no note window"
}
close_window() {
    xdotool key --window "$(xdotool search --onlyvisible --name '^Notice$' | head -n 1)" alt+c
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name '^Notice$' >/dev/null 2>&1 || return 0
        sleep 0.01
    done
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

for interval in 60 5; do
    "$watcher" "$board" "$work/notes/" notice.cfg $interval &
    pid=$!
    sleep 2
    before=$(ticks $pid)
    sleep "$idle"
    echo "idle watch over a quiet local folder for $idle s, interval $interval s ($((idle / interval)) looks): $(($(ticks $pid) - before)) ticks of 10 ms, resident $(rss $pid) MiB (targets: at most 1 tick a look; at most 12 MiB)"
    kill $pid
    wait $pid 2>/dev/null || true
done

"$watcher" "$board" "$work/notes/" notice.cfg 60 &
watch_pid=$!
sleep 1
: >"$work/watch"
: >"$work/logon"
for i in $(seq "$pairs"); do
    for side in $( ((i % 2)) && echo "watch logon" || echo "logon watch"); do
        if [ $side = watch ]; then
            start=$(date +%s%N)
            printf 'Note %s of the session.\r\n' "$i" >"$work/notes/note$i"
            shown_after "$start" >>"$work/watch"
        else
            rm -f "$work/single/"*
            printf 'Note %s at log-on.\r\n' "$i" >"$work/single/note"
            start=$(date +%s%N)
            "$board" "$work/single/" logon.cfg &
            shown_after "$start" >>"$work/logon"
        fi
        close_window
        sleep 0.3
    done
done
kill $watch_pid
watch_ms=$(median <"$work/watch")
logon_ms=$(median <"$work/logon")
# The watch's own part: its time less the half second of quiet, beside the log-on board.
ratios=$(paste "$work/watch" "$work/logon" | awk '{printf "%.2f\n", ($1 - 500) / $2}' | sort -n | tr '\n' ' ')
echo "save to window: watch ${watch_ms} ms, of which 500 ms of quiet; log-on board ${logon_ms} ms (medians of $pairs pairs); (watch - 500 ms) / log-on median $(python3 -c "print(f'{($watch_ms - 500) / $logon_ms:.2f}')"), pairs: ${ratios}(target: at most 1.2)"
