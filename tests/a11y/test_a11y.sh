#!/usr/bin/env bash
# The main window as assistive technology sees it: the real AT-SPI bus of a private D-Bus session
# on a virtual display, read with pyatspi (a11y_tree.py). Prints the tree.
#
#   test_a11y.sh <build folder>      the programs of a build, the manual beside them
#   test_a11y.sh --installed         the installed programs, the manual in /usr/share/lumo-config
set -u
here="$(cd "$(dirname "$0")" && pwd)"
if [ "$1" = --installed ]; then
  program="$(readlink -f /usr/bin/lumo-config)"
  sim=/usr/bin/lumo-sim
  manual=/usr/share/lumo-config/manual1.pdf
else
  program="$(cd "$1" && pwd)/bin/lumo-config"
  sim="$1/bin/lumo-sim"
  manual="$(dirname "$program")/manual1.pdf"
fi
fail() { echo "FAIL: $*"; exit 1; }

work="$(mktemp -d)"
# Xvfb picks a free display itself and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 $xvfb 2>/dev/null || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  sleep 0.1
done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || fail "Xvfb gave no display number"

# An xdg-open that finds no application for the manual, as on a system without a PDF viewer.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "xdg-open: no method available for opening '"'"'$1'"'"'" >&2\nexit 3\n' \
  >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# A home of its own: the settings file and the AT-SPI bus's runtime files stay in it.
mkdir -p "$work/home/run"
chmod 700 "$work/home/run"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" LC_ALL=C.UTF-8 \
  DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  NO_AT_BRIDGE=0 ${LUMO_A11Y_SCREENSHOT:+LUMO_A11Y_SCREENSHOT="$LUMO_A11Y_SCREENSHOT"} \
  dbus-run-session -- /usr/bin/python3 "$here/a11y_tree.py" "$program" "$sim" "$work/bin" \
  "$manual" 2> >(grep -v -e 'Failed to set fd limit' -e 'Activating service' \
                               -e 'Successfully activated' -e 'SpiRegistry daemon' >&2)
