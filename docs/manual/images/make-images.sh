#!/usr/bin/env bash
# Takes the manual's screenshots: the tool, in a Russian locale, on a virtual display (Xvfb),
# connected to lumo-sim; then numbers the controls of the main window with ImageMagick. Also the
# traffic window and the trend chart with a recording running, for the manual and the README
# (docs/screenshots). The PNGs are committed; run this only to change them. Needs xvfb, xdotool,
# imagemagick.
#   docs/manual/images/make-images.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../../build}" && pwd)"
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

# A portable copy in the work folder, so that its settings file stays there.
cp "$build/bin/lumo-config" "$work/"
LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 "$work/lumo-config" --port "$pty" >"$work/app.log" 2>&1 &
pids+=($!)
win=""
for _ in $(seq 50); do
  win="$(xdotool search --classname lumo-config 2>/dev/null | tail -n1 || true)"
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the main window did not appear" >&2; exit 1; }
sleep 1
xdotool mousemove --window "$win" 60 40 click 1 # Подключиться
sleep 3
# The line of the virtual transmitter has a long name; the picture shows a usual one.
xdotool mousemove --window "$win" 140 79 click 1 key ctrl+a type ttyUSB0
xdotool key Tab
sleep 0.5
import -window "$win" "$work/main.png"

# Numbers on the controls, in the order of the list under the picture in the manual: the menu
# items, then the controls from top to bottom.
# shellcheck disable=SC2054 # x,y pairs
marks=(49,10 104,10 168,10 124,25 293,25 203,79 151,100 22,164 22,204 30,258 182,258 112,381 305,381)
args=()
n=0
for xy in "${marks[@]}"; do
  n=$((n + 1))
  x=${xy%,*}
  y=${xy#*,}
  args+=(-fill '#c0392b' -stroke white -strokewidth 1.5 -draw "circle $x,$y $((x + 8)),$y")
  args+=(-fill white -stroke none -annotate "+$((x - (n > 9 ? 6 : 3)))+$((y + 4))" "$n")
done
convert "$work/main.png" -font DejaVu-Sans-Bold -pointsize 11 "${args[@]}" \
  "$here/main-window-numbered.png"
cp "$work/main.png" "$here/main-window.png"

# Four of the built-in skins side by side, from the screenshots of the README.
shots="$here/../../screenshots"
montage -font DejaVu-Sans -pointsize 30 -background white -geometry +12+6 -tile 4x1 \
  -label Aluminium "$shots/skin-aluminium.png" -label BlueGlass "$shots/skin-blueglass.png" \
  -label DarkGlass "$shots/skin-darkglass.png" -label Wood "$shots/skin-wood.png" \
  "$here/skins.png"
# The traffic window and the chart, opened from "Вид", with the reading moving and a recording
# running. They open beside the main window by themselves.
byname() {
  for w in $(xdotool search --classname lumo-config); do
    [ "$(xdotool getwindowname "$w")" = "$1" ] && echo "$w"
  done
  return 0
}
sim wave on
xdotool mousemove --window "$win" 20 10 click 1
sleep 0.5
xdotool key Down Down Down Return # График…
sleep 1
chart="$(byname 'График')"
[ -n "$chart" ] || { echo "the chart did not open" >&2; exit 1; }
xdotool mousemove --window "$chart" 776 377 click 1 # Запись…
sleep 1
xdotool key ctrl+a type --delay 40 "$work/запись.csv"
xdotool key Return
sleep 1
xdotool mousemove --window "$win" 20 10 click 1
sleep 0.5
xdotool key Down Down Return # Обмен с устройством…
sleep 1
traffic="$(byname 'Обмен с устройством')"
[ -n "$traffic" ] || { echo "the traffic window did not open" >&2; exit 1; }
sleep 25 # more than one wave of the reading
import -window "$traffic" "$shots/traffic-window.png"
import -window "$chart" "$shots/chart-window.png"
[ -z "${LUMO_SCREEN_SHOT:-}" ] || import -window root "$LUMO_SCREEN_SHOT"
[ -s "$work/запись.csv" ] || { echo "no recording was written" >&2; exit 1; }
echo "written: main-window.png main-window-numbered.png skins.png in $here,"
echo "         traffic-window.png chart-window.png in $shots"
