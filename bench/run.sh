#!/usr/bin/env bash
# Measures lumo-config against lumo-sim and prints one table, each figure beside its target.
# Builds what it needs into build/ (or $BUILD_DIR). Takes about seven minutes; keep the machine
# otherwise idle. Arguments go to lumo-bench: --quick (every measuring time tenfold shorter, about
# a minute; CI runs it),
# --only poll,cpu,latency,identify,search,startup,windows,net,connect,clisearch; --cli PATH
# times another lumo-cli's search.
# Exit status: 0 when every target is met, 1 when one is missed, 2 and up on errors.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/deps.sh" build test
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target lumo-bench lumo-sim lumo-config lumo-cli

cpu="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"
read -r load1 load5 load15 _ </proc/loadavg
cores="$(nproc)"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: ${cores} cores, ${cpu:-unknown CPU}, $(uname -sr)"
echo "load:    ${load1} ${load5} ${load15} (1, 5, 15 min)"
echo "commit:  $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)$(
  git -C "$root" diff --quiet HEAD -- src sim bench 2>/dev/null || echo ' + local changes')"
if awk -v l="$load1" -v n="$cores" 'BEGIN { exit !(l > n / 2) }'; then
  echo "warning: the machine is busy (load ${load1} on ${cores} cores); wall times and CPU"
  echo "         figures will be worse than on an idle machine."
fi
echo

export QT_QPA_PLATFORM=offscreen
# The offscreen platform's notes ("This plugin does not support raise()") are no finding.
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-default.warning=false}"
exec "$build/bench/lumo-bench" "$@"
