#!/usr/bin/env bash
# The board and the editor on a 100 MB note of ordinary lines (40 to 99 letters and blanks,
# CR LF) under an address-space limit (prlimit --as, as limits.conf or ulimit -v sets one) of
# 600 to 1,600 MiB in steps of 100 MiB, under Xvfb with openbox: either program must show the
# note or report that it cannot, and never die by a signal.
# - The board: notice NOTES/ CFG, with a configuration file that does not exist yet. Its note
#   window and its failure box are both titled "Notice": the note window is the one of 296x150.
#   Once the note window is up and the board has gone idle (no processor time for 1 s), Close
#   is pressed and the board's exit status is taken. A failure box is answered with Return and
#   the exit status taken as well (1 after a reported failure).
# - The editor: quillet FILE. Its window comes up before it reads the note; once it is up and
#   the editor has gone idle, a second window titled "Quillet" is the failure box (answered
#   with Return, the editor then ended with SIGTERM), and the note is shown otherwise (the editor
#   is then ended with SIGTERM).
# The failure line each program writes on its standard error is printed beside "reported". A
# run in which the program ends by itself is reported with its exit status, or as "SIGNAL n"
# when a signal ended it (as the shell reports it, 128 + n), and so is a program that a
# signal other than the SIGTERM sent ends after it was shown. A run that shows nothing and
# does not end within 120 s is reported so and ended.
# Prints one line per run and a summary; exits with 1 when any run died by a signal.
# Usage: bench/limits.sh BUILD_DIR    (LIMITS_MIB="600 1000" picks some of the limits)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
read -r -a limits <<<"${LIMITS_MIB:-$(seq -s ' ' 600 100 1600)}"
deadline=120
notice=$build/notice/notice
quillet=$build/quillet/quillet
if [ ! -x "$notice" ] || [ ! -x "$quillet" ]; then
    echo "no $notice or $quillet" >&2
    exit 2
fi

source "$root/tests/e2e/lib.sh"
source "$root/bench/desktop.sh"
export LC_ALL=C.UTF-8
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
# A program that a signal ends leaves no core file of a gigabyte and more.
ulimit -c 0
start_x

mkdir "$work/notes"
ordinary_lines "$work/notes/note.txt" 100000000
cat "$work/notes/note.txt" >/dev/null

now() { echo "${EPOCHREALTIME/./}"; } # microseconds
# ticks PID: utime + stime of the process (all threads), without starting a process.
ticks() {
    local line fields
    read -r line <"/proc/$1/stat" 2>/dev/null || { echo -1; return; }
    read -r -a fields <<<"${line##*) }"
    echo $((fields[11] + fields[12]))
}
# settle PID: waits until PID has used no processor time for 1 s (0), has ended (1), or the
# deadline has passed (2).
settle() {
    local pid=$1 last current moment end
    last=$(ticks "$pid")
    moment=$(now)
    end=$((moment + deadline * 1000000))
    while :; do
        sleep 0.02
        [ -e "/proc/$pid/stat" ] || return 1
        current=$(ticks "$pid")
        if [ "$current" != "$last" ]; then
            last=$current
            moment=$(now)
        fi
        [ $(($(now) - moment)) -ge 1000000 ] && return 0
        [ "$(now)" -ge "$end" ] && return 2
    done
}
# windows PID TITLE: the visible windows of PID titled exactly TITLE.
windows() { xdotool search --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null || true; }
size_of() { xdotool getwindowgeometry "$1" 2>/dev/null | awk '/Geometry:/ {print $2}'; }
# press WINDOW KEYS...: gives WINDOW the focus and sends the keys.
press() {
    local window=$1
    shift
    for _ in $(seq 40); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break
        xdotool windowactivate "$window" 2>/dev/null || true
        sleep 0.05
    done
    xdotool key "$@" 2>/dev/null || true
}
# finish NAME SECONDS: the exit status once the program ends, or "" when it still runs.
finish() {
    for _ in $(seq $(($2 * 20))); do
        [ -s "$work/$1.status" ] && { cat "$work/$1.status"; return 0; }
        sleep 0.05
    done
    echo ""
}
# status_text STATUS: "status N" or "SIGNAL n".
status_text() {
    if [ "$1" -gt 128 ]; then echo "SIGNAL $(($1 - 128)) ($(kill -l "$(($1 - 128))"))"; else echo "status $1"; fi
}
# reason NAME: the program's failure line.
reason() { grep -v '^QStandardPaths' "$work/$1.out" | head -n 1 | sed "s|$work/notes/||"; }

signalled=()
stuck=()
# limited PROGRAM MIB: one run, printing its line.
limited() {
    local program=$1 mib=$2 name="$1-$2" title pid="" outcome status main="" box="" w
    if [ "$program" = board ]; then
        title=Notice
        start "$name" prlimit --as=$((mib << 20)) "$notice" "$work/notes/" "$work/$name.cfg" 2>>"$work/shell.err"
    else
        title=Quillet
        start "$name" prlimit --as=$((mib << 20)) "$quillet" "$work/notes/note.txt" 2>>"$work/shell.err"
    fi
    local began
    began=$(now)
    # The program's own process: prlimit becomes it.
    while [ -z "$pid" ] && [ ! -s "$work/$name.status" ]; do
        pid=$(pgrep -P "$(cat "$work/$name.pid")" || true)
        sleep 0.01
    done
    # Until it ends or a window of its is shown.
    while [ -n "$pid" ] && [ ! -s "$work/$name.status" ] && [ -z "$(windows "$pid" "$title")" ]; do
        if [ $(($(now) - began)) -ge $((deadline * 1000000)) ]; then
            kill "$pid" 2>/dev/null || true
            finish "$name" 10 >/dev/null
            stuck+=("$program $mib MiB")
            printf '%-6s %5d MiB  no window within %d s, ended\n' "$program" "$mib" "$deadline"
            return 0
        fi
        sleep 0.05
    done
    if [ -s "$work/$name.status" ] || [ -z "$pid" ]; then
        status=$(cat "$work/$name.status")
        [ "$status" -gt 128 ] && signalled+=("$program $mib MiB")
        outcome="ended before any window, $(status_text "$status")"
        [ -n "$(reason "$name")" ] && outcome="$outcome: $(reason "$name")"
        printf '%-6s %5d MiB  %s\n' "$program" "$mib" "$outcome"
        return 0
    fi
    # A window is up: wait for the program to settle, then tell the note from a failure box.
    local settled=0
    settle "$pid" || settled=$?
    if [ "$settled" = 1 ]; then
        status=$(finish "$name" 10)
        [ "${status:-0}" -gt 128 ] && signalled+=("$program $mib MiB")
        outcome="ended after its window showed, $(status_text "${status:-0}")"
        [ -n "$(reason "$name")" ] && outcome="$outcome: $(reason "$name")"
        printf '%-6s %5d MiB  %s\n' "$program" "$mib" "$outcome"
        return 0
    fi
    for w in $(windows "$pid" "$title"); do
        if [ "$program" = board ]; then
            if [ "$(size_of "$w")" = 296x150 ]; then main=$w; else box=$w; fi
        elif [ -z "$main" ]; then
            main=$w # the first: the editor's window is shown before its box
        else
            box=$w
        fi
    done
    # xdotool lists the windows in the order they were created.
    if [ -n "$box" ]; then
        outcome="reported"
        press "$box" Return
        if [ "$program" = board ]; then
            status=$(finish "$name" 10)
        else
            sleep 0.5
            kill "$pid" 2>/dev/null || true
            status=$(finish "$name" 10)
            # The editor keeps running after its box: the SIGTERM above is the script's.
            [ "$status" = 143 ] && status=kept
        fi
    elif [ -n "$main" ]; then
        outcome="shown"
        if [ "$program" = board ]; then
            press "$main" alt+c
        else
            kill "$pid" 2>/dev/null || true
        fi
        status=$(finish "$name" 10)
        [ "$program" = editor ] && [ "$status" = 143 ] && status=kept
    else
        outcome="window gone"
        status=$(finish "$name" 10)
    fi
    [ "$settled" = 2 ] && outcome="$outcome (still busy after $deadline s)"
    if [ -z "$status" ]; then
        kill "$pid" 2>/dev/null || true
        status=$(finish "$name" 10)
        outcome="$outcome, did not end when asked"
        [ "$status" = 143 ] && status=kept
    fi
    case $status in
    kept) ;;
    *)
        [ "$status" -gt 128 ] && signalled+=("$program $mib MiB")
        outcome="$outcome, $(status_text "$status")"
        ;;
    esac
    [ "$outcome" != "${outcome#reported}" ] && outcome="$outcome: $(reason "$name")"
    printf '%-6s %5d MiB  %s\n' "$program" "$mib" "$outcome"
}

echo "A 100 MB note ($(wc -l <"$work/notes/note.txt") lines) under an address-space limit (prlimit --as):"
for mib in "${limits[@]}"; do
    limited board "$mib"
    limited editor "$mib"
done
[ ${#stuck[@]} -eq 0 ] || echo "no window within $deadline s: ${stuck[*]}"
if [ ${#signalled[@]} -eq 0 ]; then
    echo "summary: no run died by a signal (${#limits[@]} limits, board and editor)"
else
    echo "summary: ${#signalled[@]} runs died by a signal: $(printf '%s; ' "${signalled[@]}" | sed 's/; $//')"
    exit 1
fi
