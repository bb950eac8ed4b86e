#!/usr/bin/env bash
# How long each editor's window stays frozen after a drop, the editor beside the editors a user
# could pick instead (gedit, Mousepad, FeatherPad), under Xvfb with openbox, in one run: a drop
# of a file's address and a drop of its text from a GTK program (bench/gtk_drag.py, which hands
# a long text over in pieces, as gedit or a browser does), each on an empty window. The drag is
# made with the mouse through XTEST; the window counts as frozen from the button's release until
# the source's drag has ended (the target has taken the drop) and the window has then answered
# two pings of the window manager (bench/key_answer), so the text's transfer, its layout and the
# painting it left queued are all counted.
#
# Files: 10 MB and 100 MB of ordinary lines ended by CR LF. Prints a Markdown table per size: per
# program and drop, the median of the runs in milliseconds (the greatest in brackets), "timeout"
# past BENCH_DROP_TIMEOUT seconds (60); and the editor's peak resident memory after each drop
# beside the bound of 4 times the file's size plus 128 MiB.
# Usage: bench/drop.sh BUILD_DIR [RUNS]    (3 by default)
# DROP_SIZES="10" picks some of the sizes (in MB); DROP_PROGRAMS="quillet gedit" some programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-3}
read -r -a sizes <<<"${DROP_SIZES:-10 100}"
limit=${BENCH_DROP_TIMEOUT:-60}
[ -x "$build/bench/key_answer" ] || { echo "no $build/bench/key_answer" >&2; exit 2; }

source "$root/bench/desktop.sh"
programs=(quillet)
read -r -a peers < <(installed_peers)
programs+=("${peers[@]}")
[ -z "${DROP_PROGRAMS:-}" ] || read -r -a programs <<<"$DROP_PROGRAMS"

source "$root/tests/e2e/lib.sh"
desktop_session

mkdir "$work/files"
for size in "${sizes[@]}"; do
    ordinary_lines "$work/files/lines$size.txt" $((size * 1000000))
done
cat "$work/files"/* >/dev/null

# drag_to WINDOW KIND PATH: drags KIND (text or file) of PATH from a new GTK source to the
# middle of the window, the button still down; the caller releases it.
drag_to() {
    local window=$1 source t_WIDTH t_HEIGHT
    "$root/bench/gtk_drag.py" "$2" "$3" >"$work/drag.out" 2>&1 &
    drag_pid=$!
    pids+=($!)
    for _ in $(seq $((limit * 20))); do grep -q ready "$work/drag.out" && break; sleep 0.05; done
    source=$(wait_shown "Drag source")
    eval "$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^\(WIDTH\|HEIGHT\)/t_\1/p')"
    drag_from "$source" "$window" $((t_WIDTH / 2)) $((t_HEIGHT / 2))
}

# The peak resident memory of PID and its children, in MiB.
peak_of() {
    local kilobytes=0 pid
    for pid in $1 $(pgrep -P "$1" || true); do
        kilobytes=$((kilobytes + $(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)))
    done
    echo $((kilobytes / 1024))
}

: >"$work/results"
for run in $(seq "$runs"); do
    for size in "${sizes[@]}"; do
        path=$work/files/lines$size.txt
        for kind in file text; do
            n=${#programs[@]}
            for j in $(seq 0 $((n - 1))); do
                program=${programs[$(((run - 1 + j) % n))]}
                if [ "$program" = quillet ]; then
                    "$build/quillet/quillet" >/dev/null 2>&1 &
                else
                    "$program" >/dev/null 2>&1 &
                fi
                pid=$!
                if ! win=$(window_of "$pid" "$limit"); then
                    echo "$run $size $kind $program open timeout" >>"$work/results"
                    kill -KILL "$pid" 2>/dev/null || true
                    continue
                fi
                drag_to "$win" "$kind" "$path"
                answer=$("$build/bench/key_answer" --timeout "$limit" --ended "$work/drag.out" "$win" \
                    mouseup 2>&1 || true)
                # Settled: what the drop started is done before the memory is read.
                "$build/bench/key_answer" --timeout "$limit" "$win" Shift_L >/dev/null 2>&1 || true
                echo "$run $size $kind $program ${answer#mouseup } $(peak_of "$pid")" >>"$work/results"
                echo "run $run/$runs, $size MB, $kind, $program done" >&2
                kill -KILL "$pid" "$drag_pid" 2>/dev/null || true
                wait "$pid" "$drag_pid" 2>/dev/null || true
                for _ in $(seq 100); do no_window "Drag source" && break; sleep 0.05; done
            done
        done
    done
done

echo "How long each window stays frozen after a drop on an empty window, in milliseconds: from the"
echo "mouse button's release until two answers to the window manager's ping (\`bench/drop.sh\`, under"
echo "Xvfb with openbox, a GTK drag source); the median of $runs run(s) taken in turns, the greatest"
echo "in brackets; the peak resident memory after the drop in MiB (median)."
echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(. /etc/os-release && echo "$PRETTY_NAME"), measured $(date -u +%Y-%m-%d)."
python3 - "$work/results" "${programs[*]}" "${sizes[*]}" <<'PY'
import statistics, sys
from collections import defaultdict
path, programs, sizes = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
def number(text):
    try:
        return float(text)
    except ValueError:
        return None
times, peaks = defaultdict(list), defaultdict(list)
for line in open(path):
    parts = line.split()
    if len(parts) < 5:
        continue
    run, size, kind, program, value = parts[:5]
    times[(size, kind, program)].append(value)
    # A window that did not open, or a drop not timed (a timeout, an error), has no memory.
    if number(value) is not None and len(parts) > 5 and number(parts[5]) is not None:
        peaks[(size, kind, program)].append(float(parts[5]))
def cell(key):
    values = times.get(key, [])
    numbers = [number(v) for v in values if number(v) is not None]
    if not values:
        return '-'
    if not numbers:
        return 'timeout'
    text = f"{statistics.median(numbers):.0f} [{max(numbers):.0f}]"
    if key in peaks:
        text += f", {statistics.median(peaks[key]):.0f} MiB"
    return text + (f" ({len(values) - len(numbers)} timeout)" if len(numbers) < len(values) else '')
for size in sizes:
    print(f"\n{size} MB (memory bound {4 * int(size) * 1000000 / 2**20 + 128:.0f} MiB):\n")
    print('| drop | ' + ' | '.join(programs) + ' |')
    print('|---|' + '---|' * len(programs))
    for kind, what in (('file', "the file's address"), ('text', 'its text')):
        print(f'| {what} | ' + ' | '.join(cell((size, kind, p)) for p in programs) + ' |')
PY
