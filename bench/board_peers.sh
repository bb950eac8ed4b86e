#!/usr/bin/env bash
# notice against what a user could pick instead, side by side in one run under Xvfb: the time
# from start to the window being shown, with the processor time and the peak memory then, for
# one note shown by notice, by zenity --text-info, by xmessage, and by a bare Qt window with
# the same widgets (the floor). Prints a Markdown table. A peer that is not installed is left
# out, with a line saying so (apt-get install zenity x11-utils puts them in).
# Usage: bench/board_peers.sh BUILD_DIR [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-31}
peers=(bare notice)
for peer in zenity xmessage; do
    if command -v "$peer" >/dev/null; then
        peers+=("$peer")
    else
        echo "$peer: not installed, left out"
    fi
done
source "$root/tests/e2e/lib.sh"
export LC_ALL=C.UTF-8
start_x

mkdir "$work/notes"
printf 'Maintenance: the server restarts on Saturday at 06:00.\r\nSave your work before you leave on Friday.\r\n' >"$work/notes/note"
note="$work/notes/note"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

declare -A label=(
    [bare]="bare Qt window, same widgets (floor)"
    [notice]="notice"
    [zenity]="zenity --text-info"
    [xmessage]="xmessage"
)
declare -A times memory cpu
for peer in "${peers[@]}"; do
    : >"$work/$peer"
done
# Each line: milliseconds to the window, peak kilobytes, processor milliseconds.
shown() { "$build/bench/window_shown" Notice "$@" 2>/dev/null || fail "no window from $1"; }
for _ in $(seq "$runs"); do
    shown "$build/bench/bare_notice" "$note" >>"$work/bare"
    shown "$build/notice/notice" "$work/notes/" "$work/notice.cfg" >>"$work/notice"
    if [ -e "$work/zenity" ]; then
        shown zenity --text-info --title=Notice --filename="$note" >>"$work/zenity"
    fi
    if [ -e "$work/xmessage" ]; then
        shown xmessage -title Notice -file "$note" >>"$work/xmessage"
    fi
done
for peer in "${peers[@]}"; do
    times[$peer]=$(cut -d' ' -f1 "$work/$peer" | median)
    memory[$peer]=$(cut -d' ' -f2 "$work/$peer" | median)
    cpu[$peer]=$(cut -d' ' -f3 "$work/$peer" | median)
done

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
{
    echo "Start-up of one note, from the command to the window becoming visible (as X reports it"
    echo "to \`bench/window_shown\`), under Xvfb with openbox: the median of $runs runs each, taken"
    echo "in turns in one run of \`bench/board_peers.sh\`. Processor time (all threads) and peak memory"
    echo "(the resident high-water mark) are taken when the window shows."
    echo
    echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null), measured $(date -u +%Y-%m-%d)."
    echo
    echo "| program | shown after (ms) | time / floor | processor (ms) | processor / floor | peak memory (MiB) |"
    echo "| --- | ---: | ---: | ---: | ---: | ---: |"
    for peer in "${peers[@]}"; do
        printf '| %s | %s | %s | %s | %s | %.1f |\n' "${label[$peer]}" \
            "${times[$peer]}" "$(ratio "${times[$peer]}" "${times[bare]}")" \
            "${cpu[$peer]}" "$(ratio "${cpu[$peer]}" "${cpu[bare]}")" \
            "$(python3 -c "print(${memory[$peer]} / 1024)")"
    done
    echo
    echo "Targets: notice within 1.05 x the bare Qt window, and not slower than zenity."
}
