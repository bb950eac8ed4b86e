#!/usr/bin/env bash
# Builds the Debian source and binary packages twice, as from a clean clone (scripts/package),
# under the one SOURCE_DATE_EPOCH of the changelog: once with the tests that a package build
# runs, once in another folder with the tests left out, as an unprivileged user when run as
# root. The two builds must give byte-identical .deb files, and lintian --pedantic on the
# first build's .changes (the source package and the binary ones) must report no error and no
# warning. The packages stay in OUTPUT_DIR for the install test.
# Usage: package.sh SOURCE_DIR OUTPUT_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
out=$2
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# scripts/setup installs everything the package needs to build.
plan=$(cd "$source_dir" && apt-get build-dep -s ./ 2>&1) || fail "apt-get build-dep -s ./: $plan"
! grep -q '^Inst ' <<<"$plan" || fail "building the package needs more than scripts/setup installs: $(grep '^Inst ' <<<"$plan")"

as_nobody=()
if [ "$(id -u)" = 0 ]; then
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/second")
fi
mkdir "$work/second"
[ ${#as_nobody[@]} = 0 ] || chown 65534:65534 "$work/second"
export JOBS=${JOBS:-4}
"$source_dir/scripts/package" "$work/first" >"$work/first.log" 2>&1 &
first=$!
"${as_nobody[@]}" env DEB_BUILD_OPTIONS=nocheck "$source_dir/scripts/package" "$work/second/out" \
    >"$work/second.log" 2>&1 &
second=$!
wait $first || fail "the package build failed: $(tail -n 40 "$work/first.log")"
wait $second || fail "the second package build failed: $(tail -n 40 "$work/second.log")"
grep -q 'dh_auto_test' "$work/first/build.log" || fail "the package build ran no tests"
grep -E '^[0-9]+% tests passed' "$work/first/build.log" || fail "the package build's tests did not run"

# Reproducible: the same bytes whoever builds, wherever, with or without the tests.
debs=$(cd "$work/first" && ls ./*.deb)
[ "$debs" = "$(cd "$work/second/out" && ls ./*.deb)" ] ||
    fail "the builds made different packages: $debs and $(cd "$work/second/out" && ls ./*.deb)"
for deb in $debs; do
    cmp -s "$work/first/$deb" "$work/second/out/$deb" || {
        diff <(dpkg-deb -c "$work/first/$deb") <(dpkg-deb -c "$work/second/out/$deb") | head -n 20 >&2 || true
        fail "two builds of one tree give different bytes in $deb"
    }
done
echo "reproducible: $(wc -w <<<"$debs") packages byte for byte the same"

# lintian, as an unprivileged user, on the .changes: the source package and the binary ones.
mkdir "$work/lint"
cp "$work/first"/* "$work/lint/"
[ ${#as_nobody[@]} = 0 ] || chown -R 65534:65534 "$work/lint"
changes=$(ls "$work"/lint/*.changes)
tags=$(cd "$work/lint" && "${as_nobody[@]}" env HOME="$work/lint" lintian --pedantic --display-info \
    --show-overrides --tag-display-limit 0 "$changes" 2>&1) || true
echo "lintian $(basename "$changes"):"
[ -z "$tags" ] || sed 's/^/  /' <<<"$tags"
grep -q 'dsc' <<<"$(grep '^ [0-9a-f]' "$changes")" || fail "the .changes holds no source package"
! grep -qE '^[EW]: ' <<<"$tags" || fail "lintian reports errors or warnings"
! grep -q 'hardening' <<<"$tags" || fail "lintian reports missing hardening"

cp "$work/first"/* "$out/"
echo "package: passed"
