#!/usr/bin/env bash
# How long each window stays frozen after the ordinary moves of a user, the editor and the board
# beside the editors a user could pick instead (gedit, Mousepad, FeatherPad), under Xvfb with
# openbox, in one run. A window counts as frozen from the key until it answers the window
# manager's ping sent right after it (bench/key_answer): a program answers from its event loop,
# so only once the key's work is done.
#
# Files: lines10 (10 MB of ordinary lines, CR LF), lf10 (the same lines ended by LF alone, as
# nearly every text file on Linux), line10 (one line of 10 MB of words), lines100 (100 MB of
# ordinary lines, CR LF). Each program opens each file, and once its window answers its first
# ping, takes in turn: Ctrl+End, Ctrl+Home, Ctrl+End again, Page Up, a keystroke, select all,
# Delete, undo, redo, the undo of that again; then a paste of 10 MB of text (xclip offers it),
# a keystroke after it and that keystroke's undo. Redo is each program's own key. The board
# (notice, read-only) takes the moves alone.
#
# Prints a Markdown table: per program, file and action, the median of the runs in
# milliseconds (the greatest in brackets); "timeout" past BENCH_FREEZE_TIMEOUT seconds (60).
# Usage: bench/freeze.sh BUILD_DIR [RUNS]    (3 by default)
# FREEZE_FILES="lines10 lf10" picks some of the files; FREEZE_PROGRAMS likewise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-3}
read -r -a files <<<"${FREEZE_FILES:-lines10 lf10 line10 lines100}"
limit=${BENCH_FREEZE_TIMEOUT:-60}
[ -x "$build/bench/key_answer" ] || { echo "no $build/bench/key_answer" >&2; exit 2; }

source "$root/bench/desktop.sh"
programs=(quillet notice)
read -r -a peers < <(installed_peers)
programs+=("${peers[@]}")
[ -z "${FREEZE_PROGRAMS:-}" ] || read -r -a programs <<<"$FREEZE_PROGRAMS"

source "$root/tests/e2e/lib.sh"
desktop_session

mkdir "$work/files"
ordinary_lines "$work/files/lines10.txt" 10000000
ordinary_lines "$work/files/lf10.txt" 10000000 $'\n'
ordinary_lines "$work/files/line10.txt" 10000000 ' '
ordinary_lines "$work/files/lines100.txt" 100000000
ordinary_lines "$work/files/paste.txt" 10000000 $'\n' 2
cat "$work/files"/* >/dev/null

redo_key() {
    case $1 in
    quillet | gedit | featherpad | mousepad) echo ctrl+shift+z ;;
    esac
}

: >"$work/results"
for run in $(seq "$runs"); do
    for file in "${files[@]}"; do
        n=${#programs[@]}
        for j in $(seq 0 $((n - 1))); do
            program=${programs[$(((run - 1 + j) % n))]}
            path=$work/files/$file.txt
            if [ "$program" = notice ]; then
                rm -rf "$work/notes" "$work/board.cfg"
                mkdir "$work/notes"
                ln -s "$path" "$work/notes/note"
                : >"$work/board.cfg"
                "$build/notice/notice" "$work/notes/" "$work/board.cfg" >/dev/null 2>&1 &
            elif [ "$program" = quillet ]; then
                "$build/quillet/quillet" "$path" >/dev/null 2>&1 &
            else
                "$program" "$path" >/dev/null 2>&1 &
            fi
            pid=$!
            if ! win=$(window_of "$pid" "$limit"); then
                echo "$run $file $program open timeout" >>"$work/results"
                kill -KILL "$pid" 2>/dev/null || true
                continue
            fi
            xdotool windowactivate "$win" 2>/dev/null || true
            keys=(ctrl+End ctrl+Home ctrl+End Prior)
            if [ "$program" != notice ]; then
                keys+=(x ctrl+a Delete ctrl+z "$(redo_key "$program")" ctrl+z)
            fi
            "$build/bench/key_answer" --timeout "$limit" "$win" "${keys[@]}" 2>&1 |
                sed "s/^/$run $file $program /" >>"$work/results" || true
            if [ "$program" != notice ]; then
                xclip -selection clipboard -i "$work/files/paste.txt" 2>/dev/null
                "$build/bench/key_answer" --timeout "$limit" "$win" ctrl+End ctrl+v x ctrl+z 2>&1 |
                    tail -n 3 | sed "s/^/$run $file $program paste:/" >>"$work/results" || true
            fi
            echo "run $run/$runs, $file, $program done" >&2
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        done
    done
done

echo "How long each window stays frozen after a key, in milliseconds: the key sent through XTEST,"
echo "then the window manager's ping, until its answer (\`bench/freeze.sh\`, under Xvfb with openbox);"
echo "the median of $runs run(s) taken in turns, the greatest in brackets."
echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(. /etc/os-release && echo "$PRETTY_NAME"), measured $(date -u +%Y-%m-%d)."
echo
python3 - "$work/results" "${programs[*]}" "${files[*]}" <<'EOF'
import statistics, sys
from collections import defaultdict
path, programs, files = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
times, keys, seen = defaultdict(list), defaultdict(list), defaultdict(int)
for line in open(path):
    parts = line.split()
    if len(parts) < 5:
        continue
    run, file, program, key, value = parts[:5]
    # The same key twice in a run (Ctrl+End, undo) is two actions: the second is "KEY, again".
    seen[(run, file, program, key)] += 1
    if seen[(run, file, program, key)] > 1:
        key += ", again"
    if key not in keys[file]:
        keys[file].append(key)
    times[(file, program, key)].append(value)
def cell(values):
    numbers = [float(v) for v in values if v != 'timeout']
    if not values:
        return '-'
    if not numbers:
        return 'timeout'
    text = f"{statistics.median(numbers):.0f} [{max(numbers):.0f}]"
    return text + (f" ({len(values) - len(numbers)} timeout)" if len(numbers) < len(values) else '')
for file in files:
    present = [p for p in programs if any((file, p, k) in times for k in keys[file])]
    print(f"\n{file}:\n")
    print('| action | ' + ' | '.join(present) + ' |')
    print('|---|' + '---|' * len(present))
    for k in keys[file]:
        print(f'| {k} | ' + ' | '.join(cell(times.get((file, p, k), [])) for p in present) + ' |')
EOF
