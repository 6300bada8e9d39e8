#!/usr/bin/env bash
# Soak run: the main window polls lumo-sim --noise at "Period" 0 for a while (default 600 s),
# built with AddressSanitizer, so that LeakSanitizer reports any leak at exit. Prints the resident
# memory at the start (after a warm-up) and at the end; fails on growth of 1 MB or more or on any
# sanitizer report. Usage: scripts/soak.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ASAN_BUILD_DIR:-$root/build-asan}"
seconds="${1:-600}"
"$root/scripts/deps.sh" build test
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 --target lumo-soak lumo-sim

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
"$build/tests/lumo-soak" "$seconds"
echo "soak: no leak reported"
