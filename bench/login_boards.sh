#!/usr/bin/env bash
# The log-on of a busy shared server: 100 boards started at once under Xvfb with openbox,
# every one of their 50 notes suppressed by a configuration file of 1,000 lines, timed from
# the first start to the last end, with the CPU time they took together. The baseline is the
# board of commit 9c04b63, built here beside this one in a temporary git worktree; the two
# take turns. Prints a Markdown section.
# Usage: bench/login_boards.sh BUILD_DIR [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-9}
baseline_commit=9c04b63
boards=100
source "$root/tests/e2e/lib.sh"
export LC_ALL=C.UTF-8

baseline="$work/baseline"
remove_baseline() {
    git -C "$root" worktree remove --force "$baseline" 2>/dev/null || true
    git -C "$root" worktree prune 2>/dev/null || true
}
trap 'remove_baseline; cleanup' EXIT
git -C "$root" worktree add --detach -q "$baseline" "$baseline_commit"
cmake -S "$baseline" -B "$baseline/build" -G Ninja -DNOTICE_BENCH=OFF >"$work/baseline-build.log" 2>&1
cmake --build "$baseline/build" --target notice -j "${BENCH_JOBS:-6}" >>"$work/baseline-build.log" 2>&1 ||
    { tail -n 20 "$work/baseline-build.log"; fail "the baseline did not build"; }

source "$root/bench/suppressed.sh"
other_stamps $((1000 - 50)) >"$work/board.cfg"
make_notes "$work/notes" >>"$work/board.cfg"
start_x

# login NOTICE: starts the boards at once and waits for all; prints "wall-ms cpu-ms".
login() {
    python3 - "$boards" "$1" "$work/notes/" "$work/board.cfg" <<'PY'
import resource, subprocess, sys, time
count, command = int(sys.argv[1]), sys.argv[2:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.monotonic()
boards = [subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
          for _ in range(count)]
statuses = [board.wait() for board in boards]
wall = time.monotonic() - start
after = resource.getrusage(resource.RUSAGE_CHILDREN)
if any(statuses):
    sys.exit("a board ended with a status other than 0: %s" % sorted(set(statuses)))
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
print("%.1f %.1f" % (wall * 1000, cpu * 1000))
PY
}

: >"$work/new"
: >"$work/old"
for _ in $(seq "$runs"); do
    login "$build/board/notice" >>"$work/new"
    login "$baseline/build/board/notice" >>"$work/old"
done
no_window "Notice" || fail "a board with every note suppressed showed a window"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
new_wall=$(cut -d' ' -f1 "$work/new" | median)
new_cpu=$(cut -d' ' -f2 "$work/new" | median)
old_wall=$(cut -d' ' -f1 "$work/old" | median)
old_cpu=$(cut -d' ' -f2 "$work/old" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "## $boards boards at log-on, every note suppressed"
echo
echo "$boards boards started at once under Xvfb with openbox, each over 50 notes that a"
echo "configuration file of 1,000 lines suppresses, from the first start to the last end:"
echo "the median of $runs runs each, taken in turns. The baseline is commit $baseline_commit,"
echo "built beside this one, which builds its window before it chooses the first note."
echo
echo "| board | all ended after (ms) | CPU time (ms) |"
echo "| --- | ---: | ---: |"
echo "| this one | $new_wall | $new_cpu |"
echo "| $baseline_commit (baseline) | $old_wall | $old_cpu |"
echo
echo "Baseline / this one: $(ratio "$old_wall" "$new_wall") x in time, $(ratio "$old_cpu" "$new_cpu") x in CPU time (target: at least 3 x faster)."
