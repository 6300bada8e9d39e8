#!/usr/bin/env bash
# Fails the system calls of each program one at a time, every call in turn: libfiu's POSIX preload
# library with fail_nth_call.so beside it (FIU_NTH_FAIL=POINT:N:ERRNO). A first run without a
# fault counts each program's calls per point; then each call N of each point fails once with
# each errno of the point's list. After every run the invariants below are checked.
#
# Programs: lumo-cli save, load and watch --csv against the virtual transmitter, and the window
# (lumo-config, offscreen), which rewrites its settings file at every start.
#
# Invariants:
#   whole       the target (the saved file, the window's INI) is its old content or the whole
#               new content, never empty, never half
#   honest      success is reported exactly when the new content is whole on disk: lumo-cli's
#               exit 0; the window's INI error message shown, or not; a recording's failed sync
#               is reported; the window ends on TERM
#   rows        a recording keeps the lines it had and gains whole rows only; exit 0 with all
#   device      load's exit 0 means the transmitter holds every value of the file, and so does
#               its exit 7 (the journal of changes could not be written)
#   journal     load's journal of changes keeps its earlier entries as they were and gains whole
#               entries only; exit 0 with a pending and an outcome line for each of its writes;
#               a failed sync of it is reported
#   retried     EINTR is retried: the run ends as one without a fault
#   no-lock     no lock file of the port outlives the process
#   no-temp     no temporary file is left beside the target
#
# Usage: sweep.sh LUMO_CLI LUMO_SIM LUMO_CONFIG FAIL_NTH_CALL_SO POSIX_PRELOAD_SO
#                 [MODE [PROGRAM...]]
#   MODE all     every call of every point with every errno of its list
#   MODE sample  (default) every call but the opens with the point's first errno and EINTR; the
#                other errnos on every 8th call, the opens on every 32nd
#   MODE PROGRAM:POINT:N:ERRNO  that one case, as a failure prints it
#   PROGRAM      save, load, watch or window; all four when none is named
set -u
cli=$1 sim=$2 config=$3 nth=$4 posix=$5 mode=${6:-sample}

if [ ! -f "$nth" ]; then
  echo "SKIP: no fail_nth_call.so (libfiu-dev was missing at the build)"
  exit 77
fi
[ -f "$posix" ] || { echo "SKIP: no libfiu POSIX preload library (the libfiu0 package)"; exit 77; }
# libfiu's preloaded library would stand before the sanitizer's runtime, which must come first.
if ldd "$cli" 2>/dev/null | grep -q 'libasan'; then
  echo "SKIP: a sanitizer build cannot run under libfiu's preloaded library"
  exit 77
fi

declare -A errno_of=([ENOSPC]=28 [EIO]=5 [EINTR]=4)
# The errnos each point fails with: those the call can really return on a local file system.
declare -A errnos=(
  [posix/io/rw/write]="ENOSPC EIO EINTR" [posix/io/sync/fsync]="EIO ENOSPC"
  [posix/io/sync/fdatasync]="EIO ENOSPC" [posix/io/dir/rename]="ENOSPC EIO"
  [posix/io/oc/open]="ENOSPC EIO" [posix/io/rw/ftruncate]="EIO")
points=(posix/io/rw/write posix/io/sync/fsync posix/io/sync/fdatasync posix/io/dir/rename
        posix/io/oc/open posix/io/rw/ftruncate)
# The sample: the errnos after the first (but EINTR) on every 8th call, and of the opens (most
# of them Qt's own at the start: plugins, fonts, translations) every 32nd.
stride=8 open_stride=32

work=$(mktemp -d)
simpid= winpid=
cleanup() {
  [ -n "$winpid" ] && kill -KILL "$winpid" 2>/dev/null
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8

# The transmitter, told what to hold through a fifo: each command answers one line.
. "$(dirname "$0")/sim.sh"
start_sim
sim_set() { # sim_set "REG VALUE"...: waits for each answer
  local before
  before=$(wc -l <"$work/sim.out")
  for kv in "$@"; do echo "set $kv" >&4; done
  for _ in $(seq 100); do
    [ "$(wc -l <"$work/sim.out")" -ge $((before + $#)) ] && return
    sleep 0.02
  done
}

ini="$work/win/lumo-config.INI"
message="Ошибка записи INI-файла!"

failures=0 runs=0 injected=0
case_name= rc= failed_call=
fail() {
  echo "FAIL [$1] $case_name: $2 (replay: $0 $cli $sim $config $nth $posix $case_name)"
  failures=$((failures + 1))
}

# The environment of a program under the case's fault (none when $fault is empty). Set through
# env, which the program replaces: only the program's own calls are counted.
under_fault=()
set_fault() { # set_fault POINT:N:ERRNO, or nothing
  fault=${1:-}
  under_fault=(FIU_NTH_FAIL="$fault" FIU_NTH_COUNTS="$work/counts" LD_PRELOAD="$posix:$nth")
}
cli_run() {
  timeout -s KILL 60 env "${under_fault[@]}" LUMO_JOURNAL="$work/journal.jsonl" \
    "$cli" --timeout-ms 500 --port "$pty" "$@" >"$work/out" 2>"$work/err"
  rc=$?
}
settings() { grep -v '^;' "$1"; } # without the comment lines, which hold the time of the save
same() { cmp -s "$1" "$2"; }

# Each program: prepare (the state before the run, and the reference), run (sets rc), check.
prepare_save() {
  rm -rf "$work/save"; mkdir "$work/save"
  printf '[Device]\nKind=OLD\n' >"$work/save/target.ini"
  cp "$work/save/target.ini" "$work/old"
}
run_save() { cli_run save "$work/save/target.ini"; }
new_save() { settings "$work/save/target.ini" | cmp -s - <(settings "$work/reference.ini"); }
check_save() {
  local new=false
  new_save && new=true
  $new || same "$work/save/target.ini" "$work/old" || fail whole "neither the old nor the new file"
  [ "$rc" -eq 0 ] && ! $new && fail honest "exit 0 without the new file"
  [ "$rc" -ne 0 ] && $new && fail honest "exit $rc with the new file in place"
  [ "$(ls -A "$work/save")" = target.ini ] ||
    fail no-temp "left $(ls -A "$work/save" | tr '\n' ' ')"
}

# load writes a file's values; the transmitter is first set back to other ones. Its journal of
# changes holds two entries of an earlier run.
prepare_load() {
  sim_set "0x0134 0" "0x0133 1000" "0x0021 1"
  cp "$work/reference.jsonl" "$work/journal.jsonl"
}
run_load() { cli_run load "$work/load.ini"; }
check_journal() {
  local before added
  before=$(stat -c %s "$work/reference.jsonl")
  cmp -s -n "$before" "$work/journal.jsonl" "$work/reference.jsonl" ||
    fail journal "the earlier entries changed"
  [ "$(tail -c1 "$work/journal.jsonl" | od -An -tx1)" = " 0a" ] || fail journal "an entry cut short"
  added=$(tail -c +"$((before + 1))" "$work/journal.jsonl")
  printf '%s' "$added" | grep -qv '^{"address":.*"zone":"[^"]*"}$' &&
    fail journal "a line that is not a whole entry"
  [ "$rc" -eq 0 ] && [ "$(printf '%s' "$added" | grep -c '"outcome":"pending"')" -ne 3 ] &&
    fail journal "exit 0 without a pending line for each of the 3 writes"
  [ "$rc" -eq 0 ] && [ "$(printf '%s' "$added" | grep -c '"outcome":"confirmed"')" -ne 3 ] &&
    fail journal "exit 0 without a confirmed line for each of the 3 writes"
  # The syncs after those of the port's lock are the journal's.
  [ "$rc" -eq 0 ] && [ "$point" = posix/io/sync/fdatasync ] && [ "$n" -gt "$port_syncs" ] &&
    fail honest "the journal's sync failed, yet exit 0"
  [ "$rc" -eq 7 ] && ! grep -q 'журнал изменений' "$work/err" && fail honest "exit 7 unexplained"
}
check_load() {
  check_journal
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 7 ]; then
    "$cli" --timeout-ms 500 --port "$pty" save "$work/held.ini" >/dev/null 2>&1
    settings "$work/held.ini" | cmp -s - <(settings "$work/load.ini") ||
      fail device "exit $rc but the transmitter holds $(settings "$work/held.ini" | tr '\n' ' ')"
  fi
}

# watch --csv adds four rows to a recording of two.
prepare_watch() { cp "$work/reference.csv" "$work/rec.csv"; }
run_watch() { cli_run watch --interval 0 --count 4 --csv "$work/rec.csv"; }
check_watch() {
  local before added rows
  before=$(stat -c %s "$work/reference.csv")
  cmp -s -n "$before" "$work/rec.csv" "$work/reference.csv" || fail rows "the earlier lines changed"
  added=$(tail -c +"$((before + 1))" "$work/rec.csv")
  rows=$(printf '%s' "$added" | grep -c $'\r$')
  if [ "$(stat -c %s "$work/rec.csv")" -gt "$before" ] &&
     [ "$(tail -c1 "$work/rec.csv" | od -An -tx1)" != " 0a" ]; then
    fail rows "a row cut short"
  fi
  printf '%s' "$added" | grep -qv $'^[0-9-]*T[0-9:.]*,[0-9.]*,.*,[-0-9A-Za-z]*\r$' &&
    fail rows "a line that is not a whole row"
  [ "$rc" -eq 0 ] && [ "$rows" -ne 4 ] && fail rows "exit 0 with $rows rows of 4"
  # The syncs after those of the port's lock are the recording's, which the manual promises.
  [ "$rc" -eq 0 ] && [ "$point" = posix/io/sync/fdatasync ] && [ "$n" -gt "$port_syncs" ] &&
    fail honest "the recording's sync failed, yet exit 0"
  [ "$(ls -A "$work" | grep -c '^rec\.csv.')" -eq 0 ] || fail no-temp "a file beside the recording"
}

# The window, ended by TERM once it has written its settings file or said it could not.
prepare_window() {
  rm -f "$work/win/"lumo-config.INI*
  printf '[ADC]\r\nPeriod=300\r\n' >"$ini"
  cp "$ini" "$work/old"
}
run_window() {
  env "${under_fault[@]}" QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/win" \
    QT_LOGGING_RULES=lumo.messages.info=true "$work/win/lumo-config" >/dev/null 2>"$work/err" &
  winpid=$!
  # A loaded machine may take its time to start the window.
  for _ in $(seq 400); do
    kill -0 "$winpid" 2>/dev/null || break
    { ! same "$ini" "$work/old" || grep -q "$message" "$work/err"; } && break
    sleep 0.05
  done
  # A failed write of the signal's own wake-up loses that TERM (ENOSPC or EIO there are the
  # injection's, no disk's): a second one must end the window then.
  second_term=false
  for term in 1 2; do
    kill -TERM "$winpid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$winpid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$winpid" 2>/dev/null || break
    second_term=true
  done
  kill -KILL "$winpid" 2>/dev/null && fail honest "the window did not end on TERM"
  wait "$winpid"
  rc=$?
  winpid=
}
check_window() {
  local new=false said=false
  same "$ini" "$work/reference.INI" && new=true
  grep -q "$message" "$work/err" && said=true
  $new || same "$ini" "$work/old" ||
    fail whole "the INI is neither old nor new: $(od -c "$ini" | head -3)"
  $said && $new && fail honest "the INI error message, yet the new INI is in place"
  [ "$rc" -eq 0 ] && ! $said && ! $new && fail honest "no message, yet the INI is the old one"
  [ "$errno" = EINTR ] && { $said || ! $new; } && fail retried "EINTR failed the INI's write"
  [ "$(ls -A "$work/win" | tr '\n' ' ')" = "lumo-config lumo-config.INI " ] ||
    fail no-temp "left $(ls -A "$work/win" | tr '\n' ' ')"
}

# The references, without a fault.
set_fault
# Two entries of an earlier change for load's journal of changes (the point the device holds).
LUMO_JOURNAL="$work/reference.jsonl" "$cli" --timeout-ms 500 --port "$pty" set point 1 \
  >/dev/null || { echo "FAIL: set without faults"; exit 1; }
"$cli" --timeout-ms 500 --port "$pty" save "$work/reference.ini" >/dev/null ||
  { echo "FAIL: save without faults"; exit 1; }
sed -e 's/^Point4mA=.*/Point4mA=2.5/' -e 's/^Point20mA=.*/Point20mA=87/' \
    -e 's/^DecimalPoint=.*/DecimalPoint=3/' "$work/reference.ini" >"$work/load.ini"
"$cli" --timeout-ms 500 --port "$pty" watch --interval 0 --count 2 --csv "$work/reference.csv" \
  >/dev/null || { echo "FAIL: watch without faults"; exit 1; }
env "${under_fault[@]}" "$cli" --timeout-ms 500 --port "$pty" watch --interval 0 --count 4 \
  >/dev/null
port_syncs=$(awk '$1 == "posix/io/sync/fdatasync" { print $2 }' "$work/counts")

# The window runs from a folder of its own: its settings file is the one beside it.
if [[ " $* ${mode%%:*} " == *" window "* ]] || [ $# -le 6 ]; then
  mkdir "$work/win"
  cp "$config" "$work/win/lumo-config"
  prepare_window
  run_window
  cp "$ini" "$work/reference.INI"
  same "$ini" "$work/old" && { echo "FAIL: the window did not write its settings file"; exit 1; }
fi

# One case: PROGRAM, POINT, N, ERRNO (an empty point: the counting run without a fault).
run_case() {
  local program=$1
  point=$2 n=$3 errno=$4
  case_name="$program:$point:$n:$errno"
  set_fault "${point:+$point:$n:${errno_of[$errno]}}"
  second_term=false
  rm -f "$work/counts"
  "prepare_$program"
  "run_$program"
  runs=$((runs + 1))
  grep -qx failed "$work/counts" 2>/dev/null && injected=$((injected + 1))
  "check_$program"
  [ "$errno" = EINTR ] && [ "$rc" -ne 0 ] && fail retried "EINTR ended the run with exit $rc"
  [ "$errno" = EINTR ] && $second_term && fail retried "EINTR lost the first TERM"
  if [ -e "$lock" ]; then fail no-lock "the lock file $lock outlived the process"; rm -f "$lock"; fi
}

second_term=false
shift $(($# < 6 ? $# : 6))
programs=("$@")
[ $# -gt 0 ] || programs=(save load watch window)
if [[ $mode == *:*:*:* ]]; then
  IFS=: read -r program point n errno <<<"$mode"
  # The point holds a slash, not a colon; the fields split cleanly.
  run_case "$program" "$point" "$n" "$errno"
  echo "$case_name: $failures failures"
  [ "$failures" -eq 0 ]
  exit
fi

for program in "${programs[@]}"; do
  before_failures=$failures
  run_case "$program" "" 0 none
  [ "$failures" -eq "$before_failures" ] || { echo "FAIL: $program without a fault"; exit 1; }
  declare -A count=()
  while read -r point calls; do count[$point]=$calls; done < <(grep / "$work/counts")
  line="$program:"
  for point in "${points[@]}"; do line+=" ${point##*/} ${count[$point]:-0}"; done
  echo "$line"
  before_runs=$runs before_injected=$injected
  for point in "${points[@]}"; do
    read -ra list <<<"${errnos[$point]}"
    for ((n = 1; n <= ${count[$point]:-0}; n++)); do
      for k in "${!list[@]}"; do
        if [ "$mode" = sample ]; then
          if [ "$point" = posix/io/oc/open ]; then
            [ $(((n + k) % open_stride)) -eq 0 ] || continue
          elif [ "$k" -gt 0 ] && [ "${list[$k]}" != EINTR ]; then
            [ $(((n + k) % stride)) -eq 0 ] || continue
          fi
        fi
        run_case "$program" "$point" "$n" "${list[$k]}"
      done
    done
  done
  echo "  $((runs - before_runs)) runs, the fault injected in $((injected - before_injected))"
done
echo "mode $mode: $runs runs, $injected with the fault injected, $failures failures"
[ "$failures" -eq 0 ]
