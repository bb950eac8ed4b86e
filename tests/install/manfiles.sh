#!/usr/bin/env bash
# Every file that the man pages list under FILES is where they say, for an install under /usr
# (as the package has it) and under another prefix, each into a throwaway root (DESTDIR).
# The files in the user's home folder are left out: they are made at log-on.
# Usage: manfiles.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for prefix in /usr /opt/notice; do
    root="$work/root${prefix//\//-}"
    DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        fail "the install under $prefix failed: $(tail -n 5 "$work/install.log")"
    for page in notice quillet; do
        # Each entry of FILES is a .TP paragraph whose tag is the path.
        paths=$(zcat "$root$prefix/share/man/man1/$page.1.gz" |
            awk '/^\.SH /{files = ($2 == "FILES")} files && tag {print; tag = 0} files && /^\.TP/{tag = 1}' |
            sed -n 's/^\.I //p' | sed 's/\\-/-/g')
        [ -n "$paths" ] || fail "$page(1) under $prefix lists no files"
        while IFS= read -r path; do
            case $path in "~"* | '${'*) continue ;; esac
            [[ "$path" == /* ]] || fail "$page(1) under $prefix lists '$path', not an absolute path"
            [ -e "$root$path" ] || fail "$page(1) under $prefix lists $path, which the install does not hold"
        done <<<"$paths"
    done
done

# quillet --help gives the synopsis of quillet(1), line for line.
quillet=$build/quillet/quillet
synopsis=$(MANWIDTH=200 man -l "$work/root-usr/usr/share/man/man1/quillet.1.gz" 2>/dev/null |
    awk '/^SYNOPSIS/{on = 1; next} /^[A-Z]/{on = 0} on && NF' | sed 's/^ *//')
usage=$(env -u DISPLAY "$quillet" --help | sed -n '1,/^[^ u]/p' | sed '$d' | sed 's/^usage: //; s/^ *//')
[ -n "$synopsis" ] && [ "$synopsis" = "$usage" ] ||
    fail "quillet --help says '$usage', its man page's synopsis '$synopsis'"
echo "man pages' files: passed"
