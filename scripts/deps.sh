#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# Usage: scripts/deps.sh [build|test|demo|fuzz|debian|dev]...
set -euo pipefail

# qt6-base-private-dev: a window test clicks as the window system does (QWindowSystemInterface),
# queued for a later pass of the event loop; the tests are built with the program.
build_pkgs=(cmake ninja-build g++ qt6-base-dev qt6-base-private-dev qt6-serialport-dev qt6-charts-dev qt6-translations-l10n libqt6opengl6-dev libgl-dev zlib1g-dev fonts-liberation fonts-dejavu-core)
# test: the suite's peers and tools (pymodbus, ser2net), the package checks (lintian, appstreamcli,
# man), the accessibility check over the real AT-SPI bus, libfiu's tools for failing system
# calls in a real run, and strace (what the port asks of the kernel: DTR held off).
test_pkgs=(python3 python3-pymodbus python3-serial-asyncio python3-serial ser2net xvfb xauth x11-utils imagemagick dpkg-dev desktop-file-utils man-db lintian appstream at-spi2-core python3-pyatspi dbus-daemon fiu-utils libfiu-dev strace)
# demo: what the demo needs besides the build: a virtual display (xvfb-run needs xauth), xwininfo
# and ImageMagick's import for a screenshot of it, xdg-open for the manual.
demo_pkgs=(xvfb xauth x11-utils imagemagick xdg-utils)
fuzz_pkgs=(clang libclang-rt-14-dev)
# debian: what dpkg-buildpackage needs for the source package (debian/control's Build-Depends
# beyond the build set), and lintian to check what it makes.
debian_pkgs=(build-essential debhelper dpkg-dev lintian git autopkgtest)
# dev: a compiler cache for those who rebuild often in several work trees
# (scripts/build.sh -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); the build does not need it.
dev_pkgs=(ccache)

want=("${build_pkgs[@]}")
for what in "$@"; do
  case "$what" in
    build) ;;
    test) want+=("${test_pkgs[@]}") ;;
    demo) want+=("${demo_pkgs[@]}") ;;
    fuzz) want+=("${fuzz_pkgs[@]}") ;;
    debian) want+=("${debian_pkgs[@]}") ;;
    dev) want+=("${dev_pkgs[@]}") ;;
    *) echo "deps.sh: unknown set '$what'" >&2; exit 2 ;;
  esac
done

# The tests read the system's own messages (a full disk, for one) in Russian: the C library needs
# the locale compiled (from the "locales" package) besides its translations (libc-l10n).
want_ru_locale=0
for what in "$@"; do [ "$what" = test ] && want_ru_locale=1; done
if [ $want_ru_locale -eq 1 ]; then
  want+=(locales libc-l10n)
fi
ru_locale() {
  [ $want_ru_locale -eq 1 ] || return 0
  locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing locale ru_RU.UTF-8; make it with: sudo localedef -i ru_RU -f UTF-8 ru_RU.UTF-8" >&2
    return 1
  fi
  localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
}

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ru_locale
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
ru_locale
