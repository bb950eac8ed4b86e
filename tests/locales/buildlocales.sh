#!/usr/bin/env bash
# Builds locales with localedef into DIR, several at once, and keeps them there, so that a
# second run costs nothing. NAMEs are written as in /usr/share/i18n/SUPPORTED's first column
# (de_DE.UTF-8, en_US, ca_ES.UTF-8@valencia); without any, every locale listed there is built.
# Prints nothing; fails naming the locales that could not be built.
# Usage: buildlocales.sh DIR [NAME...]
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
supported=/usr/share/i18n/SUPPORTED

# build NAME CHARSET: into a private folder first, then moved into place whole, so that two
# runs sharing DIR never see half a locale.
build() {
    local name=$1 charset=$2 input tmp
    [ -e "$dir/$name/LC_TIME" ] && return 0
    input=${name%%@*}
    input=${input%%.*}
    [[ $name == *@* ]] && input+="@${name#*@}"
    tmp=$(mktemp -d "$dir/.build.XXXXXX")
    localedef -c -i "$input" -f "$charset" "$tmp/$name" >/dev/null 2>&1 || true
    if [ -e "$tmp/$name/LC_TIME" ]; then
        mv -T "$tmp/$name" "$dir/$name" 2>/dev/null || true
    fi
    rm -rf "$tmp"
    [ -e "$dir/$name/LC_TIME" ] || { echo "$name"; return 1; }
}
export -f build
export dir
failed=$(mktemp)
trap 'rm -f "$failed"' EXIT

if [ $# -gt 0 ]; then
    for name in "$@"; do
        charset=$(awk -v n="$name" '$1 == n { print $2 }' "$supported")
        [ -n "$charset" ] || { echo "buildlocales: $name is not in $supported" >&2; exit 1; }
        printf '%s %s\n' "$name" "$charset"
    done
else
    grep -v '^#' "$supported" | awk 'NF == 2'
fi | xargs -P "$(nproc)" -L 1 bash -c 'build "$0" "$1"' >"$failed" || true
if [ -s "$failed" ]; then
    echo "buildlocales: localedef could not build: $(tr '\n' ' ' <"$failed")" >&2
    exit 1
fi
