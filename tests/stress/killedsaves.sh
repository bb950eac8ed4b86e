#!/usr/bin/env bash
# Kills a process with SIGKILL at random moments while it saves a large note through the
# editor's own save code, in each of the three ways a save can go:
#   unnamed   a temporary file without a name (O_TMPFILE), renamed over the note;
#   named     a hidden named temporary file, where the file system has no unnamed ones
#             (O_TMPFILE refused by a preloaded shim);
#   in-place  the note written over, as for a note with a second hard link.
# The replacing ways must leave the old or the new content whole after every kill. Writing in
# place cannot promise that; its torn count is reported. In every way, the next save that
# completes must leave no temporary file behind, and the board takes no left-over file for a
# note.
# Usage: killedsaves.sh STRESS_DRIVER NO_TMPFILE_SHIM NOTICE [TRIALS]  (kills in each way)
set -euo pipefail
driver=$1 shim=$2 notice=$3 trials=${4:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The two contents the driver saves in turn: 4 MiB of 'o' or of 'n', then CR LF.
sums=$(for c in o n; do { head -c $((4 << 20)) /dev/zero | tr '\0' "$c"; printf '\r\n'; } | sha256sum | cut -d' ' -f1; done)

# trial_run LABEL PRELOAD IN_PLACE
trial_run() {
    local label=$1 preload=$2 in_place=$3 dir="$work/$1" torn=0
    declare -A strays=()
    mkdir "$dir"
    { head -c $((4 << 20)) /dev/zero | tr '\0' o; printf '\r\n'; } >"$dir/note.txt"
    # A second link, outside the folder, makes every save write in place.
    [ "$in_place" = yes ] && ln "$dir/note.txt" "$work/$label.link"
    for trial in $(seq "$trials"); do
        LD_PRELOAD=$preload "$driver" save "$dir/note.txt" &
        local pid=$!
        # A save of the large note takes about 25 ms: the kills fall into the first few.
        sleep "$(printf '0.%03d' $((RANDOM % 55 + 5)))"
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null || true
        sum=$(sha256sum <"$dir/note.txt" | cut -d' ' -f1)
        if ! grep -qx "$sum" <<<"$sums"; then
            [ "$in_place" = yes ] || { echo "FAIL ($label, trial $trial): the note is neither the old nor the new content"; exit 1; }
            torn=$((torn + 1))
        fi
        for name in $(ls -A "$dir"); do
            [ "$name" = note.txt ] && continue
            case "$name" in .note.txt.~??????) strays[$name]=1 ;; *) echo "FAIL ($label): a stray file $name"; exit 1 ;; esac
        done
    done
    # One save that completes.
    LD_PRELOAD=$preload "$driver" save-once "$dir/note.txt"
    left=$(ls -A "$dir" | grep -vcx note.txt || true)
    echo "$label: $trials kills, the note whole $((trials - torn)) times, torn $torn; ${#strays[@]} hidden temporary files seen after kills, $left left after the next save"
    [ "$left" = 0 ] || { echo "FAIL ($label): temporary files remain after a save that completed"; exit 1; }
    # Kills between the creation and the rename of a named temporary leave it behind.
    [ "$label" != named ] || [ "${#strays[@]}" -gt 0 ] ||
        { echo "FAIL ($label): no named temporary file was seen: the saves did not take that way"; exit 1; }
    if [ "$in_place" = yes ]; then
        cmp -s "$dir/note.txt" "$work/$label.link" || { echo "FAIL ($label): the second link does not see the saved content"; exit 1; }
    fi
    # The board takes no stray file for a note: with the note suppressed, it ends at once.
    date -r "$dir/note.txt" +'%x %X' | tr -d '\n' >"$work/$label.cfg"
    printf '\r\n' >>"$work/$label.cfg"
    QT_QPA_PLATFORM=offscreen timeout 20 "$notice" "$dir/" "$work/$label.cfg" ||
        { echo "FAIL ($label): the board did not end at once over the saved directory"; exit 1; }
}

trial_run unnamed "" no
trial_run named "$shim" no
trial_run in-place "" yes
echo "killed saves: passed, $((3 * trials)) kills"
