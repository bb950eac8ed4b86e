#!/usr/bin/env bash
# Stamps under several locales and time zones, with the locales built by the suite into a
# private LOCPATH: the stamp the board writes equals what date -r prints (in the note code
# page, so a Japanese date's characters become '?'), and after a tick the next run skips the
# note.
# Usage: locales.sh NOTICE
source "$(dirname "$0")/../e2e/lib.sh"
notice=$1
start_x
export LOCPATH="$work/locales"
mkdir "$LOCPATH"
for name in en_US de_DE ja_JP; do
    localedef -c -i "$name" -f UTF-8 "$LOCPATH/$name.UTF-8" 2>/dev/null ||
        [ -d "$LOCPATH/$name.UTF-8" ] || fail "localedef could not build $name"
done

cases=("C UTC" "en_US.UTF-8 America/New_York" "de_DE.UTF-8 Europe/Berlin" "ja_JP.UTF-8 Asia/Tokyo")
for case in "${cases[@]}"; do
    read -r locale zone <<<"$case"
    export LC_ALL=$locale TZ=$zone
    dir="$work/notes-${locale%%.*}"
    mkdir "$dir"
    printf 'first\r\n' >"$dir/a"
    printf 'second\r\n' >"$dir/b"
    touch -d '2026-03-04 17:05:06 UTC' "$dir/a"
    touch -d '2026-03-05 08:00:00 UTC' "$dir/b"
    cfg="$dir.cfg"
    expected=$(date -r "$dir/a" +'%x %X' | python3 -c "import sys; sys.stdout.buffer.write(sys.stdin.read().rstrip('\n').encode('cp1252', 'replace') + b'\r\n')" | od -An -tx1 -v | tr -s ' \n' ' ')

    start first "$notice" "$dir/" "$cfg"
    win=$(wait_window "Notice")
    key "$win" alt+d alt+c
    [ "$(bytes "$cfg")" = "$expected" ] || fail "$locale: the stamp $(bytes "$cfg") is not date -r's $expected"
    key "$win" alt+c
    [ "$(wait_exit first)" = 0 ] || fail "$locale: the first run did not end with status 0"

    start again "$notice" "$dir/" "$cfg"
    win=$(wait_window "Notice")
    [ "$(read_text "$win" 100 50)" = "$(printf 'second\r\n')" ] || fail "$locale: the suppressed note showed again"
    key "$win" alt+c
    [ "$(wait_exit again)" = 0 ] || fail "$locale: the second run did not end with status 0"
    printf '%-12s %-17s stamp %s\n' "$locale" "$zone" "$(tr -d '\r\n' <"$cfg" | cat -v)"
done
echo "locales: passed"
