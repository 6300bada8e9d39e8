#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments go to cmake.
# LUMO_TARGETS (space-separated) builds only those targets; by default everything, the tests too.
#
# SOURCE_DATE_EPOCH, when not set, is taken from the commit being built, so that the time stamps
# Qt's resource compiler and the manual record are those of the source, not of the build: two
# builds of one commit then give the same package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null)"; then
  export SOURCE_DATE_EPOCH="$epoch"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for t in ${LUMO_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
