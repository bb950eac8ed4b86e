# copy_board BOARD DIR: copies the board to DIR/bin/notice, with its window part
# ($NOTICE_WINDOWS_MODULE) and the text part beside it at the same place relative to it as in
# the build, where the copy looks for them. Prints the copy's path. Everything made is readable and searchable by all.
copy_board() {
    local board=$1 dir=$2 rel
    rel=$(realpath --relative-to="$(dirname "$board")" "$(dirname "$NOTICE_WINDOWS_MODULE")")
    mkdir -p "$dir/bin/$rel"
    cp "$board" "$dir/bin/notice"
    cp "$NOTICE_WINDOWS_MODULE" "$(dirname "$NOTICE_WINDOWS_MODULE")/text.so" "$dir/bin/$rel/"
    chmod -R a+rX "$dir/bin" "$(realpath "$dir/bin/$rel/..")"
    echo "$dir/bin/notice"
}
