#!/usr/bin/env bash
# Long runs of the injected-fault check: lumo-cli with its system calls failing at random.
# Usage: scripts/inject-faults.sh [RUNS [PROBABILITY [SEED]]]
# Prints the first seed; a failure prints the seed that replays it. Needs a build (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
seed="${3:-$(( (RANDOM << 15) | RANDOM ))}"
echo "first seed: $seed"
exec bash "$root/tests/faults/inject.sh" "$build/bin/lumo-cli" "$build/bin/lumo-sim" "$seed" \
  "${1:-500}" "${2:-0.05}"
