#!/usr/bin/env bash
# The installed programs, in throwaway roots only:
# - cmake --install into a temporary prefix: every file lands under it and names paths inside
#   it, each file passes its validator, no program carries a RUNPATH (nor one with an empty
#   entry in the build tree), the installed programs start, and a user whose home folder's
#   path holds a blank logs on: GLib's, systemd's and openbox's autostart runners start the
#   installed autostart entry, which shows the site's note, and ticking its box writes the
#   stamp to the user's file.
# - The Debian package that the package test built: its fields, conffiles and hardening; an
#   unattended upgrade (dpkg --root into a temporary folder, stdin closed) to a newer package
#   whose autostart entry changed, keeping the site's /etc/default/notice; a purge that leaves
#   nothing behind.
# With NOTICE_TEST_ON_MACHINE=yes, as root (.ci/run sets it: CI runs on a throwaway machine),
# it also installs the package on this machine with apt, upgrades it unattended, logs on
# through GLib's, systemd's and openbox's autostart runners, and purges it.
# Usage: install.sh BUILD_DIR PACKAGE_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
packages=$(cd "$2" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
pids=()
installed=no
cleanup() {
    # A failure with the package installed leaves the machine as it was before.
    if [ "$installed" = yes ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 notice >/dev/null 2>&1 || true
    fi
    # Only what this test started and still runs: an ended one's number may be reused by now.
    for pid in "${pids[@]}"; do
        [ "$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$$" ] && kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null || true
    rm -rf "$work" "${runtime:-}"
}
trap cleanup EXIT
trap 'exit 1' TERM INT
fail() { echo "FAIL: $*" >&2; exit 1; }
root=no
[ "$(id -u)" = 0 ] && root=yes
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)

# --- cmake --install into a temporary prefix ---
prefix="$work/prefix"
source "$(dirname "$0")/prefix.sh"
install_prefix "$build" "$prefix"
for file in bin/notice bin/quillet libexec/notice/notice-session etc/default/notice \
    etc/xdg/autostart/notice.desktop share/applications/org.noticeboard.Quillet.desktop \
    share/applications/org.noticeboard.Notice.desktop share/metainfo/org.noticeboard.Quillet.metainfo.xml \
    share/man/man1/notice.1.gz share/man/man1/quillet.1.gz share/pixmaps/notice.xpm \
    share/doc/notice/administration.md \
    share/icons/hicolor/16x16/apps/notice.png share/icons/hicolor/48x48/apps/notice.png \
    share/icons/hicolor/256x256/apps/notice.png; do
    [ -s "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/libexec/notice/notice-session" ] || fail "the session launcher is not executable"
[ "$(head -c 8 "$prefix/share/icons/hicolor/48x48/apps/notice.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the 48 x 48 icon is not a PNG"
grep -qx 'NOTICE_DIR=/srv/notices/' "$prefix/etc/default/notice" || fail "the setting file does not name /srv/notices/"

# The paths that files name are the prefix's, never the one chosen when configuring.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
named=$(grep -rlF "$configured/" "$prefix" || true)
[ -z "$named" ] || fail "installed files name the configured prefix $configured: $named"
entry="$prefix/etc/xdg/autostart/notice.desktop"
grep -qx "Exec=$prefix/libexec/notice/notice-session" "$entry" || fail "the autostart entry's Exec: $(grep ^Exec "$entry")"
grep -qx "TryExec=$prefix/bin/notice" "$entry" || fail "the autostart entry's TryExec: $(grep ^TryExec "$entry")"
! grep -q 'Phase' "$entry" || fail "the autostart entry names a start-up phase"
grep -qx "settings='$prefix/etc/default/notice'" "$prefix/libexec/notice/notice-session" ||
    fail "the launcher does not read $prefix/etc/default/notice"
zcat "$prefix/share/man/man1/notice.1.gz" | grep -qF "$prefix/etc/default/notice" ||
    fail "the man page does not name $prefix/etc/default/notice"

# No RUNPATH or RPATH in installed programs; in the build tree's, no empty entry (the current
# folder).
while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q ELF || continue
    ! readelf -dW "$file" | grep -qE '\((RUNPATH|RPATH)\)' ||
        fail "${file#"$prefix/"} carries $(readelf -dW "$file" | grep -E 'RUNPATH|RPATH')"
done < <(find "$prefix" -type f -print0)
while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q ELF || continue
    paths=$(readelf -dW "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
    [ -z "$paths" ] && continue
    [[ ":$paths:" != *::* ]] || fail "${file#"$build/"} carries a search path with an empty entry: [$paths]"
done < <(find "$build" -path "$build/package" -prune -o -type f -perm -u+x -print0)

desktop-file-validate "$prefix/share/applications/org.noticeboard.Quillet.desktop" \
    "$prefix/share/applications/org.noticeboard.Notice.desktop" "$entry" || fail "a desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/org.noticeboard.Quillet.metainfo.xml" >/dev/null ||
    fail "the metainfo does not validate"
# The pages are rendered as the package has them, installed under /usr: the paths of a
# prefix in a long TMPDIR would only make lines that cannot be broken.
DESTDIR="$work/usr-root" cmake --install "$build" --prefix /usr >"$work/usr-install.log" 2>&1 ||
    fail "the install under /usr failed: $(tail -n 5 "$work/usr-install.log")"
# The install that README gives for a board at log-on: the entry and the setting where desktops
# and the administrator's guide look.
[ -s "$work/usr-root/etc/xdg/autostart/notice.desktop" ] ||
    fail "an install under /usr puts no autostart entry in /etc/xdg/autostart"
[ -s "$work/usr-root/etc/default/notice" ] || fail "an install under /usr puts no setting in /etc/default"
grep -qx "settings='/etc/default/notice'" "$work/usr-root/usr/libexec/notice/notice-session" ||
    fail "the launcher of an install under /usr does not read /etc/default/notice"
for page in notice notice-check quillet; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$work/usr-root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page $page.1: $warnings"
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH .* \"notice $version\"" ||
        fail "man page $page.1 does not carry the version $version"
done

# The installed board with an empty note directory ends at once with status 0.
mkdir "$work/empty"
status=0
QT_QPA_PLATFORM=offscreen "$prefix/bin/notice" "$work/empty/" "$work/board.cfg" || status=$?
[ "$status" = 0 ] || fail "the installed board ended with status $status"
[ ! -e "$work/board.cfg" ] || fail "the installed board wrote a configuration file"

# On X11 a desktop ties a window to its entry by the window's class, which the entries name.
# -noreset: the server would otherwise restart as its last client leaves, and refuse the next.
exec 3<> <(:)
Xvfb -noreset -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
read -r -t 10 display <&3 || true
[ -n "$display" ] || fail "Xvfb did not start"
export DISPLAY=":$display"
# find_window TITLE: the id of the visible window titled TITLE, polled for up to 20 s.
find_window() {
    local window=""
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && { echo "$window"; return 0; }
        sleep 0.1
    done
    return 1
}
mkdir "$work/one"
printf 'a note\r\n' >"$work/one/note"
# arguments NAME: the arguments that the program NAME is started with here.
arguments() {
    if [ "$1" = notice ]; then args=("$work/one/" "$work/one.cfg"); else args=(); fi
}
for program in notice:Notice:org.noticeboard.Notice quillet:Quillet:org.noticeboard.Quillet; do
    IFS=: read -r name title id <<<"$program"
    arguments "$name"
    "$prefix/bin/$name" "${args[@]}" >"$work/$name.out" 2>&1 &
    pid=$!
    pids+=("$pid")
    window=$(find_window "$title") || fail "no $title window: $(cat "$work/$name.out")"
    class=$(xprop -id "$window" WM_CLASS | sed 's/.*", "\(.*\)"$/\1/')
    wanted=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$id.desktop")
    [ -n "$class" ] && [ "$class" = "$wanted" ] ||
        fail "the $title window's class is '$class', its entry's StartupWMClass '$wanted'"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done

# A file manager's Open With: GLib starts the installed menu entry with a file whose path holds
# a blank; the editor shows that file's text exactly, and a change is asked about on Quit.
mkdir "$work/my notes"
printf 'Opened with\r\n\xe9t\xe9\r\n' >"$work/my notes/a note.txt"
PATH="$prefix/bin:$PATH" gio launch "$prefix/share/applications/org.noticeboard.Quillet.desktop" \
    "$work/my notes/a note.txt" >"$work/gio.out" 2>&1 &
pids+=($!)
window=$(find_window Quillet) || fail "gio launch started no editor: $(cat "$work/gio.out")"
editor_pid=$(xdotool getwindowpid "$window")
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 60 60 click 1
sleep 0.3
xdotool key ctrl+a
sleep 0.2
xdotool key ctrl+c
sleep 0.3
shown=""
for _ in $(seq 40); do
    shown=$(xclip -o -selection clipboard -t application/x-notice-note-text 2>/dev/null | od -An -tx1 -v | tr -s ' \n' ' ')
    [ -n "$shown" ] && break
    sleep 0.05
done
[ "$shown" = "$(printf 'Opened with\r\n\xc3\xa9t\xc3\xa9\r\n' | od -An -tx1 -v | tr -s ' \n' ' ')" ] ||
    fail "the editor started by gio shows $shown"
xdotool key End
xdotool type --delay 30 "x"
# A busy machine can lose the menu's first key: the menu is asked for again while no question
# is up.
for _ in 1 2 3; do
    xdotool key alt+f
    sleep 0.5
    xdotool key q
    for _ in $(seq 30); do
        [ "$(xdotool search --onlyvisible --name '^Quillet$' | wc -l)" = 2 ] && break 2
        sleep 0.1
    done
done
[ "$(xdotool search --onlyvisible --name '^Quillet$' | wc -l)" = 2 ] || fail "Quit after a change did not ask"
xdotool key n
for _ in $(seq 100); do [ -d "/proc/$editor_pid" ] || break; sleep 0.1; done
[ ! -d "/proc/$editor_pid" ] || fail "the editor did not end after No"
[ "$(od -An -tx1 -v "$work/my notes/a note.txt" | tr -s ' \n' ' ')" = "$(printf 'Opened with\r\n\xe9t\xe9\r\n' | od -An -tx1 -v | tr -s ' \n' ' ')" ] ||
    fail "the note changed though No was answered"

# On Wayland the window's app id is the name of its desktop entry, which gives it its icon.
# A socket's address holds 107 bytes at most: the compositor's folder stays short whatever
# TMPDIR is.
runtime=$(mktemp -d /tmp/notice-runtime.XXXXXX)
chmod 700 "$runtime"
socket="wayland-notice-$$"
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
    >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$runtime/$socket" ] && break
    sleep 0.1
done
[ -S "$runtime/$socket" ] || fail "weston did not start: $(cat "$work/weston.log")"
for program in notice:org.noticeboard.Notice quillet:org.noticeboard.Quillet; do
    IFS=: read -r name id <<<"$program"
    arguments "$name"
    XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 \
        "$prefix/bin/$name" "${args[@]}" >"$work/$name.wayland" 2>&1 &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 100); do
        grep -q 'set_app_id' "$work/$name.wayland" && break
        sleep 0.1
    done
    kill "$pid"
    app_id=$(sed -n 's/.*xdg_toplevel@[0-9]*\.set_app_id("\(.*\)")$/\1/p' "$work/$name.wayland" | head -n 1)
    [ "$app_id" = "$id" ] || fail "the $name window's app id is '$app_id', not '$id': $(tail -n 5 "$work/$name.wayland")"
done

# Without a display the programs say so instead of aborting.
for program in notice quillet; do
    status=0
    arguments "$program"
    message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" "${args[@]}" 2>&1) || status=$?
    [ "$status" = 1 ] && [[ "$message" == *"no display"* ]] ||
        fail "$program without a display: status $status, '$message'"
done

# --- Log-on ---
# The session of an unprivileged user (the test's own user when not root), whose home folder
# is new at each log-on.
as_user=()
[ $root = no ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
home_count=0
new_home() {
    home_count=$((home_count + 1))
    home="$work/homes/$home_count/$1"
    mkdir -p "$home"
    [ $root = no ] || chown -R 65534:65534 "$work/homes/$home_count"
}
# as_user HOME [NAME=VALUE...] COMMAND...: runs COMMAND as the user logged on with HOME.
as_user() {
    local home=$1
    shift
    (cd "$home" && "${as_user[@]}" env -i HOME="$home" USER=nobody LOGNAME=nobody \
        PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY" "$@")
}
openbox_runner=$(command -v openbox-xdg-autostart || dpkg -L openbox 2>/dev/null | grep '/openbox-xdg-autostart$' || true)
generator=/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator
# launch RUNNER HOME XDG_DIR: starts the autostart entries of XDG_DIR/autostart with RUNNER
# (gio, openbox or systemd), its output into HOME/runner.out.
launch() {
    local runner=$1 home=$2 xdg=$3
    case $runner in
    gio)
        as_user "$home" gio launch "$xdg/autostart/notice.desktop" >"$home/runner.out" 2>&1 || true
        ;;
    openbox)
        as_user "$home" XDG_CONFIG_DIRS="$xdg" "$openbox_runner" >"$home/runner.out" 2>&1 || true
        ;;
    systemd)
        # The user manager would start the unit that the generator writes; without one, its
        # command is run here, after checking that systemd would not rewrite a word of it.
        local units="$home/units"
        as_user "$home" mkdir "$units"
        as_user "$home" XDG_CONFIG_DIRS="$xdg" "$generator" "$units" "$units" "$units" >"$home/runner.out" 2>&1 ||
            fail "the generator failed: $(cat "$home/runner.out")"
        local unit="$units/app-notice@autostart.service"
        [ -f "$unit" ] || fail "the generator wrote no unit for the entry: $(ls "$units")"
        as_user "$home" mkdir -m 700 "$home/runtime"
        as_user "$home" XDG_RUNTIME_DIR="$home/runtime" systemd-analyze --user verify "$unit" \
            >"$home/verify.out" 2>&1 || fail "systemd finds the unit wrong: $(cat "$home/verify.out")"
        local command
        command=$(sed -n 's/^ExecStart=//p' "$unit")
        [[ "$command" != *[\"\'\\\$%]* ]] || fail "systemd would rewrite the command: $command"
        while [[ "$command" == [:@+!-]* ]]; do command=${command:1}; done
        local words
        read -ra words <<<"$command"
        as_user "$home" "${words[@]}" >>"$home/runner.out" 2>&1 &
        pids+=($!)
        ;;
    esac
}
# logon RUNNER XDG_DIR NOTES BOARD: a user whose home folder's path holds a blank logs on with
# RUNNER; the board BOARD must show the note of NOTES in the user's state folder, and ticking
# its box and closing it must append the note's stamp to the user's configuration file.
logon() {
    local runner=$1 xdg=$2 notes=$3 board=$4
    new_home "user name"
    launch "$runner" "$home" "$xdg"
    local window pid
    window=$(find_window Notice) || fail "$runner: no note was shown: $(cat "$home/runner.out")"
    pid=$(xdotool getwindowpid "$window")
    local state="$home/.local/state/notice"
    [ "$(readlink "/proc/$pid/cwd")" = "$state" ] || fail "$runner: the board runs in $(readlink "/proc/$pid/cwd")"
    [ "$(tr '\0' '|' <"/proc/$pid/cmdline")" = "$board|$notes|notice.cfg|" ] ||
        fail "$runner: the board was started as $(tr '\0' '|' <"/proc/$pid/cmdline")"
    xdotool windowfocus --sync "$window"
    sleep 0.3
    xdotool key alt+d
    sleep 0.3
    xdotool key alt+c
    for _ in $(seq 100); do
        [ -d "/proc/$pid" ] || break
        sleep 0.1
    done
    [ ! -d "/proc/$pid" ] || fail "$runner: the board did not end when its note was closed"
    local stamp
    stamp=$(LC_ALL=C date -r "$notes/note" +'%x %X')
    [ "$(cat "$state/notice.cfg")" = "$stamp"$'\r' ] ||
        fail "$runner: the configuration file holds '$(cat -A "$state/notice.cfg")', not the stamp $stamp"
    [ "$(stat -c %a "$state/notice.cfg")" = 600 ] || fail "$runner: the configuration file is not 0600"
}

mkdir -p "$work/srv/notices"
printf 'The lab closes at six.\r\n' >"$work/srv/notices/note"
touch -d '2026-01-02 09:00:00' "$work/srv/notices/note"
chmod -R a+rX "$work/srv"
printf '# the lab\nNOTICE_DIR="%s"\n' "$work/srv/notices" >"$prefix/etc/default/notice"
for runner in gio systemd openbox; do
    [ "$runner" != openbox ] || [ -n "$openbox_runner" ] || continue
    logon "$runner" "$prefix/etc/xdg" "$work/srv/notices/" "$prefix/bin/notice"
done

# --- The Debian package ---
deb=$(ls "$packages"/notice_"$version"_*.deb)
field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
[[ "$depends" == *libqt6widgets6* && "$depends" == *libc6* && "$depends" == *qt6-qpa-plugins* ]] ||
    fail "the package depends on: $depends"
[ "$(field Recommends)" = qt6-wayland ] || fail "the package recommends: $(field Recommends)"
[ "$(field Version)" = "$version" ] || fail "the package's version is $(field Version), not $version"
mkdir "$work/control" "$work/tree"
dpkg-deb -e "$deb" "$work/control"
conffiles=$(sort "$work/control/conffiles")
[ "$conffiles" = $'/etc/default/notice\n/etc/xdg/autostart/notice.desktop' ] || fail "the conffiles: $conffiles"
dpkg-deb -x "$deb" "$work/tree"
for file in usr/bin/notice usr/bin/quillet usr/libexec/notice/notice-session etc/xdg/autostart/notice.desktop \
    etc/default/notice usr/share/applications/org.noticeboard.Quillet.desktop \
    usr/share/applications/org.noticeboard.Notice.desktop usr/share/man/man1/notice.1.gz \
    usr/share/doc/notice/administration.md; do
    [ -e "$work/tree/$file" ] || fail "the package lacks $file"
done
grep -qx 'Exec=/usr/libexec/notice/notice-session' "$work/tree/etc/xdg/autostart/notice.desktop" ||
    fail "the packaged entry's Exec: $(grep ^Exec "$work/tree/etc/xdg/autostart/notice.desktop")"
grep -qx "settings='/etc/default/notice'" "$work/tree/usr/libexec/notice/notice-session" ||
    fail "the packaged launcher does not read /etc/default/notice"
grep -q 'no licence is granted' "$work/tree/usr/share/doc/notice/copyright" ||
    fail "the copyright file does not say that no licence is granted"
zcat "$work/tree/usr/share/doc/notice/changelog.gz" | head -n 1 | grep -qF "notice ($version)" ||
    fail "the changelog does not start with the package's version"
# Stripped and hardened as dpkg-buildflags asks: full RELRO, stack protector, fortified calls;
# no RUNPATH.
for program in notice quillet; do
    binary="$work/tree/usr/bin/$program"
    sections=$(readelf -SW "$binary")
    ! grep -qE '\.symtab|\.debug_' <<<"$sections" || fail "$program is not stripped"
    readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program has no RELRO segment"
    readelf -dW "$binary" | grep -q 'BIND_NOW' || fail "$program is not linked with -z now"
    ! readelf -dW "$binary" | grep -qE 'RUNPATH|RPATH' || fail "the packaged $program carries a RUNPATH"
    symbols=$(readelf --dyn-syms -W "$binary")
    grep -q __stack_chk_fail <<<"$symbols" || fail "$program has no stack protector"
    grep -qE '__[a-z]+_chk' <<<"$symbols" || fail "$program calls no fortified function"
done

# A newer package whose autostart entry changed, as a later release would bring: the same
# package with a new version and a changed entry.
newer_version="$version+1"
mkdir "$work/newer"
dpkg-deb -R "$deb" "$work/newer/tree"
sed -i "s/^Version: .*/Version: $newer_version/" "$work/newer/tree/DEBIAN/control"
sed -i 's/^Comment=.*/Comment=Show the notices left for the users of this machine, at log-on/' \
    "$work/newer/tree/etc/xdg/autostart/notice.desktop"
new_entry=$(cat "$work/newer/tree/etc/xdg/autostart/notice.desktop")
newer="$work/newer/notice_${newer_version}.deb"
dpkg-deb --root-owner-group -b "$work/newer/tree" "$newer" >/dev/null
site=$'# Our lab\'s notices, on the file server.\nNOTICE_DIR=/srv/lab-notices/'

# dpkg --root into a temporary folder: an empty system but for dpkg's own records. The
# dependencies are not there, which does not matter to what is checked; a user who is not
# root installs there too, as its owner.
troot="$work/root"
mkdir -p "$troot/var/lib/dpkg/info" "$troot/var/lib/dpkg/updates" "$troot/var/lib/dpkg/triggers"
touch "$troot/var/lib/dpkg/status" "$troot/var/lib/dpkg/available"
not_root=()
[ $root = yes ] || not_root=(--force-not-root)
tdpkg() {
    DEBIAN_FRONTEND=noninteractive dpkg --root="$troot" --force-depends "${not_root[@]}" "$@" \
        </dev/null >>"$work/dpkg.log" 2>&1
}
tdpkg -i "$deb" || fail "dpkg -i into the throwaway root: $(tail -n 20 "$work/dpkg.log")"
[ "$(dpkg --root="$troot" -s notice | sed -n 's/^Version: //p')" = "$version" ] || fail "the package did not install"
printf '%s\n' "$site" >"$troot/etc/default/notice"
status=0
tdpkg -i "$newer" || status=$?
[ "$status" = 0 ] || fail "the unattended upgrade ended with status $status: $(tail -n 20 "$work/dpkg.log")"
[ "$(cat "$troot/etc/default/notice")" = "$site" ] || fail "the upgrade changed the site's /etc/default/notice"
[ "$(cat "$troot/etc/xdg/autostart/notice.desktop")" = "$new_entry" ] || fail "the upgrade kept the old autostart entry"
left=$(find "$troot/etc" -name '*.dpkg-*')
[ -z "$left" ] || fail "the upgrade left $left"
tdpkg --purge notice || fail "dpkg --purge in the throwaway root: $(tail -n 20 "$work/dpkg.log")"
left=$(cd "$troot" && find . -mindepth 1 -path ./var -prune -o -print)
[ -z "$left" ] || fail "the purge left: $left"
left=$(cd "$troot/var/lib/dpkg" && find info -name 'notice.*')
[ -z "$left" ] || fail "the purge left dpkg's records: $left"
echo "the throwaway root: installed, upgraded unattended, purged"

if [ "${NOTICE_TEST_ON_MACHINE:-}" != yes ] || [ $root = no ]; then
    echo "install: passed (the package was not installed on this machine: .ci/run sets NOTICE_TEST_ON_MACHINE=yes)"
    exit 0
fi

# --- On this machine, as .ci/run asks ---
# Install tests of other work trees on this machine take turns.
exec 9>/tmp/notice-install-test.lock
flock -w 600 9 || fail "another install test held the lock for 10 minutes"
if dpkg-query -W notice >/dev/null 2>&1 || [ -e /etc/xdg/autostart/notice.desktop ] || [ -e /etc/default/notice ]; then
    echo "SKIP: a notice package or its files are on this machine already; they are left alone"
    echo "install: passed"
    exit 0
fi
# The file system where a package can leave anything, but for dpkg's and apt's own records.
snapshot() {
    find /etc /usr /opt /srv /var/lib -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt \) -prune -o -print |
        LC_ALL=C sort
}
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends \
        "$@" </dev/null >>"$work/apt.log" 2>&1 || fail "apt-get $*: $(tail -n 20 "$work/apt.log")"
}
# The dependencies are there already (scripts/setup installs them), so apt installs the
# package alone, downloads nothing, and removing it takes nothing else with it.
plan=$(apt-get install -s --no-install-recommends "$deb" 2>&1 | grep '^Inst ' || true)
[ "$(awk '{print $2}' <<<"$plan")" = notice ] || fail "apt would install more than the package: $plan"
snapshot >"$work/before"
installed=yes
apt_get install "$deb"
for file in $(dpkg -L notice); do [ -e "$file" ] || fail "dpkg lists $file, which is missing"; done
# The site sets its note folder; an unattended upgrade to a package whose entry changed keeps
# it and asks nothing.
site_notes="$work/srv/notices"
printf '# the lab\nNOTICE_DIR=%s\n' "$site_notes" >/etc/default/notice
site=$(cat /etc/default/notice)
apt_get install "$newer"
[ "$(dpkg-query -W -f='${Version}' notice)" = "$newer_version" ] || fail "apt did not upgrade the package"
[ "$(cat /etc/default/notice)" = "$site" ] || fail "the upgrade changed the site's /etc/default/notice"
[ "$(cat /etc/xdg/autostart/notice.desktop)" = "$new_entry" ] || fail "the upgrade kept the old autostart entry"
for runner in gio systemd openbox; do
    [ "$runner" != openbox ] || [ -n "$openbox_runner" ] || continue
    logon "$runner" /etc/xdg "$site_notes/" /usr/bin/notice
done
# apt remove keeps the conffiles but nothing else, and no runner starts anything from them.
apt_get remove notice
[ "$(cat /etc/default/notice)" = "$site" ] || fail "apt remove changed the site's setting"
new_home removed
as_user "$home" gio launch /etc/xdg/autostart/notice.desktop >"$home/runner.out" 2>&1 || true
sleep 0.5
[ ! -e "$home/.local" ] || fail "gio started the removed board's entry"
apt_get purge notice
installed=no
snapshot >"$work/after"
diff "$work/before" "$work/after" >"$work/diff" || fail "apt purge left behind or removed: $(head -n 20 "$work/diff")"
echo "install: passed"
