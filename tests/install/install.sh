#!/usr/bin/env bash
# Installs into a temporary prefix and checks every installed file with its validator; starts
# the installed board; builds the Debian package as scripts/package does and lints it. As root
# it then installs the package with apt, starts the board through the installed autostart
# entry with the three autostart runners a session may use (GLib's, systemd's generator and
# openbox's) as an unprivileged user, keeps an administrator's edit of the entry across a
# reinstall, and removes and purges the package, checking that nothing is left behind.
# Usage: install.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
pids=()
installed=no
cleanup() {
    # A failure with the package installed leaves the machine as it was before.
    if [ "$installed" = yes ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 notice >/dev/null 2>&1 || true
    fi
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/notice bin/quillet libexec/notice/notice-session \
    share/applications/org.noticeboard.Quillet.desktop share/applications/org.noticeboard.Notice.desktop \
    share/metainfo/org.noticeboard.Quillet.metainfo.xml share/man/man1/notice.1.gz \
    share/man/man1/quillet.1.gz share/pixmaps/notice.xpm share/doc/notice/examples/notice.desktop \
    share/doc/notice/copyright share/doc/notice/changelog.gz \
    share/icons/hicolor/16x16/apps/notice.png share/icons/hicolor/48x48/apps/notice.png \
    share/icons/hicolor/256x256/apps/notice.png; do
    [ -s "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/libexec/notice/notice-session" ] || fail "the session launcher is not executable"
[ "$(head -c 8 "$prefix/share/icons/hicolor/48x48/apps/notice.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the 48 x 48 icon is not a PNG"

desktop-file-validate "$prefix/share/applications/org.noticeboard.Quillet.desktop" \
    "$prefix/share/applications/org.noticeboard.Notice.desktop" \
    "$prefix/share/doc/notice/examples/notice.desktop" || fail "a desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/org.noticeboard.Quillet.metainfo.xml" >/dev/null ||
    fail "the metainfo does not validate"
version=$(sed -n 's/^project(notice VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
for page in notice quillet; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page $page.1: $warnings"
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH .* \"notice $version\"" ||
        fail "man page $page.1 does not carry the version $version"
done

# The autostart entry: the launcher with the note directory, nothing for a shell to expand,
# and no key that a runner refuses.
entry="$prefix/share/doc/notice/examples/notice.desktop"
grep -qx 'Exec=/[^ "$]*/notice/notice-session /srv/notices/' "$entry" || fail "the autostart entry's Exec: $(grep ^Exec "$entry")"
grep -qx 'TryExec=notice' "$entry" || fail "the autostart entry has no TryExec=notice"
! grep -q 'Phase' "$entry" || fail "the autostart entry names a start-up phase"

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
mkdir "$work/one"
printf 'a note\r\n' >"$work/one/note"
for program in notice:Notice:org.noticeboard.Notice quillet:Quillet:org.noticeboard.Quillet; do
    IFS=: read -r name title id <<<"$program"
    DISPLAY=":$display" "$prefix/bin/$name" "$work/one/" "$work/one.cfg" >"$work/$name.out" 2>&1 &
    pid=$!
    pids+=("$pid")
    # Polled rather than --sync: a search fails outright when a window it looks at goes away.
    window=""
    for _ in $(seq 200); do
        window=$(DISPLAY=":$display" xdotool search --name "^$title\$" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no $title window: $(cat "$work/$name.out")"
    class=$(DISPLAY=":$display" xprop -id "$window" WM_CLASS | sed 's/.*", "\(.*\)"$/\1/')
    wanted=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$id.desktop")
    [ -n "$class" ] && [ "$class" = "$wanted" ] ||
        fail "the $title window's class is '$class', its entry's StartupWMClass '$wanted'"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done

# On Wayland the window's app id is the name of its desktop entry, which gives it its icon.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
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
    [ -f "$prefix/share/applications/$id.desktop" ] || fail "no desktop entry $id.desktop"
    XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 \
        "$prefix/bin/$name" "$work/one/" "$work/one.cfg" >"$work/$name.wayland" 2>&1 &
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

# Without a display the programs say so instead of aborting (the board once it has a note to
# show: with nothing to show it needs no display).
for program in notice quillet; do
    status=0
    message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" "$work/one/" "$work/one.cfg" 2>&1) || status=$?
    [ "$status" = 1 ] && [[ "$message" == *"no display"* ]] ||
        fail "$program without a display: status $status, '$message'"
done

# The Debian packages, built in a folder of the build tree that later runs reuse: the one that
# is shipped, with the autostart entry in /etc, and one without it.
export JOBS=${JOBS:-$(nproc)}
NOTICE_INSTALL_AUTOSTART=OFF "$source_dir/scripts/package" "$build/package" "$work/plain" >"$work/package.log" 2>&1 ||
    fail "building the package failed: $(tail -n 30 "$work/package.log")"
NOTICE_INSTALL_AUTOSTART=ON "$source_dir/scripts/package" "$build/package" "$work/deb" >"$work/package.log" 2>&1 ||
    fail "building the package failed: $(tail -n 30 "$work/package.log")"
plain=$(ls "$work"/plain/notice_*.deb)
deb=$(ls "$work"/deb/notice_*.deb)

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
[[ "$depends" == *libqt6widgets6* && "$depends" == *libc6* && "$depends" == *qt6-qpa-plugins* ]] ||
    fail "the package depends on: $depends"
[ "$(field Recommends)" = qt6-wayland ] || fail "the package recommends: $(field Recommends)"
[ "$(field Version)" = "$version" ] || fail "the package's version is $(field Version), not $version"
[[ "$(field Description)" != notice* ]] || fail "the description starts with the package name"
mkdir "$work/control" "$work/tree"
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/xdg/autostart/notice.desktop ] ||
    fail "the conffiles: $(cat "$work/control/conffiles" 2>&1)"
! dpkg-deb -c "$plain" | grep -q ' \./etc/' || fail "the package without the autostart entry has files in /etc"
dpkg-deb -x "$deb" "$work/tree"
for file in usr/bin/notice usr/bin/quillet usr/libexec/notice/notice-session etc/xdg/autostart/notice.desktop \
    usr/share/applications/org.noticeboard.Quillet.desktop usr/share/applications/org.noticeboard.Notice.desktop; do
    [ -e "$work/tree/$file" ] || fail "the package lacks $file"
done
grep -q 'No licence has been chosen' "$work/tree/usr/share/doc/notice/copyright" ||
    fail "the copyright file does not say that the licence is undecided"
zcat "$work/tree/usr/share/doc/notice/changelog.gz" | head -n 1 | grep -qF "notice ($(field Version))" ||
    fail "the changelog does not start with the package's version"
uncompressed=$(find "$work/tree/usr/share/man" -type f ! -name '*.gz')
[ -z "$uncompressed" ] || fail "uncompressed man pages: $uncompressed"
# Stripped and hardened as dpkg-buildflags asks: full RELRO, stack protector, fortified calls.
for program in notice quillet; do
    binary="$work/tree/usr/bin/$program"
    sections=$(readelf -SW "$binary")
    ! grep -qE '\.symtab|\.debug_|\.comment' <<<"$sections" || fail "$program is not stripped"
    readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program has no RELRO segment"
    readelf -dW "$binary" | grep -q 'BIND_NOW' || fail "$program is not linked with -z now"
    symbols=$(readelf --dyn-syms -W "$binary")
    grep -q __stack_chk_fail <<<"$symbols" || fail "$program has no stack protector"
    grep -qE '__[a-z]+_chk' <<<"$symbols" || fail "$program calls no fortified function"
done

# lintian, as an unprivileged user: no error and no warning, and no hardening hint at all.
mkdir -p "$work/lint/shipped" "$work/lint/plain"
cp "$deb" "$work/lint/shipped/"
cp "$plain" "$work/lint/plain/"
chown -R 65534:65534 "$work/lint" 2>/dev/null || true
as_nobody=()
[ "$(id -u)" = 0 ] && as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
for package in "$work"/lint/*/*.deb; do
    tags=$(cd "$work/lint" && "${as_nobody[@]}" env HOME="$work/lint" lintian --pedantic --display-info \
        --show-overrides --tag-display-limit 0 "$package" 2>&1) || true
    echo "lintian ${package#"$work/lint/"}:"
    [ -z "$tags" ] || sed 's/^/  /' <<<"$tags"
    ! grep -qE '^[EW]: ' <<<"$tags" || fail "lintian reports errors or warnings on $(basename "$package")"
    ! grep -q 'hardening' <<<"$tags" || fail "lintian reports missing hardening"
done

if [ "$(id -u)" != 0 ]; then
    echo "SKIP: installing the package with apt and the autostart runners need root"
    echo "install: passed"
    exit 0
fi

# Install tests of other work trees on this machine take turns.
exec 9>/tmp/notice-install-test.lock
flock -w 600 9 || fail "another install test held the lock for 10 minutes"
if dpkg-query -W notice >/dev/null 2>&1 || [ -e /etc/xdg/autostart/notice.desktop ]; then
    echo "SKIP: a notice package or autostart entry is already on this machine; it is left alone"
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
        "$@" >>"$work/apt.log" 2>&1 || fail "apt-get $*: $(tail -n 20 "$work/apt.log")"
}
# The dependencies are there already (scripts/setup installs them), so apt installs the
# package alone, downloads nothing, and removing it takes nothing else with it.
plan=$(apt-get install -s --no-install-recommends "$deb" 2>&1 | grep '^Inst ' || true)
[ "$(awk '{print $2}' <<<"$plan")" = notice ] || fail "apt would install more than the package: $plan"
same_as_before() {
    snapshot >"$work/after"
    diff "$work/before" "$work/after" >"$work/diff" || fail "$1 left behind or removed: $(head -n 20 "$work/diff")"
}
snapshot >"$work/before"

# The package without the autostart entry: apt remove leaves nothing behind.
installed=yes
apt_get install "$plain"
[ "$(dpkg-query -W -f='${Status}' notice)" = "install ok installed" ] || fail "the package did not install"
for file in $(dpkg -L notice); do [ -e "$file" ] || fail "dpkg lists $file, which is missing"; done
apt_get remove notice
installed=no
same_as_before "apt remove"

# The shipped package: its autostart entry is a conffile that apt remove keeps and apt purge
# removes.
installed=yes
apt_get install "$deb"
[ "$(dpkg-query -W -f='${Conffiles}' notice | awk 'NF {print $1}')" = /etc/xdg/autostart/notice.desktop ] ||
    fail "dpkg knows the conffiles: $(dpkg-query -W -f='${Conffiles}' notice)"
[ -x /usr/libexec/notice/notice-session ] || fail "the launcher is not in /usr/libexec/notice"

# The session of an unprivileged user: a home folder and a board on PATH.
mkdir "$work/fake" "$work/real" "$work/notices"
# The fake board records its arguments; the wrapper runs the installed board with them and
# records its exit status.
printf '#!/bin/sh\nprintf "%%s\\0" "$@" > "$HOME/board.args"\n' >"$work/fake/notice"
printf '#!/bin/sh\nprintf "%%s\\0" "$@" > "$HOME/board.args"\n/usr/bin/notice "$@"\necho $? > "$HOME/board.status"\n' \
    >"$work/real/notice"
chmod 755 "$work/fake/notice" "$work/real/notice"
openbox_runner=$(dpkg -L openbox | grep '/openbox-xdg-autostart$')
generator=/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator
# openbox's runner starts every entry it finds, so it is shown only this one.
mkdir -p "$work/xdg/autostart"
ln -s /etc/xdg/autostart/notice.desktop "$work/xdg/autostart/notice.desktop"

home_count=0
# new_home NAME: sets home to a fresh home folder of the unprivileged user.
new_home() {
    home_count=$((home_count + 1))
    home="$work/homes/$home_count/$1"
    mkdir -p "$home"
    chown -R 65534:65534 "$work/homes/$home_count"
}
# as_user HOME BIN [NAME=VALUE...] COMMAND...: runs COMMAND as the user logged on with HOME,
# with BIN first on PATH.
as_user() {
    local home=$1 bin=$2
    shift 2
    (cd "$home" && setpriv --reuid=65534 --regid=65534 --clear-groups env -i HOME="$home" USER=nobody \
        LOGNAME=nobody PATH="$bin:/usr/local/bin:/usr/bin:/bin" DISPLAY=":$display" "$@")
}
# wait_for FILE: waits up to 10 s for FILE to be written.
wait_for() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# launch RUNNER HOME BIN: starts the session's autostart entries with RUNNER; its output goes
# to HOME/runner.out and, for systemd, the command's status to HOME/board.status.
launch() {
    local runner=$1 home=$2 bin=$3
    case $runner in
    gio)
        as_user "$home" "$bin" gio launch /etc/xdg/autostart/notice.desktop >"$home/runner.out" 2>&1 || true
        ;;
    openbox)
        as_user "$home" "$bin" XDG_CONFIG_DIRS="$work/xdg" "$openbox_runner" >"$home/runner.out" 2>&1 || true
        ;;
    systemd)
        # The user manager would start the unit that the generator writes; without one, its
        # command is run here, after checking that systemd would not rewrite a word of it.
        local units="$home/units"
        as_user "$home" "$bin" mkdir "$units"
        as_user "$home" "$bin" "$generator" "$units" "$units" "$units" >"$home/runner.out" 2>&1 ||
            fail "the generator failed: $(cat "$home/runner.out")"
        local unit="$units/app-notice@autostart.service"
        [ -f "$unit" ] || return 0
        [ -L "$units/xdg-desktop-autostart.target.wants/app-notice@autostart.service" ] ||
            fail "the generator did not add the board to the session's autostart target"
        # systemd itself checks the unit, its command included.
        as_user "$home" "$bin" mkdir -m 700 "$home/runtime"
        as_user "$home" "$bin" XDG_RUNTIME_DIR="$home/runtime" systemd-analyze --user verify "$unit" \
            >"$home/verify.out" 2>&1 || fail "systemd finds the unit wrong: $(cat "$home/verify.out")"
        local command
        command=$(sed -n 's/^ExecStart=//p' "$unit")
        [[ "$command" != *[\"\'\\\$%]* ]] || fail "systemd would rewrite the command: $command"
        while [[ "$command" == [:@+!-]* ]]; do command=${command:1}; done
        local words status=0
        read -ra words <<<"$command"
        as_user "$home" "$bin" "${words[@]}" >>"$home/runner.out" 2>&1 || status=$?
        echo "$status" >"$home/board.status"
        ;;
    esac
}

runners=(gio systemd openbox)
# The entry as installed: the launcher gives the board /srv/notices/ and a configuration
# file in the user's state folder, which it makes.
for runner in "${runners[@]}"; do
    new_home user
    launch "$runner" "$home" "$work/fake"
    wait_for "$home/board.args" || fail "$runner did not start the board: $(cat "$home/runner.out")"
    args=$(tr '\0' '|' <"$home/board.args")
    [ "$args" = "/srv/notices/|$home/.local/state/notice/notice.cfg|" ] ||
        fail "$runner gave the board: $args"
    [ -d "$home/.local/state/notice" ] || fail "$runner: the launcher did not make the state folder"
    # A home folder whose path holds a blank: the board is not started with a split path,
    # and the user's session says why.
    new_home "user name"
    launch "$runner" "$home" "$work/fake"
    wait_for "$home/runner.out" || true
    for _ in $(seq 100); do
        grep -q 'holds a blank or a tab' "$home/runner.out" && break
        sleep 0.1
    done
    grep -q "notice-session: cannot start the board: the path '$home/.local/state/notice/notice.cfg' holds a blank or a tab" \
        "$home/runner.out" || fail "$runner with a blank in HOME: $(cat "$home/runner.out")"
    [ ! -e "$home/board.args" ] || fail "$runner with a blank in HOME started the board: $(tr '\0' '|' <"$home/board.args")"
    [ "$runner" != systemd ] || [ "$(cat "$home/board.status")" = 1 ] ||
        fail "the launcher with a blank in HOME ended with status $(cat "$home/board.status")"
done

# The man pages' examples, as printed, as the user (with a note directory of the test's).
mkdir -p "$work/srv/notices"
chown 65534:65534 "$work/srv/notices"
new_home examples
printf 'caf\xc3\xa9\n2 \xe2\x82\xac\n' >"$home/text.txt"
for page in notice quillet; do
    LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 "$page" 2>/dev/null | sed -n '/^EXAMPLES/,/^[A-Z]/p' |
        sed -n 's/^ \{14\}//p' | sed "s#/srv/notices/#$work/srv/notices/#g" >>"$work/examples"
done
[ "$(wc -l <"$work/examples")" = 4 ] || fail "the man pages' examples: $(cat "$work/examples")"
while IFS= read -r example; do
    rm -f "$home/board.args"
    as_user "$home" "$work/fake" sh -c "$example" >"$home/example.out" 2>&1 </dev/null ||
        fail "the example '$example' failed: $(cat "$home/example.out")"
    case $example in
    *notice-session*)
        [ "$(tr '\0' '|' <"$home/board.args")" = "$work/srv/notices/|$home/.local/state/notice/notice.cfg|" ] ||
            fail "the example '$example' gave the board: $(tr '\0' '|' <"$home/board.args")"
        ;;
    notice\ *)
        [ "$(tr '\0' '|' <"$home/board.args")" = "$work/srv/notices/|notice.cfg|" ] ||
            fail "the example '$example' gave the board: $(tr '\0' '|' <"$home/board.args")"
        ;;
    iconv\ -f\ UTF-8*)
        [ "$(od -An -tx1 "$work/srv/notices/news" | tr -d ' \n')" = 636166e90d0a3220800d0a ] ||
            fail "the example '$example' wrote: $(od -An -tx1 "$work/srv/notices/news")"
        ;;
    iconv\ -f\ WINDOWS-1252*)
        [ "$(cat "$home/example.out")" = "$(cat "$home/text.txt")" ] ||
            fail "the example '$example' printed: $(cat "$home/example.out")"
        ;;
    *) fail "an example the test does not know: $example" ;;
    esac
done <"$work/examples"

# The administrator points the entry at the note directory; a reinstall keeps that, and the
# installed board, started by each runner, ends with status 0 on the empty directory.
sed -i "s#^\(Exec=.*\) /srv/notices/\$#\1 $work/notices/#" /etc/xdg/autostart/notice.desktop
edited=$(cat /etc/xdg/autostart/notice.desktop)
apt_get install --reinstall "$deb"
[ "$(cat /etc/xdg/autostart/notice.desktop)" = "$edited" ] || fail "a reinstall replaced the administrator's entry"
for runner in "${runners[@]}"; do
    new_home user
    bin=$work/real
    [ "$runner" = systemd ] && bin=/usr/bin
    launch "$runner" "$home" "$bin"
    wait_for "$home/board.status" || fail "$runner: the board did not end: $(cat "$home/runner.out")"
    [ "$(cat "$home/board.status")" = 0 ] ||
        fail "$runner: the installed board ended with status $(cat "$home/board.status"): $(cat "$home/runner.out")"
    [ ! -e "$home/.local/state/notice/notice.cfg" ] || fail "$runner: the board wrote a configuration file"
done

# apt remove keeps the edited entry but nothing else, and no runner starts anything from it.
apt_get remove notice
[ "$(cat /etc/xdg/autostart/notice.desktop)" = "$edited" ] || fail "apt remove changed the conffile"
for runner in "${runners[@]}"; do
    new_home user
    launch "$runner" "$home" /usr/bin
    sleep 0.5
    [ ! -e "$home/.local" ] || fail "$runner started the removed board's entry"
    [ ! -e "$home/units/app-notice@autostart.service" ] || fail "the generator wrote a unit for the removed board"
done
new_home user
as_user "$home" /usr/bin XDG_CONFIG_DIRS="$work/xdg" "$openbox_runner" --list >"$home/list" 2>&1
grep -q 'Excluded by: TryExec (notice)' "$home/list" || fail "openbox's runner does not skip the entry: $(cat "$home/list")"
apt_get purge notice
installed=no
same_as_before "apt purge"
echo "install: passed"
