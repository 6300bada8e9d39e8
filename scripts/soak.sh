#!/usr/bin/env bash
# Soak run: the real main window polls lumo-sim --noise at "Period" 0.
#  1. The ordinary build for SECONDS (default 600): the resident memory after a warm-up and at
#     the end; growth of 1 MB or more fails.
#  2. The AddressSanitizer build for a fifth of that (at least 10 s, at most 300 s): LeakSanitizer
#     reports any leak at exit and fails the run. Its resident memory is not judged: freed memory
#     stays in quarantine there.
# Ends with status 0 when both stages pass.
# Usage: scripts/soak.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
asan="${ASAN_BUILD_DIR:-$root/build-asan}"
seconds="${1:-600}"
leak_seconds=$((seconds / 5 < 300 ? seconds / 5 : 300))
[ "$leak_seconds" -ge 10 ] || leak_seconds=10
"$root/scripts/deps.sh" build test
export QT_QPA_PLATFORM=offscreen

echo "== Memory: ordinary build, $seconds s"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target lumo-soak lumo-sim >/dev/null
"$build/tests/lumo-soak" "$seconds"

echo "== Leaks: AddressSanitizer build, $leak_seconds s"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON >/dev/null
cmake --build "$asan" -j2 --target lumo-soak lumo-sim >/dev/null
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0" \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  "$asan/tests/lumo-soak" "$leak_seconds"
echo "soak: no memory growth, no leak reported"
