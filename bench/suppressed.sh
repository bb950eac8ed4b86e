# Fixtures of the start-up benchmarks: a note directory whose notes all have stamps of their
# own, and configuration lines that list them or none of them.
# shellcheck shell=bash

# make_notes DIR: 50 notes in DIR, one minute apart; prints their stamps, each line ended by
# CR LF, as the board appends them.
make_notes() {
    local dir=$1 i note
    mkdir -p "$dir"
    for i in $(seq -w 1 50); do
        printf 'Note %s\r\n' "$i" >"$dir/note$i"
        touch -d "@$((1767261600 + 10#$i * 60))" "$dir/note$i"
    done
    for note in "$dir"/*; do date -r "$note" +'%x %X' | tr -d '\n'; printf '\r\n'; done
}

# other_stamps COUNT: COUNT lines shaped like stamps of the C locale that list none of the
# notes (the year is at most 25, the notes' is 26).
other_stamps() {
    python3 - "$1" <<'PY'
import random, sys
random.seed(7)
out = sys.stdout.buffer
for _ in range(int(sys.argv[1])):
    out.write(b"%02d/%02d/%02d %02d:%02d:%02d\r\n" % (random.randint(1, 12), random.randint(1, 28),
              random.randint(0, 25), random.randint(0, 23), random.randint(0, 59), random.randint(0, 59)))
PY
}
