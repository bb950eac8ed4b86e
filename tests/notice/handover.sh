#!/usr/bin/env bash
# The board program and its window part of two releases whose handovers differ (the next one
# has one more field and another version): each pairing of one release shows the note as it
# is and ends with 0 when it is closed; each mixed pairing says in one line that it cannot show
# its windows, shows none and ends with 1, never by a signal. So does the window part beside a
# text part that is missing or of another release. Each module exports its entry alone.
source "$(dirname "$0")/../e2e/lib.sh"
windows_dir=$1 program=$2 module=$3 next_program=$4 next_module=$5 text_module=$6
export LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
start_x
# A session's own, so that the toolkit, up before the text part fails, says nothing of it.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

mkdir "$work/notes"
printf 'A note\r\n\xe9t\xe9 two\r\n' >"$work/notes/a"

for m in "$module" "$next_module" "$text_module"; do
    symbols=$(nm -D --defined-only "$m" | awk '{print $3}' | grep -Ev '^(_edata|_end|__bss_start)$')
    [[ "$symbols" =~ ^notice_(show_windows|make_text)_v[0-9]+$ ]] ||
        fail "$m exports more than its entry: $(echo $symbols)"
done

# pair NAME PROGRAM MODULE [TEXT]: the program and its window part installed side by side as
# a package lays them out, with the text part (TEXT; the build's by default, none when empty).
pair() {
    local name=$1 text=${4-$text_module}
    mkdir -p "$work/$name/bin/$windows_dir"
    cp "$2" "$work/$name/bin/notice"
    cp "$3" "$work/$name/bin/$windows_dir/windows.so"
    [ -z "$text" ] || cp "$text" "$work/$name/bin/$windows_dir/text.so"
    rm -f "$work/$name.cfg"
    start "$name" "$work/$name/bin/notice" "$work/notes/" "$work/$name.cfg"
}

# matched NAME PROGRAM MODULE: one release's pair shows the note exactly, records the ticked
# box, and ends with 0 after it.
matched() {
    local name=$1 win
    pair "$@"
    win=$(wait_window Notice)
    [ "$(read_text "$win" 100 50 application/x-notice-note-text | od -An -tx1 -v | tr -s ' \n' ' ')" = \
        "$(hex 'A note\r\n\xc3\xa9t\xc3\xa9 two\r\n')" ] || fail "$name: the note's text differs"
    key "$win" alt+d alt+c
    [ "$(wait_exit "$name")" = 0 ] || fail "$name: the board did not end with 0 after its note"
    [ "$(bytes "$work/$name.cfg")" = "$(hex "$(date -r "$work/notes/a" +'%x %X')\r\n")" ] ||
        fail "$name: the ticked note's stamp was not recorded"
}

# mixed NAME PROGRAM MODULE [TEXT [LINE]]: a pair of two releases, or a window part without a
# text part of its own, says so in one line that begins with LINE and ends with 1, having shown
# and written nothing.
mixed() {
    local name=$1 line=${5-notice: cannot show its windows: } status
    pair "$@"
    status=$(wait_exit "$name")
    [ "$status" = 1 ] || fail "$name: ended with $status, not 1: $(cat "$work/$name.out")"
    [ "$(wc -l <"$work/$name.out")" = 1 ] && [[ "$(cat "$work/$name.out")" == "$line"* ]] ||
        fail "$name: not one line that begins '$line': $(cat "$work/$name.out")"
    no_window Notice || fail "$name: a notice window was shown"
    [ ! -e "$work/$name.cfg" ] || fail "$name: the configuration file was written"
}

matched this "$program" "$module"
matched next "$next_program" "$next_module"
mixed this_program_next_module "$program" "$next_module"
mixed next_program_this_module "$next_program" "$module"
mixed no_text_part "$program" "$module" "" "notice: cannot open its text box: "
# A module without the text part's entry stands for one of another release.
mixed other_text_part "$program" "$module" "$module" "notice: cannot open its text box: "
echo "handover: each release shows its note; each mixed pairing ends with one line and status 1"
