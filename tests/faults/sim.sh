# Sourced by the fault drivers. start_sim starts the virtual transmitter "$sim" in "$work", told
# what to hold through a fifo on descriptor 4 (each command answers one line in "$work/sim.out"),
# and sets simpid, pty (its line) and lock (the lock file a program on that line takes).
start_sim() {
  mkfifo "$work/sim.fifo"
  "$sim" <"$work/sim.fifo" >"$work/sim.out" 2>&1 &
  simpid=$!
  exec 4>"$work/sim.fifo"
  for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
  pty=$(head -n1 "$work/sim.out")
  [ -e "$pty" ] || { echo "FAIL: the transmitter did not start"; exit 1; }
  lock="/var/lock/LCK..$(echo "${pty#/dev/}" | tr / _)"
}
