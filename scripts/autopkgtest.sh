#!/usr/bin/env bash
# Runs the package's autopkgtest (debian/tests) with autopkgtest's null runner, on a throwaway
# copy of this system: a private mount namespace holds an overlay of / whose changes go to a
# tmpfs, so that installing the package there leaves the machine itself (and whatever else runs on
# it, other builds' tests among them) as it was. Needs root (unshare, mount, chroot). Since the
# whole testbed is thrown away afterwards, tests that break it ("breaks-testbed": one removes the
# package's documentation) run too.
#
#   scripts/autopkgtest.sh CHANGES-FILE          (as scripts/debian-package.sh makes it)
#
# The last line is "autopkgtest: N passed, M failed".
set -euo pipefail
changes="$(realpath "$1")"
[ -f "$changes" ] || { echo "no $changes" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "autopkgtest.sh: needs root (a mount namespace and chroot)" >&2; exit 2; }
command -v autopkgtest >/dev/null || { echo "autopkgtest is not installed" >&2; exit 2; }

out="$(dirname "$changes")/autopkgtest"
rm -rf "$out"
mkdir -p "$out"
status=0
unshare --mount --propagation private bash -s "$changes" "$out" <<'INNER' || status=$?
set -euo pipefail
changes="$1"
out="$2"
scratch="$(mktemp -d)"
mount -t tmpfs tmpfs "$scratch"
mkdir -p "$scratch"/{upper,work,root}
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
root="$scratch/root"
for fs in proc sys dev dev/pts; do
  mount --rbind "/$fs" "$root/$fs"
done
mount -t tmpfs tmpfs "$root/tmp"
# The packages and the place for the results, at the same paths inside.
for dir in "$(dirname "$changes")" "$out"; do
  mkdir -p "$root$dir"
  mount --bind "$dir" "$root$dir"
done
chroot "$root" autopkgtest --ignore-restrictions=breaks-testbed --output-dir "$out/result" \
  "$changes" -- null
INNER
summary="$(grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP|FLAKY)' "$out/result/summary" 2>/dev/null || true)"
echo "$summary"
passed="$(grep -c ' PASS' <<<"$summary" || true)"
failed="$(grep -c -E ' (FAIL|FLAKY)' <<<"$summary" || true)"
[ "$status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
echo "autopkgtest: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
