#!/usr/bin/env bash
# Builds what the demo needs (the tool, the virtual transmitter and the manual; not the tests),
# starts the transmitter on a pseudo-terminal and the tool on that line. Stops the transmitter when
# the tool exits.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: no display (DISPLAY is not set). Run it on a desktop, or under Xvfb:" >&2
  echo "  $(dirname "$0")/deps.sh demo && xvfb-run -a $0" >&2
  exit 1
fi

if [ -z "${LUMO_DEMO_NO_BUILD:-}" ]; then
  "$root/scripts/deps.sh" demo
  BUILD_DIR="$build" LUMO_TARGETS="lumo-config lumo-sim manual" "$root/scripts/build.sh"
fi

fifo_dir="$(mktemp -d)"
sim_in="$fifo_dir/sim.in"
mkfifo "$sim_in"
"$build/bin/lumo-sim" "$@" <"$sim_in" >"$fifo_dir/sim.out" &
sim_pid=$!
exec 3>"$sim_in" # keeps the transmitter's command input open while the demo runs

cleanup() {
  echo quit >&3 2>/dev/null || true
  exec 3>&-
  sleep 0.2
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$fifo_dir"
}
trap cleanup EXIT
trap "exit 130" INT TERM

line=""
for _ in $(seq 1 50); do
  line="$(head -n 1 "$fifo_dir/sim.out" 2>/dev/null || true)"
  [ -n "$line" ] && break
  sleep 0.1
done
if [ -z "$line" ]; then
  echo "demo.sh: the virtual transmitter did not start" >&2
  exit 1
fi
echo "Virtual transmitter on $line. Press \"Подключиться\" in the tool."
"$build/bin/lumo-config" --port "$line"
