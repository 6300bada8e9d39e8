#!/usr/bin/env bash
# Takes the screenshots of the window connected through a serial device server: lumo-sim behind
# ser2net's telnet(rfc2217) accepter on 127.0.0.1, the tool on a virtual display (Xvfb) with
# rfc2217://127.0.0.1:PORT in the port box, and its traffic window. The PNGs are committed; run
# this only to change them. Needs xvfb, xdotool, imagemagick, ser2net.
#   docs/screenshots/make-network.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export DISPLAY=:$((90 + RANDOM % 9))
Xvfb "$DISPLAY" -screen 0 1800x1100x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkfifo "$work/sim.in"
"$build/bin/lumo-sim" <"$work/sim.in" >"$work/sim.out" 2>&1 &
pids+=($!)
exec 3>"$work/sim.in"
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pty="$(head -n1 "$work/sim.out")"
sim() { echo "$*" >&3; sleep 0.2; }
sim wave off
sim set 0x0000 1275 # input reading 127,5 with one decimal place
sim set 0x0133 2000 # 20 mA point 200
sim set 0x0134 0    # 4 mA point 0

port=2217
while (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
cat >"$work/ser2net.yaml" <<YAML
connection: &lumo
  accepter: telnet(rfc2217),tcp,127.0.0.1,$port
  connector: serialdev,$pty,115200n81,local
  options:
    chardelay: false
YAML
ser2net -c "$work/ser2net.yaml" -n -d >"$work/ser2net.log" 2>&1 &
pids+=($!)
sleep 1

cp "$build/bin/lumo-config" "$work/"
LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 "$work/lumo-config" --port "rfc2217://127.0.0.1:$port" \
  >"$work/app.log" 2>&1 &
pids+=($!)
win=""
for _ in $(seq 50); do
  win="$(xdotool search --classname lumo-config 2>/dev/null | tail -n1 || true)"
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the main window did not appear" >&2; exit 1; }
sleep 1
# Without a window manager the windows open where Qt puts them: side by side instead.
xdotool windowmove --sync "$win" 0 0
sleep 0.5
xdotool mousemove --window "$win" 20 10 click 1
sleep 0.5
xdotool key Down Down Return # Обмен с устройством…
sleep 1
traffic=""
for w in $(xdotool search --classname lumo-config); do
  [ "$(xdotool getwindowname "$w")" = "Обмен с устройством" ] && traffic="$w"
done
[ -n "$traffic" ] || { echo "the traffic window did not open" >&2; exit 1; }
xdotool windowmove --sync "$traffic" 340 0
sleep 1
xdotool mousemove --window "$win" 60 40 click 1 # Подключиться
sleep 4
# The port box is narrow: show the start of the name. The traffic list from its first line, where
# the port is opened.
xdotool mousemove --window "$win" 140 79 click 1 key Home
xdotool mousemove --window "$traffic" 300 100 click 1 key ctrl+Home
sleep 1
import -window "$win" "$here/network-connected.png"
import -window "$traffic" "$here/network-traffic.png"
echo "written: network-connected.png network-traffic.png in $here"
