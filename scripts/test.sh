#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless. Extra arguments go to ctest.
#
# With CI set (as CI runs it) or LUMO_FULL_TESTS=1, the suite then also runs built with
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh), the quick bench runs
# (bench/run.sh --quick: every row must finish, its figures are not judged), each fuzzer runs for
# 15 seconds (scripts/fuzz.sh), and the Debian source package and its binary packages are built
# and checked with lintian (scripts/debian-package.sh); the last line then sums up all five as
# "N passed, M failed".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build test
if [ -n "${CI:-}" ] || [ "${LUMO_FULL_TESTS:-0}" = 1 ]; then
  "$root/scripts/deps.sh" debian
fi
export BUILD_DIR="${BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen

if [ -z "${CI:-}" ] && [ "${LUMO_FULL_TESTS:-0}" != 1 ]; then
  exec ctest --output-on-failure -j2 "$@"
fi

logs="$BUILD_DIR/test-logs"
mkdir -p "$logs"
passed=0
failed=0
status=0

# Adds the counts of a step's closing summary ("N% tests passed, M tests failed out of T" from
# ctest, or "N passed, M failed"). A step that failed with no failure counted (no summary, or a
# sanitizer report found after the tests) counts one failure more.
count() {
  local log="$1" rc="$2" line before="$failed"
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1 || true)"
  if [ -n "$line" ]; then
    local bad total
    bad="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  elif line="$(grep -E '^[a-z]+: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -n1)"; then
    passed=$((passed + $(sed -E 's/.*: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")))
  fi
  if [ "$rc" -ne 0 ]; then
    status=1
    [ "$failed" -gt "$before" ] || failed=$((failed + 1))
  fi
}

rc=0
ctest --output-on-failure -j2 "$@" 2>&1 | tee "$logs/ctest.log" || rc=$?
count "$logs/ctest.log" "$rc"

# The quick bench: a row that cannot finish (exit 2 and up, or no end within 10 minutes) fails
# the build; a missed target (exit 1) does not, since a slow or busy machine misses them.
echo "== The quick bench (every row must finish; its figures are not judged here)"
rc=0
timeout 600 "$root/bench/run.sh" --quick 2>&1 | tee "$logs/bench.log" || rc=$?
if [ "$rc" -le 1 ]; then
  echo "bench: 1 passed, 0 failed" | tee -a "$logs/bench.log"
  rc=0
else
  echo "bench: 0 passed, 1 failed (exit $rc)" | tee -a "$logs/bench.log"
fi
count "$logs/bench.log" "$rc"

echo "== The test suite with AddressSanitizer and UndefinedBehaviorSanitizer"
rc=0
"$root/scripts/sanitize.sh" 2>&1 | tee "$logs/sanitize.log" || rc=$?
count "$logs/sanitize.log" "$rc"

echo "== Fuzzers, 15 seconds each"
rc=0
"$root/scripts/fuzz.sh" 15 2>&1 | tee "$logs/fuzz.log" || rc=$?
count "$logs/fuzz.log" "$rc"

echo "== The Debian source package, its binary packages and lintian"
rc=0
"$root/scripts/debian-package.sh" "$BUILD_DIR/debian" 2>&1 | tee "$logs/debian.log" || rc=$?
count "$logs/debian.log" "$rc"

echo "Test suite, quick bench, sanitizer run, fuzzers and Debian package together:"
echo "$passed passed, $failed failed"
exit "$status"
