# shellcheck shell=bash
# install_prefix BUILD_DIR PREFIX: cmake --install BUILD_DIR --prefix PREFIX, first into a
# staging folder (DESTDIR) so that a file that would go outside PREFIX never reaches the
# machine; fails naming any such file, else moves the install to PREFIX. PREFIX must not exist.
install_prefix() {
    local build=$1 prefix=$2 stage outside
    stage=$(mktemp -d)
    DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
    outside=$(cd "$stage" && find . -mindepth 1 \( -type f -o -type l \) ! -path "./${prefix#/}/*")
    if [ -n "$outside" ]; then
        rm -rf "$stage"
        echo "FAIL: cmake --install --prefix $prefix puts files outside it: $outside" >&2
        exit 1
    fi
    mkdir -p "$(dirname "$prefix")"
    mv "$stage$prefix" "$prefix"
    rm -rf "$stage"
}
