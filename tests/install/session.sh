#!/usr/bin/env bash
# The session launcher, case by case: where it keeps the configuration file, the folder it
# makes, the board's arguments, and the paths it refuses instead of letting the board split
# them. Run as an unprivileged user when started as root, as at log-on.
# Usage: session.sh LAUNCHER
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 755 "$work"
cp "$1" "$work/notice-session"
mkdir "$work/bin" "$work/record"
# A board that records its arguments, each ended by NUL.
printf '#!/bin/sh\nprintf "%%s\\0" "$@" > "%s/record/args"\n' "$work" >"$work/bin/notice"
chmod 755 "$work/notice-session" "$work/bin/notice"

as_user=()
if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 65534:65534 "$work/record"
fi
tab=$'\t'

# check NAME STATUS EXPECTED -- ENV... -- ARGS...: runs the launcher with HOME=$work/NAME
# unless ENV sets HOME. EXPECTED is the board's arguments joined by "|" when STATUS is 0, or
# a part of the message on standard error otherwise, when the board must not have started.
check() {
    local name=$1 want_status=$2 expected=$3
    shift 4
    local env=() args
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    args=("$@")
    local home="$work/$name"
    mkdir -p "$home"
    [ "$(id -u)" = 0 ] && chown 65534:65534 "$home"
    rm -f "$work/record/args"
    local status=0
    (cd "$home" && "${as_user[@]}" env -i HOME="$home" PATH="$work/bin:/usr/bin:/bin" "${env[@]}" \
        "$work/notice-session" "${args[@]}" >"$work/out" 2>&1) || status=$?
    local out
    out=$(cat "$work/out")
    [ "$status" = "$want_status" ] || fail "$name: status $status, not $want_status: $out"
    if [ "$want_status" = 0 ]; then
        [ -z "$out" ] || fail "$name: the launcher printed: $out"
        [ -f "$work/record/args" ] || fail "$name: the board did not start"
        local got
        got=$(tr '\0' '|' <"$work/record/args")
        [ "$got" = "$expected|" ] || fail "$name: the board got '$got', not '$expected|'"
    else
        [[ "$out" == *"$expected"* ]] || fail "$name: the message '$out' does not say '$expected'"
        grep -q '^notice-session: ' <<<"$out" || fail "$name: no message names the launcher: $out"
        [ ! -e "$work/record/args" ] || fail "$name: the board started: $(tr '\0' '|' <"$work/record/args")"
    fi
}

w=$work
check home 0 "/srv/notices/|$w/home/.local/state/notice/notice.cfg" -- -- /srv/notices/
mode=$(stat -c %a "$w/home/.local/state/notice")
[ "$mode" = 700 ] || fail "the state folder has mode $mode, not 700"
[ "$(stat -c %a "$w/home/.local/state")" = 700 ] || fail "the new .local/state is not private"
[ ! -e "$w/home/.local/state/notice/notice.cfg" ] || fail "the launcher made the configuration file"
# A second log-on finds the folder there.
check home 0 "/srv/notices/|$w/home/.local/state/notice/notice.cfg" -- -- /srv/notices/

mkdir -p "$w/state"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$w/state"
check xdg_state 0 "/srv/n/|$w/state/notice/notice.cfg" -- XDG_STATE_HOME="$w/state" -- /srv/n/
check xdg_empty 0 "/srv/n/|$w/xdg_empty/.local/state/notice/notice.cfg" -- XDG_STATE_HOME= -- /srv/n/
check xdg_relative 0 "/srv/n/|$w/xdg_relative/.local/state/notice/notice.cfg" \
    -- XDG_STATE_HOME=state -- /srv/n/
[ ! -e "$w/xdg_relative/state" ] || fail "a relative XDG_STATE_HOME was used"
# The note directory goes to the board as written; only blanks and tabs split a word.
check written 0 "relative|$w/written/.local/state/notice/notice.cfg" -- -- relative
check newline 0 "/srv/a
b/|$w/newline/.local/state/notice/notice.cfg" -- -- "/srv/a
b/"
check quote 0 "/srv/\"x\"/|$w/quote/.local/state/notice/notice.cfg" -- -- '/srv/"x"/'
# A blank in the home folder is harmless when the state folder is elsewhere.
mkdir -p "$w/blank home"
[ "$(id -u)" = 0 ] && chown 65534:65534 "$w/blank home"
check blank_home_state 0 "/srv/n/|$w/state/notice/notice.cfg" \
    -- HOME="$w/blank home" XDG_STATE_HOME="$w/state" -- /srv/n/

check blank_home 1 "holds a blank or a tab" -- HOME="$w/blank home" -- /srv/n/
[ ! -e "$w/blank home/.local" ] || fail "the launcher made a folder under a home it refused"
check tab_state 1 "holds a blank or a tab" -- XDG_STATE_HOME="$w/a${tab}b" -- /srv/n/
check blank_notes 1 "'/srv/my notes/' holds a blank or a tab" -- -- "/srv/my notes/"
check tab_notes 1 "holds a blank or a tab" -- -- "/srv/a${tab}b/"
check no_argument 2 "the note directory is missing" -- --
check empty_argument 2 "the note directory is empty" -- -- ""
check two_arguments 2 "got 2 arguments" -- -- /srv/my notes/
check no_home 1 "HOME is not set" -- HOME= -- /srv/n/
# A file where the state folder should be: the folder cannot be made.
mkdir -p "$w/blocked/.local"
: >"$w/blocked/.local/state"
check blocked 1 "cannot make the folder '$w/blocked/.local/state/notice'" -- -- /srv/n/
echo "session: passed"
