#!/usr/bin/env bash
# The editor against the editors a user could pick instead (gedit, Mousepad, FeatherPad), each
# started on the same file under Xvfb with openbox, in one run: the time from the start to the
# text shown and the peak memory then, for four files:
#   lines10   lines-10MB.txt        10 MB of ordinary lines (40 to 99 letters and blanks, CR LF)
#   short     short-lines-8MB.txt   1,000,000 short lines (6 letters, CR LF: 8 MB)
#   crs       crs-16MiB.txt         16 Mi CR bytes alone (16 MiB)
#   lines100  lines-100MB.txt       100 MB of ordinary lines, as lines10
# The lines are ASCII, which every editor reads the same whatever encoding it guesses.
#
# The text shown: no hook reaches inside another program, so it is taken as the window mapped
# and then the process gone idle, for every program alike (bench/window_shown --idle):
# - the window: the first top-level window whose title names the file (gedit "NAME (FOLDER) -
#   gedit", Mousepad "PATH - Mousepad", FeatherPad "PATH"; the editor's is "Quillet") becoming
#   visible, as X reports it, or its title changing to name the file while it is visible;
# - idle: from that moment, the processor time of the process and its children (utime + stime
#   in /proc/PID/stat, all threads, in clock ticks of 10 ms) is read every 20 ms; the text is
#   shown at the last read that found it changed (grown, or less by a child that ended), once
#   1 s has passed without change (at the window's moment when none changed). A program that does its work after mapping its window
#   (reading the file, laying out or colouring the text) is timed to the end of that work.
#   Small idle work, a cursor's blink, now and then adds a tick and so up to 1 s to one run:
#   the median over the runs absorbs it.
# Not within PEERS_TIMEOUT seconds of the start (120 by default), a run is reported as "not
# shown within N s", and the program's later runs on that file are left out. A run whose
# program ends before its window shows is reported with its exit status.
# Peak memory: the sum of VmHWM (/proc/PID/status) of the process and of its children, read at
# the end of the quiet second. Windows: the program's mapped top-level windows then (by
# _NET_WM_PID); a second one is a box or a dialog, as the editor's "File too large to show",
# and the outcome column says so.
#
# The programs take turns file by file within each run, in an order that rotates from run to
# run, after one untimed start of each on a short note (which also starts the services they
# ask the session bus for). Each runs with its own settings folders (XDG_*_HOME in the
# script's folder, GSettings in memory) and one private session bus for the whole run. A peer
# that is not installed is left out with a line saying so; the script installs nothing
# (apt-get install gedit mousepad featherpad puts them in).
#
# Prints a Markdown table: per program and file, the outcome of the runs, the median time
# (with the least and greatest), the median peak memory, and the median of the per-run ratios
# of the time to the editor's in the same run on the same file (taken only where both showed
# the text in one window), with the machine line.
# Usage: bench/peers.sh BUILD_DIR [RUNS]    (3 runs by default)
# PEERS_FILES="lines10 short" picks some of the files; PEERS_TIMEOUT=SECONDS as above.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-3}
read -r -a files <<<"${PEERS_FILES:-lines10 short crs lines100}"
limit=${PEERS_TIMEOUT:-120}
quiet_ms=1000
for file in "${files[@]}"; do
    case $file in
    lines10 | short | crs | lines100) ;;
    *) echo "unknown file '$file' (lines10, short, crs, lines100)" >&2; exit 2 ;;
    esac
done
[ -x "$build/quillet/quillet" ] || { echo "no $build/quillet/quillet" >&2; exit 2; }
[ -x "$build/bench/window_shown" ] || { echo "no $build/bench/window_shown" >&2; exit 2; }

source "$root/bench/desktop.sh"
programs=(quillet)
read -r -a peers < <(installed_peers)
programs+=("${peers[@]}")

source "$root/tests/e2e/lib.sh"
# Settings and caches of the script's own, no accessibility bus, and one session bus for all.
desktop_session

declare -A name=(
    [lines10]=lines-10MB.txt [short]=short-lines-8MB.txt [crs]=crs-16MiB.txt
    [lines100]=lines-100MB.txt
)
declare -A label=(
    [lines10]="10 MB, ordinary lines" [short]="1,000,000 short lines (8 MB)"
    [crs]="16 Mi CRs alone (16 MiB)" [lines100]="100 MB, ordinary lines"
)
mkdir "$work/files"
for file in "${files[@]}"; do
    path=$work/files/${name[$file]}
    case $file in
    lines10) ordinary_lines "$path" 10000000 ;;
    lines100) ordinary_lines "$path" 100000000 ;;
    short)
        python3 -c "
import random, sys
rng = random.Random(1)
with open(sys.argv[1], 'wb') as f:
    f.write(b''.join(''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(6)).encode()
                     + b'\\r\\n' for _ in range(1_000_000)))" "$path"
        ;;
    crs) head -c $((16 << 20)) /dev/zero | tr '\0' '\r' >"$path" ;;
    esac
done
# The files stay in the page cache: every program reads them warm.
cat "$work/files"/* >/dev/null
printf 'A short note.\r\nIts second line.\r\n' >"$work/files/warm-up.txt"

command_of() {
    case $1 in
    quillet) echo "$build/quillet/quillet" ;;
    *) echo "$1" ;;
    esac
}
# run PROGRAM FILE: one line from window_shown --idle; what the program wrote on its standard
# error is left in $work/run.err.
run() {
    local program=$1 path=$2 command
    command=$(command_of "$program")
    if [ "$program" = quillet ]; then
        "$build/bench/window_shown" --idle "$quiet_ms" --timeout "$limit" Quillet "$command" "$path" \
            2>"$work/run.err" || true
    else
        "$build/bench/window_shown" --contains --idle "$quiet_ms" --timeout "$limit" \
            "$(basename "$path")" "$command" "$path" 2>"$work/run.err" || true
    fi
}

for program in "${programs[@]}"; do
    run "$program" "$work/files/warm-up.txt" >/dev/null
done

# Each line of results: RUN FILE PROGRAM then window_shown's line.
: >"$work/results"
: >"$work/reports"
declare -A given_up
for i in $(seq "$runs"); do
    for file in "${files[@]}"; do
        n=${#programs[@]}
        for j in $(seq 0 $((n - 1))); do
            program=${programs[$(((i - 1 + j) % n))]}
            [ -z "${given_up[$program.$file]:-}" ] || continue
            line=$(run "$program" "$work/files/${name[$file]}")
            [ -n "$line" ] || line="ended -1"
            echo "$i $file $program $line" >>"$work/results"
            # The editor reports a failure on its standard error as well as in its box.
            if [ "$program" = quillet ] && [ -s "$work/run.err" ]; then
                sed "s|^$work/files/||; s|^|$file\t|" "$work/run.err" >>"$work/reports"
            fi
            echo "run $i/$runs, ${name[$file]}, $program: $line" >&2
            if [ "${line%% *}" = timeout ]; then
                given_up[$program.$file]=1
                echo "$program: not shown within $limit s on ${name[$file]}, its later runs on it left out" >&2
            fi
        done
    done
done

echo "Time from the start to the text shown (the window naming the file mapped, then 1 s without"
echo "processor time: see the head of \`bench/peers.sh\`) and peak memory (VmHWM, the process and"
echo "its children), under Xvfb with openbox: the medians of $runs run(s) taken in turns in one run of \`bench/peers.sh\`."
echo
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null), measured $(date -u +%Y-%m-%d)."
echo "Versions: $(for p in "${programs[@]}"; do
    case $p in
    quillet) printf 'quillet (%s)' "$build" ;;
    *) printf ', %s %s' "$p" "$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || echo '?')" ;;
    esac
done)."
echo
python3 - "$work/results" "$limit" "${programs[*]}" "${files[*]}" \
    "$(for f in "${files[@]}"; do printf '%s=%s\t' "$f" "${label[$f]}"; done)" <<'EOF'
import statistics, sys
results, limit, programs, files, labels = sys.argv[1:6]
programs, files = programs.split(), files.split()
labels = dict(item.split('=', 1) for item in labels.split('\t') if item)
runs = {}
for line in open(results):
    f = line.split()
    runs.setdefault((f[2], f[1]), {})[int(f[0])] = f[3:]
def outcome(r):
    if r[0] == 'shown':
        return 'shown' if r[5] == '1' else f'shown with {int(r[5]) - 1} more window (a box or dialog)'
    if r[0] == 'timeout':
        return f'not shown within {limit} s'
    return f'ended with status {r[1]}'
def median(values):
    return statistics.median(values)
print('| program | file | outcome | time (s), median [least, greatest] | peak (MiB), median | time / quillet, median [least, greatest] |')
print('| --- | --- | --- | ---: | ---: | ---: |')
for file in files:
    for program in programs:
        mine = runs.get((program, file), {})
        if not mine:
            continue
        counts = {}
        for r in mine.values():
            counts[outcome(r)] = counts.get(outcome(r), 0) + 1
        text = ', '.join(f'{o} {n}/{len(mine)}' for o, n in counts.items())
        shown = {i: r for i, r in mine.items() if r[0] == 'shown'}
        if shown:
            times = [float(r[1]) / 1000 for r in shown.values()]
            peak = median([int(r[2]) / 1024 for r in shown.values()])
            time = f'{median(times):.2f} [{min(times):.2f}, {max(times):.2f}]'
            peak = f'{peak:.0f}'
        else:
            time = peak = '-'
        ratios = []
        reference = runs.get(('quillet', file), {})
        for i, r in mine.items():
            q = reference.get(i)
            if r[0] == 'shown' and r[5] == '1' and q and q[0] == 'shown' and q[5] == '1':
                ratios.append(float(r[1]) / float(q[1]))
        ratio = f'{median(ratios):.2f} [{min(ratios):.2f}, {max(ratios):.2f}]' if ratios else '-'
        print(f'| {program} | {labels[file]} | {text} | {time} | {peak} | {ratio} |')
EOF
if [ -s "$work/reports" ]; then
    echo
    echo "The editor's standard error:"
    echo
    sort -u "$work/reports" | while IFS=$'\t' read -r file text; do
        echo "- ${label[$file]}: $text"
    done
fi
