#!/usr/bin/env bash
# Installs into a temporary prefix, checks every installed file with its validator, starts
# the installed board, runs the autostart entry's command, and builds the Debian package.
# Usage: install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/notice bin/quillet share/applications/org.noticeboard.Quillet.desktop \
    share/metainfo/org.noticeboard.Quillet.metainfo.xml share/man/man1/notice.1 \
    share/man/man1/quillet.1 share/pixmaps/notice.xpm share/doc/notice/examples/notice.desktop \
    share/icons/hicolor/16x16/apps/notice.png share/icons/hicolor/48x48/apps/notice.png \
    share/icons/hicolor/256x256/apps/notice.png; do
    [ -s "$prefix/$file" ] || fail "$file is not installed"
done
[ "$(head -c 8 "$prefix/share/icons/hicolor/48x48/apps/notice.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the 48 x 48 icon is not a PNG"

desktop-file-validate "$prefix/share/applications/org.noticeboard.Quillet.desktop" \
    "$prefix/share/doc/notice/examples/notice.desktop" || fail "a desktop entry does not validate"
appstreamcli validate --no-net "$prefix/share/metainfo/org.noticeboard.Quillet.metainfo.xml" >/dev/null ||
    fail "the metainfo does not validate"
for page in notice quillet; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page $page.1: $warnings"
done

# The installed board with an empty note directory ends at once with status 0.
mkdir "$work/empty"
status=0
QT_QPA_PLATFORM=offscreen "$prefix/bin/notice" "$work/empty/" "$work/board.cfg" || status=$?
[ "$status" = 0 ] || fail "the installed board ended with status $status"
[ ! -e "$work/board.cfg" ] || fail "the installed board wrote a configuration file"

# Without a display the programs say so instead of aborting.
for program in notice quillet; do
    status=0
    message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" a b 2>&1) || status=$?
    [ "$status" = 1 ] && [[ "$message" == *"no display"* ]] ||
        fail "$program without a display: status $status, '$message'"
done

# The autostart entry's command, as a desktop would run it: it makes the user's folder and
# gives the board the note directory and a configuration file inside that folder.
mkdir -p "$work/home" "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/args"\n' "$work" >"$work/bin/notice"
chmod +x "$work/bin/notice"
python3 - "$prefix/share/doc/notice/examples/notice.desktop" >"$work/exec" <<'PY'
import sys
exec_line = next(l for l in open(sys.argv[1]) if l.startswith("Exec="))[5:].rstrip("\n")
# The value's own escapes first; then the Exec key's quoting: double quotes, inside which a
# backslash escapes '"', '`', '$' and '\\'.
value = exec_line.replace("\\\\", "\\")
args, word, quoted, i = [], "", False, 0
while i < len(value):
    c = value[i]
    if quoted and c == "\\" and value[i + 1] in '"`$\\':
        word += value[i + 1]
        i += 1
    elif c == '"':
        quoted = not quoted
    elif c == " " and not quoted:
        if word:
            args.append(word)
        word = ""
    else:
        word += c
    i += 1
args.append(word)
print("\0".join(args), end="")
PY
grep -q '~' "$work/exec" && fail "the autostart command names ~"
(cd "$work" && env -i HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" xargs -0 -a "$work/exec" sh -c '"$@"' sh) ||
    fail "the autostart command failed"
[ -d "$work/home/.config/notice" ] || fail "the autostart command did not make the user's folder"
[ "$(cat "$work/args")" = "/srv/notices/
$work/home/.config/notice/notice.cfg" ] || fail "the autostart command gave the board: $(cat "$work/args")"

# The Debian package, with the dependencies that dpkg-shlibdeps found.
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libqt6widgets6* && "$depends" == *libc6* ]] || fail "the package depends on: $depends"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package has no maintainer"
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/notice usr/bin/quillet usr/share/applications/org.noticeboard.Quillet.desktop; do
    [[ "$contents" == *" ./$file"* ]] || fail "the package lacks $file"
done
echo "package $(basename "$deb"): Depends: $depends"
echo "install: passed"
