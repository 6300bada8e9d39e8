#!/usr/bin/env bash
# Builds the Debian source package and the binary packages from it, as a Debian maintainer
# would, and checks all of them with lintian --pedantic.
#
#   scripts/debian-package.sh [OUTPUT FOLDER]        (default: build/debian)
#
# The upstream tarball lumo-config_<version>.orig.tar.gz holds the files git tracks in this tree
# (as they are in the tree, without debian/), with fixed owners, order and times, so that it is
# the same file every time; debian/ goes on top of it in a fresh folder, where
# dpkg-buildpackage -us -uc makes the .dsc, the .debian.tar.xz, the .deb, the -dbgsym package,
# the .buildinfo and the .changes. DEB_BUILD_OPTIONS defaults to "nocheck" (the test suite runs
# on its own, scripts/test.sh); parallel=N is added from the number of processors.
#
# The last line is "debian: 1 passed, 0 failed" when the packages are built and lintian reports
# nothing but the overrides (each with its reason), "debian: 0 passed, 1 failed" otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/build/debian}")"

result() {
  echo "debian: $1 passed, $2 failed"
  exit "$2"
}
fail() {
  echo "FAIL: $*" >&2
  result 0 1
}

cd "$root"
source_name="$(dpkg-parsechangelog -S Source)"
version="$(dpkg-parsechangelog -S Version)"
upstream="${version%-*}"
[ "$upstream" = "$(sed -n 's/^project(lumo-config VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
  fail "debian/changelog's version $version does not match the version in CMakeLists.txt"
[ "$upstream" = "$(dpkg-parsechangelog -l packaging/changelog -S Version)" ] ||
  fail "debian/changelog's version $version does not match packaging/changelog"

rm -rf "$out"
mkdir -p "$out"
epoch="${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -S Timestamp)}"
orig="$out/${source_name}_${upstream}.orig.tar.gz"
git ls-files -z | grep -zv '^debian/' |
  tar --create --null --files-from=- --transform="s,^,${source_name}-${upstream}/," \
    --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode='u+w,go-w' \
    --format=gnu | gzip -9n >"$orig"
tar -xzf "$orig" -C "$out"
tree="$out/${source_name}-${upstream}"
cp -a debian "$tree/"

export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-nocheck} parallel=$(nproc)"
echo "== dpkg-buildpackage -us -uc (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS) in $tree"
(cd "$tree" && dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1 ||
  { tail -n 60 "$out/build.log"; fail "dpkg-buildpackage"; }
grep -E '^dpkg-(buildpackage|source|genchanges|deb)|^ dpkg-|warning' "$out/build.log" | tail -n 40

arch="$(dpkg --print-architecture)"
changes="$out/${source_name}_${version}_${arch}.changes"
[ -f "$changes" ] || fail "no $changes"
for made in "${source_name}_${version}.dsc" "${source_name}_${version}_${arch}.deb"; do
  [ -f "$out/$made" ] || fail "no $made"
done
compgen -G "$out/${source_name}-dbgsym_${version}_${arch}.*deb" >/dev/null ||
  fail "no ${source_name}-dbgsym package"
echo "== made"
(cd "$out" && shopt -s nullglob &&
  for f in *.dsc *.tar.* *.deb *.ddeb *.buildinfo *.changes; do sha256sum "$f" | sed 's/^/  /'; done)

echo "== lintian --pedantic on the .changes (the source package and every binary package)"
lintian --pedantic --display-info --display-experimental --show-overrides "$changes" \
  >"$out/lintian.log" 2>&1 || true
grep -v -e '^N: ' -e '^running with root privileges' "$out/lintian.log" | sed 's/^/  /'
if grep -qE '^[EWIPX]: ' "$out/lintian.log"; then
  fail "lintian reports tags that are not overridden"
fi
echo "lintian: nothing but the overrides"
result 1 0
