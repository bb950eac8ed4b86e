#!/usr/bin/env bash
# notice-check as an administrator or configuration management runs it: a folder of good notes
# (due now, later, ended, for a group) gives one line each and status 0; each problem gives a
# line that names the note (and the line of a directive that does not parse) and status 1.
# Usage: notice_check.sh NOTICE_CHECK
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export LC_ALL=C TZ=UTC
group=$(id -gn)

good="$work/good"
mkdir "$good"
printf 'Plain.\r\n' >"$good/a-plain"
printf '#FROM 2099-03-01 08:00\r\n#UNTIL 2099-03-05 18:00\r\nMaintenance.\r\n' >"$good/b-later"
printf '#UNTIL 2001-01-01\r\nOld.\r\n' >"$good/c-ended"
printf '#GROUP %s\r\n#show\r\nFor one group.\r\n' "$group" >"$good/d-group"
status=0
out=$("$check" "$good/") || status=$?
[ $status = 0 ] || fail "good notes: status $status: $out"
expected="a-plain: shown now
b-later: shown from 2099-03-01 08:00 until 2099-03-05 18:00
c-ended: no longer shown: ended 2001-01-02 00:00
d-group: shown now, to members of $group, #SHOW: it cannot be hidden"
[ "$out" = "$expected" ] || fail "good notes: $out"

bad="$work/bad"
mkdir "$bad"
printf 'Text.\r\n#FROM 2027-02-30\r\n' >"$bad/date"
printf '#GROUP no-such-group-of-notice\r\nLab.\r\n' >"$bad/group"
mkfifo "$bad/fifo"
truncate -s $(((128 << 20) + 1)) "$bad/large"
for i in $(seq -w 1 50); do printf 'n\r\n' >"$bad/z$i"; done
status=0
out=$("$check" "$bad") || status=$?
[ $status = 1 ] || fail "problems: status $status: $out"
for line in 'date:2: problem: "#FROM 2027-02-30" is not a directive line; the board shows it as text' \
    'date: shown now' \
    'group: problem: group "no-such-group-of-notice" does not exist; it has no members' \
    'fifo: problem: not a regular file; the board passes it over' \
    'large: problem: File too large (the limit is 128 MiB); the board reports it at every log-on' \
    'z48: problem: past the 50th note; the board does not show it'; do
    grep -qxF "$line" <<<"$out" || fail "no line '$line' in: $out"
done
grep -q '^z47: shown now$' <<<"$out" || fail "the 50th note is a problem: $out"
status=0
"$check" >/dev/null 2>&1 || status=$?
[ $status = 2 ] || fail "no argument: status $status"
echo "notice-check: passed"
