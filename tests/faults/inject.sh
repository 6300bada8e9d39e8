#!/usr/bin/env bash
# Runs lumo-cli with libfiu failing its system calls at random (write, fsync, fdatasync, rename,
# open, ftruncate, each with an errno libfiu picks), against the virtual transmitter, and checks
# after every run what the user keeps:
#   - the target of save holds its old content or the whole new content, never less;
#   - success is reported exactly when the new content is whole on disk;
#   - a recording keeps every line it had, and every line added is a whole row;
#   - no lock file of the port outlives the process; no temporary file is left beside the target.
# A failing run prints its seed; the same seed replays it.
#
# Usage: inject.sh LUMO_CLI LUMO_SIM [SEED [RUNS [PROBABILITY]]]
set -u
cli=$1 sim=$2 seed=${3:-$RANDOM} runs=${4:-10} probability=${5:-0.05}

if ! command -v fiu-run >/dev/null; then
  echo "SKIP: fiu-run is missing (the fiu-utils package)"
  exit 77
fi

# libfiu's preloaded library would stand before the sanitizer's runtime, which must come first.
if ldd "$cli" 2>/dev/null | grep -q 'libasan'; then
  echo "SKIP: a sanitizer build cannot run under fiu-run's preloaded library"
  exit 77
fi

work=$(mktemp -d)
simpid=
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/sim.sh"
start_sim

points=(posix/io/rw/write posix/io/sync/fsync posix/io/sync/fdatasync posix/io/dir/rename
        posix/io/oc/open posix/io/rw/ftruncate)

# The sanitizer runtime would otherwise refuse libfiu's preload in front of it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export LC_ALL=C.UTF-8

failures=0
declare -A codes
fail() {
  echo "FAIL: $1 (seed $run_seed; replay: $0 $cli $sim $run_seed 1 $probability)"
  failures=$((failures + 1))
}

run_cli() { # run_cli ARGS...: under injected faults; sets rc
  local enable=()
  for p in "${points[@]}"; do enable+=(-c "enable_random name=$p,probability=$probability"); done
  FIU_PRNG_SEED=$run_seed fiu-run -x "${enable[@]}" "$cli" --timeout-ms 500 --port "$pty" "$@" \
    >"$work/out" 2>"$work/err"
  rc=$?
  codes[$rc]=$((${codes[$rc]:-0} + 1))
  if [ -e "$lock" ]; then fail "$1: the lock file $lock outlived the process"; rm -f "$lock"; fi
}

# The settings without the comment lines (those hold the time of the save).
settings() { grep -v '^;' "$1"; }

# save: the old file or the whole new one, and exit 0 exactly when the new one is there.
"$cli" --timeout-ms 500 --port "$pty" save "$work/reference.ini" >/dev/null || {
  echo "FAIL: save without faults"; exit 1; }
check_save() {
  local dir="$work/save" old=$'[Device]\nKind=OLD\n'
  rm -rf "$dir"; mkdir "$dir"; printf '%s' "$old" >"$dir/target.ini"
  run_cli save "$dir/target.ini"
  if [ "$(ls -A "$dir")" != target.ini ]; then fail "save: left $(ls -A "$dir" | tr '\n' ' ')"; fi
  if [ "$rc" -eq 0 ]; then
    settings "$dir/target.ini" | cmp -s - <(settings "$work/reference.ini") ||
      fail "save: exit 0 but the file is not the whole new content"
  elif [ "$(cat "$dir/target.ini"; echo x)" != "${old}x" ]; then
    fail "save: exit $rc and the old file changed"
  fi
}

# watch --csv: the recording keeps what it had and gains whole rows only; exit 0 means all of them.
"$cli" --timeout-ms 500 --port "$pty" watch --interval 0 --count 2 --csv "$work/reference.csv" \
  >/dev/null || { echo "FAIL: watch without faults"; exit 1; }
check_watch() {
  local csv="$work/rec.csv" before added rows
  cp "$work/reference.csv" "$csv"
  before=$(stat -c %s "$csv")
  run_cli watch --interval 0 --count 4 --csv "$csv"
  cmp -s -n "$before" "$csv" "$work/reference.csv" || fail "watch: the earlier lines changed"
  added=$(tail -c +"$((before + 1))" "$csv")
  rows=$(printf '%s' "$added" | grep -c $'\r$')
  if [ "$(stat -c %s "$csv")" -gt "$before" ] && [ "$(tail -c1 "$csv" | od -An -tx1)" != " 0a" ]; then
    fail "watch: a row cut short"
  fi
  if printf '%s' "$added" | grep -qv $'^[0-9-]*T[0-9:.]*,[0-9.]*,.*,[-0-9A-Za-z]*\r$'; then
    fail "watch: a line that is not a whole row"
  fi
  if [ "$rc" -eq 0 ] && [ "$rows" -ne 4 ]; then fail "watch: exit 0 with $rows rows of 4"; fi
}

# The recording's sync to the disk failing every time is reported, not taken for success. The
# errno is EIO: left to libfiu it may be EINVAL, which means a file with no disk behind it.
run_seed=$seed
cp "$work/reference.csv" "$work/synced.csv"
FIU_PRNG_SEED=$seed fiu-run -x -c "enable name=posix/io/sync/fdatasync,failinfo=5" \
  -c "enable name=posix/io/sync/fsync,failinfo=5" \
  "$cli" --timeout-ms 500 --port "$pty" watch --interval 0 --count 3 --csv "$work/synced.csv" \
  >/dev/null 2>"$work/err"
rc=$?
[ "$rc" -eq 6 ] && grep -q "synced.csv" "$work/err" || fail "watch: a failed sync ended with exit $rc"

programs=(check_save check_watch)
for ((i = 0; i < runs; i++)); do
  run_seed=$((seed + i))
  for program in "${programs[@]}"; do "$program"; done
done
echo "seeds $seed..$((seed + runs - 1)), ${#programs[@]} programs, ${#points[@]} injection points," \
  "probability $probability: $failures failures"
for code in "${!codes[@]}"; do echo "  exit $code: ${codes[$code]} runs"; done
[ "$failures" -eq 0 ]
