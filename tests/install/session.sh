#!/usr/bin/env bash
# The session launcher, installed into a throwaway prefix and run as at log-on (as an
# unprivileged user when started as root): the site's setting file read as data, the note
# directory it gives the board, and the state folder and configuration file it makes, enters
# and refuses, with a second user planting links and folders where the first logs on.
# Usage: session.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 755 "$work"
prefix="$work/prefix"
source "$(dirname "$0")/prefix.sh"
install_prefix "$build" "$prefix"
launcher="$prefix/libexec/notice/notice-session"
settings="$prefix/etc/default/notice"
shipped=$(cat "$settings")
mkdir -m 777 "$work/record"
# A board that records the folder it was started in and its arguments, each ended by NUL.
printf '#!/bin/sh\nprintf "%%s\\0" "$PWD" "$@" > "%s/record/args"\n' "$work" >"$prefix/bin/notice"
chmod 755 "$prefix/bin/notice"

root=no
[ "$(id -u)" = 0 ] && root=yes
user=65534 # the one who logs on
other=4242 # another user of the machine
tab=$'\t'
# as UID COMMAND...: runs COMMAND as the user UID (as the test's own user when not root).
as() {
    local uid=$1
    shift
    if [ $root = yes ]; then
        setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
    else
        "$@"
    fi
}
# new_home NAME: a fresh home folder of the user, in $home.
count=0
new_home() {
    count=$((count + 1))
    home="$work/homes/$count/$1"
    mkdir -p "$home"
    [ $root = no ] || chown -R $user:$user "$work/homes/$count"
}

# launch ENV... -- ARGS...: runs the launcher as the user logged on with HOME=$home unless
# ENV sets it, from the folder $work/caller; sets status, out (standard error and output) and
# got (what the board recorded, "|"-joined, or "").
mkdir -p "$work/caller"
launch() {
    local env=()
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    rm -f "$work/record/args"
    status=0
    (cd "$work/caller" && as $user env -i HOME="$home" PATH=/usr/bin:/bin "${env[@]}" \
        timeout 10 "$launcher" "$@" >"$work/out" 2>&1) || status=$?
    out=$(cat "$work/out")
    got=""
    [ ! -f "$work/record/args" ] || got=$(tr '\0' '|' <"$work/record/args")
}
# started NAME NOTES [MESSAGE]: the board started in the user's state folder with NOTES and
# the configuration file's name, after MESSAGE (one line) or no output at all.
started() {
    local name=$1 notes=$2 message=${3:-}
    local state=${state_folder:-$home/.local/state/notice}
    [ "$status" = 0 ] || fail "$name: status $status: $out"
    [ "$got" = "$state|$notes|notice.cfg|" ] || fail "$name: the board got '$got', not '$state|$notes|notice.cfg|'"
    if [ -z "$message" ]; then
        [ -z "$out" ] || fail "$name: the launcher printed: $out"
    else
        [ "$(wc -l <<<"$out")" = 1 ] && [[ "$out" == "notice-session: "*"$message"* ]] ||
            fail "$name: the launcher printed '$out', not one line saying '$message'"
    fi
}
# refused NAME STATUS MESSAGE: the launcher ended with STATUS after one line saying MESSAGE,
# and the board did not start.
refused() {
    local name=$1 want=$2 message=$3
    [ "$status" = "$want" ] || fail "$name: status $status, not $want: $out"
    [ "$(wc -l <<<"$out")" = 1 ] && [[ "$out" == "notice-session: "*"$message"* ]] ||
        fail "$name: the launcher printed '$out', not one line saying '$message'"
    [ -z "$got" ] || fail "$name: the board started: $got"
}

# The site's setting file: CONTENT (printf format, "+" for the installed file, "-" for none), then the note
# directory the board gets and the line on standard error, if any.
setting_rows=(
    "shipped|+|/srv/notices/|"
    "missing|-|/srv/notices/|"
    "comments and blank lines|# the lab\n\n   \n${tab}# indented\n  NOTICE_DIR=/srv/lab/  \n# end\n|/srv/lab/|"
    "separator added|NOTICE_DIR=/srv/lab\n|/srv/lab/|"
    "double quotes|NOTICE_DIR=\"/srv/lab\"\n|/srv/lab/|"
    "single quotes|NOTICE_DIR='/srv/lab/'\n|/srv/lab/|"
    "comment after quotes|NOTICE_DIR=\"/srv/lab/\"  # the lab's\n|/srv/lab/|"
    "comment after a bare value|NOTICE_DIR=/srv/lab/ # the lab's\n|/srv/lab/|"
    "export|export NOTICE_DIR=/srv/lab/\n|/srv/lab/|"
    "CR LF line ends|# the lab\r\nNOTICE_DIR=/srv/lab/\r\n|/srv/lab/|"
    "no line end|NOTICE_DIR=/srv/lab/|/srv/lab/|"
    "the last line wins|NOTICE_DIR=/srv/one/\nNOTICE_DIR=/srv/two/\n|/srv/two/|"
    "unknown key alone|NOTICE_DIRS=/srv/lab/\n|/srv/notices/|:1: unknown key 'NOTICE_DIRS'; it is ignored"
    "unknown key beside the setting|NOTICE_DIR=/srv/lab/\nCOLOUR=red\n|/srv/lab/|:2: unknown key 'COLOUR'"
    "not a setting|NOTICE_DIR\n|/srv/notices/|'NOTICE_DIR' is not a KEY=VALUE setting"
    "blank before the =|NOTICE_DIR =/srv/lab/\n|/srv/notices/|no blank may stand before the ="
    "relative value|NOTICE_DIR=srv/lab/\n|/srv/notices/|:1: the NOTICE_DIR value is not an absolute path; the note directory is /srv/notices/"
    "empty value|NOTICE_DIR=\n|/srv/notices/|value is empty"
    "empty quotes|NOTICE_DIR=\"\"\n|/srv/notices/|value is empty"
    "blank in quotes|NOTICE_DIR=\"/srv/lab notes/\"\n|/srv/notices/|holds a blank or a tab"
    "blank in a bare value|NOTICE_DIR=/srv/lab notes/\n|/srv/notices/|is followed by 'notes/'"
    "no closing quote|NOTICE_DIR=\"/srv/lab/\n|/srv/notices/|has no closing quote"
    "bad value after a good one|NOTICE_DIR=/srv/lab/\nNOTICE_DIR=lab\n|/srv/notices/|:2: the NOTICE_DIR value is not an absolute path"
    "command substitution|NOTICE_DIR=\$(touch $work/record/ran)\n|/srv/notices/|a shell would read differently"
    "backquotes in double quotes|NOTICE_DIR=\"/srv/\`touch $work/record/ran\`/\"\n|/srv/notices/|which a shell would expand"
    "variable in double quotes|NOTICE_DIR=\"\$HOME/notes/\"\n|/srv/notices/|which a shell would expand"
    "a second command|NOTICE_DIR=/srv/lab/;touch $work/record/ran\n|/srv/notices/|a shell would read differently"
)
new_home settings
for row in "${setting_rows[@]}"; do
    IFS='|' read -r name content notes message <<<"$row"
    rm -f "$settings"
    # shellcheck disable=SC2059 # the rows are formats
    case $content in
    -) ;;
    +) printf '%s\n' "$shipped" >"$settings" ;;
    *) printf "$content" >"$settings" ;;
    esac
    launch --
    started "setting: $name" "$notes" "$message"
    [ ! -e "$work/record/ran" ] || fail "setting: $name: the file was run"
done
# The watch: with NOTICE_WATCH=yes the launcher starts it instead of the board, with the board,
# the note directory, the configuration file and the interval; a bad value is named and means
# the default. The watch here records its arguments as the board does.
printf '#!/bin/sh\nprintf "%%s\\0" "$PWD" watch "$@" > "%s/record/args"\n' "$work" \
    >"$prefix/libexec/notice/notice-watch"
chmod 755 "$prefix/libexec/notice/notice-watch"
# name|content|what the launcher starts, after the state folder|message
watch_rows=(
    "watch|NOTICE_WATCH=yes\n|watch|$prefix/bin/notice|/srv/notices/|notice.cfg|60|"
    "watch and its interval|NOTICE_DIR=/srv/lab/\nNOTICE_WATCH='yes'\nNOTICE_WATCH_INTERVAL=300\n|watch|$prefix/bin/notice|/srv/lab/|notice.cfg|300|"
    "an interval with leading zeros|NOTICE_WATCH=yes\nNOTICE_WATCH_INTERVAL=0090\n|watch|$prefix/bin/notice|/srv/notices/|notice.cfg|90|"
    "no watch|NOTICE_WATCH=no\nNOTICE_WATCH_INTERVAL=300\n|/srv/notices/|notice.cfg|"
    "a watch value that is neither|NOTICE_WATCH=maybe\n|/srv/notices/|notice.cfg|:1: the NOTICE_WATCH value is neither yes nor no; there is no watch"
    "an interval below 5 s|NOTICE_WATCH=yes\nNOTICE_WATCH_INTERVAL=4\n|watch|$prefix/bin/notice|/srv/notices/|notice.cfg|60|:2: the NOTICE_WATCH_INTERVAL value is less than 5; the interval is 60 seconds"
    "an interval that is no number|NOTICE_WATCH=yes\nNOTICE_WATCH_INTERVAL=1m\n|watch|$prefix/bin/notice|/srv/notices/|notice.cfg|60|is not a whole number of seconds"
    "an interval too long|NOTICE_WATCH=yes\nNOTICE_WATCH_INTERVAL=10000000\n|watch|$prefix/bin/notice|/srv/notices/|notice.cfg|60|is more than 999999"
)
new_home watch
for row in "${watch_rows[@]}"; do
    name=${row%%|*}
    rest=${row#*|}
    content=${rest%%|*}
    rest=${rest#*|}
    message=${rest##*|}
    expected="$home/.local/state/notice|${rest%|*}|"
    # shellcheck disable=SC2059 # the rows are formats
    printf "$content" >"$settings"
    launch --
    [ "$status" = 0 ] || fail "watch setting: $name: status $status: $out"
    [ "$got" = "$expected" ] || fail "watch setting: $name: started '$got', not '$expected'"
    if [ -z "$message" ]; then
        [ -z "$out" ] || fail "watch setting: $name: the launcher printed: $out"
    else
        [[ "$out" == "notice-session: "*"$message"* ]] || fail "watch setting: $name: the launcher printed '$out'"
    fi
done

printf 'NOTICE_DIR=/srv/lab/\n' >"$settings"
chmod 000 "$settings"
launch --
if [ $root = yes ] || ! cat "$settings" >/dev/null 2>&1; then
    started "setting: unreadable" /srv/notices/ "cannot read $settings; the note directory is /srv/notices/"
fi
chmod 644 "$settings"
rm "$settings"
mkdir "$settings"
launch --
started "setting: a folder" /srv/notices/ "is not a regular file; the note directory is /srv/notices/"
rmdir "$settings"

# The note directory given as the argument wins over the site's; a relative one is taken
# from the folder the launcher was started in.
printf 'NOTICE_DIR=/srv/lab/\n' >"$settings"
new_home argument
launch -- /srv/second
started "argument wins" /srv/second/
printf 'NOTICE_DIR=lab\n' >"$settings"
launch -- /srv/second
started "argument wins over a bad setting, which goes unread" /srv/second/
launch -- rel/notes
started "relative argument" "$work/caller/rel/notes/"
launch -- "/srv/my notes/"
refused "argument with a blank" 1 "the note directory '/srv/my notes/' holds a blank or a tab"
launch -- "/srv/a${tab}b/"
refused "argument with a tab" 1 "holds a blank or a tab"
launch -- ""
refused "empty argument" 2 "the note directory is empty"
launch -- /srv/my notes/
refused "two arguments" 2 "got 2 arguments"
rm "$settings"

# The state folder and the configuration file, made private on the first log-on.
new_home home
launch --
started "first log-on" /srv/notices/
[ "$(stat -c %a "$home/.local/state")" = 700 ] || fail "the new .local/state is not private"
[ "$(stat -c %a "$home/.local/state/notice")" = 700 ] || fail "the state folder is not 0700"
cfg="$home/.local/state/notice/notice.cfg"
[ -f "$cfg" ] && [ ! -s "$cfg" ] && [ "$(stat -c %a "$cfg")" = 600 ] ||
    fail "the configuration file is not a new empty 0600 file: $(stat -c '%s bytes, mode %a' "$cfg" 2>&1)"
[ $root = no ] || [ "$(stat -c %u "$cfg")" = $user ] || fail "the configuration file is not the user's"
# A second log-on keeps what the board wrote.
printf '01/01/26 09:00:00\r\n' | as $user tee "$cfg" >/dev/null
launch --
started "second log-on" /srv/notices/
[ "$(cat "$cfg")" = $'01/01/26 09:00:00\r' ] || fail "a second log-on changed the configuration file"

# A blank or a tab in the home folder's path is harmless: the board is started in the folder.
new_home "user name"
launch --
started "blank in the home folder" /srv/notices/
new_home "tab${tab}name"
launch --
started "tab in the home folder" /srv/notices/
new_home xdg
mkdir -p "$work/state"
[ $root = no ] || chown $user:$user "$work/state"
state_folder="$work/state/notice" launch XDG_STATE_HOME="$work/state" --
state_folder="$work/state/notice" started "XDG_STATE_HOME" /srv/notices/
launch XDG_STATE_HOME= --
started "empty XDG_STATE_HOME" /srv/notices/
launch XDG_STATE_HOME=state --
started "relative XDG_STATE_HOME" /srv/notices/
[ ! -e "$work/caller/state" ] && [ ! -e "$home/state" ] || fail "a relative XDG_STATE_HOME was used"
launch HOME= --
refused "no HOME" 1 "HOME is not set"
new_home blocked
as $user mkdir "$home/.local"
as $user touch "$home/.local/state"
launch --
refused "a file for the state folder" 1 "cannot make the folder '$home/.local/state/notice'"

# What the user has made unsafe themselves.
new_home open_folder
as $user mkdir -p -m 777 "$home/.local/state/notice"
as $user chmod 777 "$home/.local/state/notice"
launch --
refused "a folder others may write" 1 "others may write to the folder '$home/.local/state/notice' of the configuration file (mode 777)"
new_home open_file
as $user mkdir -p -m 700 "$home/.local/state/notice"
as $user touch "$home/.local/state/notice/notice.cfg"
as $user chmod 666 "$home/.local/state/notice/notice.cfg"
launch --
refused "a file others may write" 1 "others may write to the configuration file '$home/.local/state/notice/notice.cfg' (mode 666)"
new_home linked_file
as $user mkdir -p -m 700 "$home/.local/state/notice"
as $user ln -s "$home/elsewhere" "$home/.local/state/notice/notice.cfg"
launch --
refused "a dangling link for the file" 1 "the configuration file '$home/.local/state/notice/notice.cfg' is a symbolic link"
[ ! -e "$home/elsewhere" ] || fail "the launcher wrote through a dangling link"
new_home fifo_file
as $user mkdir -p -m 700 "$home/.local/state/notice"
as $user mkfifo "$home/.local/state/notice/notice.cfg"
launch --
refused "a FIFO for the file" 1 "is not a regular file"

if [ $root = no ]; then
    echo "SKIP: the rows with a second user need root (setpriv)"
    echo "session: passed"
    exit 0
fi

# Another user against the one who logs on. A shared sticky state folder (an XDG_STATE_HOME
# on a shared disk, say) where the other user has made the folder, or planted a link to a
# folder of the user's, before the user's first log-on.
# Each with the kernel's protection of links in sticky folders off, and on as Debian has it,
# where another user's link cannot even be followed; the setting is put back afterwards.
symlinks=$(sysctl -n fs.protected_symlinks)
trap 'sysctl -q -w fs.protected_symlinks="$symlinks"; rm -rf "$work"' EXIT
for protected in 0 1; do
    sysctl -q -w fs.protected_symlinks=$protected
    shared="$work/shared-$protected"
    mkdir -m 1777 "$shared"
    new_home victim
    as $other mkdir -m 755 "$shared/notice"
    launch XDG_STATE_HOME="$shared" --
    refused "the other user's folder (protected_symlinks=$protected)" 1 "the folder '$shared/notice' of the configuration file belongs to user $other, not to you (user $user)"
    [ ! -e "$shared/notice/notice.cfg" ] || fail "the launcher made a file in the other user's folder"
    rmdir "$shared/notice"
    as $user mkdir -m 700 "$home/private"
    as $other ln -s "$home/private" "$shared/notice"
    launch XDG_STATE_HOME="$shared" --
    refused "the other user's link to the user's folder (protected_symlinks=$protected)" 1 "the folder '$shared/notice' of the configuration file is a symbolic link"
    [ -z "$(ls -A "$home/private")" ] || fail "the launcher wrote through the other user's link: $(ls -A "$home/private")"
    rm "$shared/notice"
    as $other ln -s "$home/planted" "$shared/notice"
    launch XDG_STATE_HOME="$shared" --
    refused "the other user's dangling link (protected_symlinks=$protected)" 1 "the folder '$shared/notice' of the configuration file is a symbolic link"
    [ ! -e "$home/planted" ] || fail "the launcher made the dangling link's target"
    rm "$shared/notice"
done
sysctl -q -w fs.protected_symlinks="$symlinks"

# A state folder that others may write, where the other user has planted a link to the user's
# file: refused before anything is written through it.
new_home planted
as $user mkdir -p -m 700 "$home/.local/state/notice"
as $user chmod 733 "$home/.local/state/notice"
printf 'precious\n' | as $user tee "$home/precious" >/dev/null
as $other ln -s "$home/precious" "$home/.local/state/notice/notice.cfg"
launch --
refused "the other user's link in a folder others may write" 1 "others may write to the folder"
[ "$(cat "$home/precious")" = precious ] || fail "the launcher wrote through the other user's link"

# A configuration file that an administrator's mistake left to the other user.
new_home given_away
as $user mkdir -p -m 700 "$home/.local/state/notice"
touch "$home/.local/state/notice/notice.cfg"
chown $other:$other "$home/.local/state/notice/notice.cfg"
launch --
refused "the other user's file" 1 "the configuration file '$home/.local/state/notice/notice.cfg' belongs to user $other, not to you (user $user)"
echo "session: passed"
