#!/usr/bin/env bash
# Stamps under every locale the system can build (/usr/share/i18n/SUPPORTED, built with
# localedef into LOCALES, which keeps them for the next run) and under several time zones.
# For each locale the stamps of files one second, minute, hour, twelve hours, day, month and
# year apart differ, and each stamp is what date -r prints: with '%x %X' (in the note code
# page) where that text is faithful, with '%Y-%m-%d %H:%M:%S' where it is not. Whether it is
# faithful is decided here from date's own text. Then the real board, under a few locales:
# the stamp it writes is that stamp, and the next run skips the note. Writes the locales that
# fall back to LOCALES/../locales-iso.txt.
# Usage: locales.sh NOTICE STRESS_DRIVER LOCALES
source "$(dirname "$0")/../e2e/lib.sh"
notice=$1
driver=$2
locales=$3
here=$(dirname "$0")
started=$(date +%s)
bash "$here/../locales/buildlocales.sh" "$locales" || fail "localedef could not build every locale"
echo "locales built in $(($(date +%s) - started)) s"
export LOCPATH=$locales

zones=(UTC America/New_York Europe/Berlin Asia/Tehran Asia/Kolkata Australia/Lord_Howe
    Pacific/Chatham America/St_Johns)
# The reference instants, as local times in every zone: 2021-02-03 04:05:06 and one second,
# minute, hour, twelve hours, day, month and year later.
instants=("2021-02-03 04:05:06" "2021-02-03 04:05:07" "2021-02-03 04:06:06" "2021-02-03 05:05:06"
    "2021-02-03 16:05:06" "2021-02-04 04:05:06" "2021-03-03 04:05:06" "2022-02-03 04:05:06")
for zone in "${zones[@]}"; do
    mkdir -p "$work/files/$zone"
    for i in "${!instants[@]}"; do
        : >"$work/files/$zone/$i"
        TZ=$zone touch -d "${instants[$i]}" "$work/files/$zone/$i"
    done
done

# check NAME CHARSET ZONE: prints "NAME faithful" or "NAME iso", or "FAIL: ..." lines.
check() {
    local name=$1 charset=$2 zone=$3 faithful=yes raw text texts=() i
    set -o pipefail
    export LC_ALL=$name
    # Faithful: every reference text converts to Windows-1252, is one non-empty line, and
    # differs from the others.
    for i in "${!instants[@]}"; do
        raw=$(TZ=UTC date -d "${instants[$i]} UTC" +'%x %X')
        text=$(printf '%s' "$raw" | iconv -f "$charset" -t WINDOWS-1252 2>/dev/null | od -An -tx1 -v | tr -d ' \n') ||
            { faithful=no; break; }
        if [ -z "$text" ] || grep -qE '^(..)*(0d|0a)' <<<"$text" || [[ " ${texts[*]} " == *" $text "* ]]; then
            faithful=no
            break
        fi
        texts+=("$text")
    done
    local files=() expected=() stamp
    for i in "${!instants[@]}"; do
        files+=("$work/files/$zone/$i")
        if [ "$faithful" = yes ]; then
            raw=$(TZ=$zone date -r "$work/files/$zone/$i" +'%x %X')
            stamp=$(printf '%s' "$raw" | iconv -f "$charset" -t WINDOWS-1252 | od -An -tx1 -v | tr -d ' \n')
        else
            raw=$(TZ=$zone date -r "$work/files/$zone/$i" +'%Y-%m-%d %H:%M:%S')
            stamp=$(printf '%s' "$raw" | od -An -tx1 -v | tr -d ' \n')
        fi
        expected+=("$stamp")
    done
    local out
    out=$(TZ=$zone "$driver" stamps "${files[@]}") || { echo "FAIL: $name: the driver failed"; return; }
    local verdict
    verdict=$(head -n 1 <<<"$out")
    [ "$verdict" = "$([ "$faithful" = yes ] && echo faithful || echo iso)" ] ||
        echo "FAIL: $name: the program calls its text $verdict, date's text says faithful=$faithful"
    local got=() seen=" "
    mapfile -t got < <(tail -n +2 <<<"$out")
    for i in "${!instants[@]}"; do
        stamp=$(printf '%s' "${got[$i]:-}" | od -An -tx1 -v | tr -d ' \n')
        [ "$stamp" = "${expected[$i]}" ] ||
            echo "FAIL: $name in $zone: the stamp of ${instants[$i]} is $stamp, date -r says ${expected[$i]}"
        [[ $seen == *" $stamp "* ]] && echo "FAIL: $name in $zone: two reference instants share the stamp $stamp"
        seen+="$stamp "
    done
    echo "$name $verdict"
}
export -f check
export work driver

grep -v '^#' /usr/share/i18n/SUPPORTED | awk 'NF == 2' | awk -v n="${#zones[@]}" -v z="${zones[*]}" \
    'BEGIN { split(z, zone, " ") } { print $1, $2, zone[(NR % n) + 1] }' >"$work/cases"
# Arrays do not cross into the child shells: each takes the instants from one declaration.
declare -p instants >"$work/instants"
xargs -P "$(nproc)" -L 1 bash -c 'source "$work/instants"; check "$0" "$1" "$2"' <"$work/cases" >"$work/results"
if grep '^FAIL' "$work/results" | head -n 20 | grep . >&2; then
    fail "$(grep -c '^FAIL' "$work/results") stamp checks failed"
fi
total=$(wc -l <"$work/cases")
checked=$(grep -c -E ' (faithful|iso)$' "$work/results")
[ "$checked" = "$total" ] || fail "only $checked of $total locales were checked"
awk '$2 == "iso" { print $1 }' "$work/results" | sort >"$locales/../locales-iso.txt"
echo "$total locales checked in $(($(date +%s) - started)) s; $(wc -l <"$locales/../locales-iso.txt") fall back to the ISO form (listed in $(realpath "$locales/../locales-iso.txt"))"

# The real board under a few locales, faithful and not.
start_x
cases=("C UTC" "en_US.UTF-8 America/New_York" "de_DE.UTF-8 Europe/Berlin" "ja_JP.UTF-8 Asia/Tokyo"
    "fa_IR Asia/Tehran" "el_GR.UTF-8 Europe/Athens" "nb_NO.UTF-8 Europe/Oslo")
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
    if grep -qx "$locale" "$locales/../locales-iso.txt"; then
        expected=$(date -r "$dir/a" +'%Y-%m-%d %H:%M:%S')
    else
        expected=$(date -r "$dir/a" +'%x %X')
    fi
    expected=$(printf '%s\r\n' "$expected" | od -An -tx1 -v | tr -s ' \n' ' ')

    start first "$notice" "$dir/" "$cfg"
    win=$(wait_window "Notice")
    key "$win" alt+d alt+c
    [ "$(bytes "$cfg")" = "$expected" ] || fail "$locale: the stamp $(bytes "$cfg") is not date -r's $expected"
    key "$win" alt+c
    [ "$(wait_exit first)" = 0 ] || fail "$locale: the first run did not end with status 0"

    start again "$notice" "$dir/" "$cfg"
    win=$(wait_window "Notice")
    [ "$(read_text "$win" 100 50 application/x-notice-note-text)" = "$(printf 'second\r\n')" ] || fail "$locale: the suppressed note showed again"
    key "$win" alt+c
    [ "$(wait_exit again)" = 0 ] || fail "$locale: the second run did not end with status 0"
    printf '%-12s %-17s stamp %s\n' "$locale" "$zone" "$(tr -d '\r\n' <"$cfg" | cat -v)"
done
echo "locales: passed"
