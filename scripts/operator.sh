#!/usr/bin/env bash
# Runs the randomized operator (tests/operator) for as long as asked, with new seeds, on both event
# loops, with a device that answers at once and one that answers late but in time. A failure prints
# its seed and steps; `build/tests/lumo-operator --seed N --steps K [--delay-ms D]` replays it.
# Usage: scripts/operator.sh [MINUTES] (default 30, shared out over the four runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:-30}"
"$root/scripts/deps.sh" build test
export BUILD_DIR="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target lumo-operator lumo-sim
export QT_QPA_PLATFORM=offscreen
share="$(awk -v m="$minutes" 'BEGIN { printf "%.2f", m / 4 }')"
status=0
for delay in 0 30; do
  for loop in qt glib; do
    echo "== ${loop} event loop, device delay ${delay} ms, ${share} min"
    if [ "$loop" = glib ]; then export QT_NO_GLIB=; else unset QT_NO_GLIB; fi
    "$BUILD_DIR/tests/lumo-operator" --minutes "$share" --steps 150 --delay-ms "$delay" --quiet ||
      status=1
  done
done
exit "$status"
