#!/usr/bin/env bash
# Long runs of the injected-fault checks. Needs a build (scripts/build.sh).
# Usage: scripts/inject-faults.sh [RUNS [PROBABILITY [SEED]]]
#          lumo-cli with its system calls failing at random; prints the first seed, and a failure
#          the seed that replays it
#        scripts/inject-faults.sh --every-call [PROGRAM...]
#          every call in turn with every errno of its list (save, load, watch, window; all four
#          when none is named); a failure prints the case that replays it
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [ "${1:-}" = --every-call ]; then
  shift
  preload=
  for dir in /usr/lib/fiu /usr/lib/*/fiu /usr/local/lib/fiu; do
    [ -f "$dir/fiu_posix_preload.so" ] && preload="$dir/fiu_posix_preload.so" && break
  done
  exec bash "$root/tests/faults/sweep.sh" "$build/bin/lumo-cli" "$build/bin/lumo-sim" \
    "$build/bin/lumo-config" "$build/tests/fail_nth_call.so" "$preload" all "$@"
fi
seed="${3:-$(( (RANDOM << 15) | RANDOM ))}"
echo "first seed: $seed"
exec bash "$root/tests/faults/inject.sh" "$build/bin/lumo-cli" "$build/bin/lumo-sim" "$seed" \
  "${1:-500}" "${2:-0.05}"
