#!/usr/bin/env bash
# notice against what a user could pick instead, side by side in one run under Xvfb: the time
# from start to the window being shown, and the peak memory then, for one note shown by
# notice, by zenity --text-info, by xmessage, and by a bare Qt window with the same widgets
# (the floor). Then the log-on section: 100 boards with nothing to show, started at once,
# against the board of an earlier commit (bench/login_boards.sh). Writes both to
# docs/benchmarks.md.
# Usage: bench/peers.sh BUILD_DIR [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-15}
if ! command -v zenity >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends zenity >/dev/null
fi
source "$root/tests/e2e/lib.sh"
export LC_ALL=C.UTF-8
start_x

mkdir "$work/notes"
printf 'Maintenance: the server restarts on Saturday at 06:00.\r\nSave your work before you leave on Friday.\r\n' >"$work/notes/note"
note="$work/notes/note"

# measure TITLE COMMAND...: prints "milliseconds kilobytes" for one start of COMMAND.
measure() {
    local title=$1 start pid id="" shown peak
    shift
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 5000); do
        id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && break
        sleep 0.002
    done
    shown=$((($(date +%s%N) - start) / 1000000))
    [ -n "$id" ] || fail "$title never showed"
    peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$shown $peak"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

declare -A label=(
    [bare]="bare Qt window, same widgets (floor)"
    [notice]="notice"
    [zenity]="zenity --text-info"
    [xmessage]="xmessage"
)
declare -A times memory
for peer in bare notice zenity xmessage; do
    : >"$work/$peer"
done
for _ in $(seq "$runs"); do
    measure Notice "$build/bench/bare_notice" "$note" >>"$work/bare"
    measure Notice "$build/board/notice" "$work/notes/" "$work/notice.cfg" >>"$work/notice"
    measure Notice zenity --text-info --title=Notice --filename="$note" >>"$work/zenity"
    measure Notice xmessage -title Notice -file "$note" >>"$work/xmessage"
done
for peer in bare notice zenity xmessage; do
    times[$peer]=$(cut -d' ' -f1 "$work/$peer" | median)
    memory[$peer]=$(cut -d' ' -f2 "$work/$peer" | median)
done

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
{
    echo "# Benchmarks"
    echo
    echo "Start-up of one note, from the command to the window being shown, under Xvfb with"
    echo "openbox: the median of $runs runs each, taken in turns in one run of \`bench/peers.sh\`."
    echo "Peak memory is the resident high-water mark when the window shows."
    echo
    echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null), measured $(date -u +%Y-%m-%d)."
    echo
    echo "| program | shown after (ms) | peak memory (MiB) | time / floor |"
    echo "| --- | ---: | ---: | ---: |"
    for peer in bare notice zenity xmessage; do
        printf '| %s | %s | %.1f | %s |\n' "${label[$peer]}" "${times[$peer]}" \
            "$(python3 -c "print(${memory[$peer]} / 1024)")" "$(ratio "${times[$peer]}" "${times[bare]}")"
    done
    echo
    echo "Targets: notice within 1.2 x the bare Qt window, and not slower than zenity."
} >"$root/docs/benchmarks.md"
cat "$root/docs/benchmarks.md"

# The log-on section, on an X server of its own.
echo >>"$root/docs/benchmarks.md"
bash "$root/bench/login_boards.sh" "$build" | tee -a "$root/docs/benchmarks.md"
