#!/usr/bin/env bash
# The demo command on a virtual display: the transmitter and the tool start, the main window
# appears, and when the tool exits the transmitter is stopped too.
set -u
root="$1"
build="$2"
fail() { echo "FAIL: $*"; echo "0 passed, 1 failed"; exit 1; }

display=""
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no free display number"
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; kill $demo 2>/dev/null' EXIT
sleep 1

# Without a display the demo says so and fails.
if env -u DISPLAY -u WAYLAND_DISPLAY "$root/scripts/demo.sh" >/dev/null 2>&1; then
  fail "demo.sh started without a display"
fi

tmp="$(mktemp -d)"
DISPLAY="$display" QT_QPA_PLATFORM=xcb BUILD_DIR="$build" LUMO_DEMO_NO_BUILD=1 \
  "$root/scripts/demo.sh" >"$tmp/demo.out" 2>&1 &
demo=$!

found=""
for _ in $(seq 1 100); do
  if DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q "Настройка ЛУМО 4-20"; then
    found=yes; break
  fi
  sleep 0.1
done
[ -n "$found" ] || { cat "$tmp/demo.out"; fail "the main window did not appear"; }
grep -q "Virtual transmitter on /dev/" "$tmp/demo.out" || fail "no transmitter line reported"
sim_pid="$(pgrep -P "$demo" lumo-sim || true)"
[ -n "$sim_pid" ] || fail "the virtual transmitter is not running"
sleep 0.5
DISPLAY="$display" import -window root "$tmp/demo.png" 2>/dev/null || true

pkill -TERM -P "$demo" lumo-config
for _ in $(seq 1 50); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
kill -0 "$demo" 2>/dev/null && fail "demo.sh did not end with the tool"
kill -0 "$sim_pid" 2>/dev/null && fail "the virtual transmitter outlived the tool"
rm -rf "$tmp"
echo "1 passed, 0 failed"
