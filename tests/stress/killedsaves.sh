#!/usr/bin/env bash
# Kills a process with SIGKILL at random moments while it saves a large note through the
# editor's own save code: the file must always hold the old or the new content whole, and once
# a save has completed no temporary file may be left (a kill in the moment between naming
# the temporary file and renaming it leaves one, which the next save removes). Then the same
# with O_TMPFILE refused, where left-over temporary files must be hidden and never taken for
# a note by the board.
# Usage: killedsaves.sh STRESS_DRIVER NO_TMPFILE_SHIM NOTICE [TRIALS]
set -euo pipefail
driver=$1 shim=$2 notice=$3 trials=${4:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The two contents the driver saves in turn: 4 MiB of 'o' or of 'n', then CR LF.
sums=$(for c in o n; do { head -c $((4 << 20)) /dev/zero | tr '\0' "$c"; printf '\r\n'; } | sha256sum | cut -d' ' -f1; done)

trial_run() {
    local label=$1 preload=$2 dir="$work/$1"
    declare -A strays=()
    mkdir "$dir"
    { head -c $((4 << 20)) /dev/zero | tr '\0' o; printf '\r\n'; } >"$dir/note.txt"
    for trial in $(seq "$trials"); do
        if [ -n "$preload" ]; then
            LD_PRELOAD=$preload "$driver" save "$dir/note.txt" &
        else
            "$driver" save "$dir/note.txt" &
        fi
        local pid=$!
        sleep "0.0$((RANDOM % 90 + 10))"
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null || true
        sum=$(sha256sum <"$dir/note.txt" | cut -d' ' -f1)
        grep -qx "$sum" <<<"$sums" || { echo "FAIL ($label, trial $trial): the note is neither the old nor the new content"; exit 1; }
        for name in $(ls -A "$dir"); do
            [ "$name" = note.txt ] && continue
            case "$name" in .note.txt.*) strays[$name]=1 ;; *) echo "FAIL ($label): a stray file $name"; exit 1 ;; esac
        done
    done
    # One save that completes.
    if [ -n "$preload" ]; then
        LD_PRELOAD=$preload "$driver" save-once "$dir/note.txt"
    else
        "$driver" save-once "$dir/note.txt"
    fi
    left=$(ls -A "$dir" | grep -vcx note.txt || true)
    echo "$label: $trials kills, the note whole each time; ${#strays[@]} hidden temporary files left by kills, $left after the next save"
    if [ -z "$preload" ] && [ "$left" -gt 0 ]; then
        echo "FAIL ($label): temporary files remain after a save that completed"
        exit 1
    fi
    # The board takes no stray file for a note: with the note suppressed, it ends at once.
    date -r "$dir/note.txt" +'%x %X' | tr -d '\n' >"$work/$label.cfg"
    printf '\r\n' >>"$work/$label.cfg"
    QT_QPA_PLATFORM=offscreen timeout 20 "$notice" "$dir/" "$work/$label.cfg" ||
        { echo "FAIL ($label): the board did not end at once over the saved directory"; exit 1; }
}

trial_run unnamed ""
trial_run "no-O_TMPFILE" "$shim"
echo "killed saves: passed"
