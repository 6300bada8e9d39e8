#!/usr/bin/env bash
# The Debian package: builds it with CPack from a built tree, checks it with lintian (its overrides
# included: no error, warning, info, pedantic or experimental tag may be left), unpacks it into a
# temporary root, checks its files, its dependencies, the AppStream metainfo, the manual pages and
# --help/--version of each program, and starts the installed program there, headless, both as
# an installed copy (its folder not writable: the settings file goes to ~/.config) and as a
# portable copy (the settings file beside the executable). A skin placed in the Skins folder and
# named in the settings file must still be in use afterwards: had the program not found its
# folder through the launcher, it would have fallen back to another skin and saved that name.
#
#   test_package.sh <build folder> <version> [cpack] [cmake]
set -euo pipefail
build="$1"
version="$2"
cpack="${3:-cpack}"
cmake="${4:-cmake}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
pass() { echo "ok: $*"; }

work="$(mktemp -d)"
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill -9 "$app_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

# The package, into the scratch folder: the build tree stays as it was.
"$cpack" -G DEB -B "$work/cpack" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
arch="$(dpkg --print-architecture)"
deb="$work/cpack/lumo-config_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -l "$work/cpack"; fail "no $deb"; }
pass "package built: $(basename "$deb")"

# Control fields. The libraries come from dpkg-shlibdeps, so every one the program links must be
# there with a version.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lumo-config ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
depends="$(field Depends)"
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6charts6; do
  [[ ", $depends" == *", $lib (>= "* ]] || fail "Depends lacks $lib: $depends"
done
for recommended in qt6-translations-l10n xdg-utils; do
  grep -q "$recommended" <<<"$(field Recommends)" || fail "Recommends: $(field Recommends)"
done
grep -q pdf-viewer <<<"$(field Suggests)" || fail "Suggests: $(field Suggests)"
pass "Depends: $depends"

# Reproducible: the package made again from the same tree is the same file (its times come from
# SOURCE_DATE_EPOCH, the commit's), and the manual laid out twice is the same PDF, dated then.
"$cpack" -G DEB -B "$work/cpack2" --config "$build/CPackConfig.cmake" >"$work/cpack2.log" 2>&1 ||
  { cat "$work/cpack2.log"; fail "cpack, second run"; }
cmp -s "$deb" "$work/cpack2/$(basename "$deb")" || fail "a second cpack run gave other bytes"
mkmanual="$build/tools/mkmanual/mkmanual"
source_md="$(dirname "$0")/../../docs/manual/manual.md"
for n in 1 2; do
  env SOURCE_DATE_EPOCH=1700000000 QT_QPA_PLATFORM=offscreen "$mkmanual" "$source_md" \
    "$work/manual$n.pdf" >/dev/null 2>&1 || fail "mkmanual"
done
cmp -s "$work/manual1.pdf" "$work/manual2.pdf" || fail "the manual laid out twice differs"
grep -aq '/CreationDate (D:20231114221320Z)' "$work/manual1.pdf" ||
  fail "the manual is not dated at SOURCE_DATE_EPOCH: $(grep -ao '/CreationDate ([^)]*)' "$work/manual1.pdf")"
pass "reproducible: the package and the manual, made twice, are the same bytes ($(sha256sum "$deb" | cut -c1-16)…)"

# Lintian, pedantic, with the package's own overrides: every tag left must have been overridden
# (with its reason, in packaging/lintian-overrides).
if command -v lintian >/dev/null; then
  lintian --pedantic --display-info --display-experimental --show-overrides "$deb" \
    >"$work/lintian.log" 2>&1 || true
  grep -v -e '^N: ' -e '^running with root privileges' "$work/lintian.log" | sed 's/^/  /'
  if grep -E '^[EWIPX]: ' "$work/lintian.log"; then fail "lintian reports tags not overridden"; fi
  grep -q '^O: ' "$work/lintian.log" || fail "lintian did not run: $(cat "$work/lintian.log")"
  pass "lintian --pedantic: nothing but the overrides"
else
  fail "lintian is not installed (scripts/deps.sh test)"
fi

# Contents: a folder for the program, a launcher on the PATH, a desktop entry, the icon, the
# AppStream metainfo, the manual in the program's data folder (a link to it in the documentation,
# which a system may be installed without) and the changelog with the documentation. Everything
# belongs to root.
if dpkg-deb -c "$deb" | awk '{print $2}' | grep -v '^root/root$'; then
  fail "files not owned by root/root"
fi
root="$work/root"
dpkg-deb -x "$deb" "$root"
app="$root/usr/lib/lumo-config"
doc="$root/usr/share/doc/lumo-config"
data="$root/usr/share/lumo-config"
[[ -x "$app/lumo-config" && -f "$app/lumo-config" ]] || fail "no executable in $app"
[ "$(ls -A "$app")" = lumo-config ] || fail "more than the program in $app: $(ls -A "$app")"
[ "$(ls -A "$data")" = manual1.pdf ] || fail "more than the manual in $data: $(ls -A "$data")"
[[ -f "$data/manual1.pdf" && ! -L "$data/manual1.pdf" ]] || fail "no manual in $data"
head -c 5 "$data/manual1.pdf" | grep -q '%PDF-' || fail "manual1.pdf is not a PDF"
[ "$(readlink "$doc/manual1.pdf")" = ../../lumo-config/manual1.pdf ] ||
  fail "the documentation's manual1.pdf is no link to the program's: $(ls -l "$doc/manual1.pdf")"
grep -qx 'Files: /usr/share/doc/lumo-config/manual1.pdf' \
  "$root/usr/share/doc-base/lumo-config.lumo-config-manual" || fail "doc-base entry"
pages="$(grep -ao '/Count [0-9]*' "$data/manual1.pdf" | head -n1 | cut -d' ' -f2)"
[ "${pages:-0}" -ge 5 ] || fail "manual1.pdf has $pages pages"
[ -L "$root/usr/bin/lumo-config" ] || fail "no launcher /usr/bin/lumo-config"
[ "$(readlink "$root/usr/bin/lumo-config")" = ../lib/lumo-config/lumo-config ] ||
  fail "the launcher points to $(readlink "$root/usr/bin/lumo-config")"
desktop="$root/usr/share/applications/lumo-config.desktop"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'Exec=lumo-config' "$desktop" || fail "desktop entry: Exec"
grep -qx 'Icon=lumo-config' "$desktop" || fail "desktop entry: Icon"
grep -qx 'Name=LUMO 4-20 Configuration' "$desktop" || fail "desktop entry: Name"
grep -qx 'Name\[ru\]=Настройка ЛУМО 4-20' "$desktop" || fail "desktop entry: Name[ru]"
for size in 16 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/lumo-config.png"
  [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x${size}" ] || fail "icon $icon"
done
copyright="$doc/copyright"
grep -qx 'License: GPL-3.0+' "$copyright" || fail "no GPL-3.0+ in $copyright"
# The changelog, in Debian's format; its latest entry is the package's version.
changelog_version="$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's latest entry is $changelog_version, the package $version"
pass "files: program, manual ($pages pages), launcher, desktop entry, icons, copyright, changelog $changelog_version"

# The AppStream metainfo: valid (without the network: the screenshots' addresses are not
# fetched), naming the desktop entry and the version.
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no AppStream metainfo"
appstreamcli validate --no-net --pedantic "${metainfo[0]}" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate"; }
sed 's/^/  /' "$work/appstream.log"
grep -q '<launchable type="desktop-id">lumo-config.desktop</launchable>' "${metainfo[0]}" ||
  fail "the metainfo does not name the desktop entry"
# The names a software centre shows are the menu's.
grep -q "<name>$(sed -n 's/^Name=//p' "$desktop")</name>" "${metainfo[0]}" ||
  fail "the metainfo's name is not the desktop entry's"
grep -q "<name xml:lang=\"ru\">$(sed -n 's/^Name\[ru\]=//p' "$desktop")</name>" "${metainfo[0]}" ||
  fail "the metainfo's Russian name is not the desktop entry's"
grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "the metainfo lacks release $version"
[ "$(grep -c '<screenshot' "${metainfo[0]}")" -ge 1 ] || fail "the metainfo has no screenshots"
pass "AppStream metainfo: $(basename "${metainfo[0]}") validates"

# The three programs: on the PATH, running from the unpacked package, each with its manual page
# (an EXIT STATUS section for lumo-cli's exit codes), which man reads without a warning.
for tool in lumo-cli lumo-sim; do
  [[ -x "$root/usr/bin/$tool" && -f "$root/usr/bin/$tool" && ! -L "$root/usr/bin/$tool" ]] ||
    fail "no program /usr/bin/$tool"
done
for tool in lumo-config lumo-cli lumo-sim; do
  page="$root/usr/share/man/man1/$tool.1.gz"
  [ -f "$page" ] || fail "no manual page $page"
  zcat "$page" | grep -q "^\.TH ${tool^^} 1 \"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\" \"lumo-config $version\" " ||
    fail "$page: $(zcat "$page" | head -n1)"
  # The Russian page beside it, where man looks under a Russian locale.
  page_ru="$root/usr/share/man/ru/man1/$tool.1.gz"
  [ -f "$page_ru" ] || fail "no Russian manual page $page_ru"
  # grep -c reads the whole page: zcat is not cut off by a pipe closed early (pipefail).
  th="^\.TH ${tool^^} 1 \"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\" \"lumo-config $version\" "
  [ "$(zcat "$page_ru" | grep -c "$th")" = 1 ] || fail "$page_ru: $(zcat "$page_ru" | sed -n 1p)"
  if command -v man >/dev/null; then
    for p in "$page" "$page_ru"; do
      warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 man --warnings -l "$p" 2>&1 >/dev/null)"
      [ -z "$warnings" ] || fail "$p: $warnings"
    done
    # man finds each where a user of that language looks (MANPATH: --manpath has no languages).
    for lang in C ru; do
      found="$(LC_ALL=C.UTF-8 MANPATH="$root/usr/share/man" man -L "$lang" -w "$tool" 2>&1)"
      want="$page"
      [ "$lang" = C ] || want="$page_ru"
      [ "$found" = "$want" ] || fail "man -L $lang $tool finds $found, not $want"
    done
    echo "  man --warnings $tool.1 (English, Russian): no warnings"
  else
    fail "man is not installed (scripts/deps.sh test)"
  fi
  # --version from the one version number; --help exits 0 with a usage text. No display is
  # needed for either: the window program answers them before it makes a window.
  run() { env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 HOME="$work" "$root/usr/bin/$tool" "$@"; }
  [ "$(run --version)" = "$tool $version" ] || fail "$tool --version: $(run --version 2>&1)"
  run --help >"$work/help.out" 2>&1 || fail "$tool --help failed: $(cat "$work/help.out")"
  grep -q "$tool" "$work/help.out" || fail "$tool --help: $(cat "$work/help.out")"
  echo "  $tool --version: $(run --version)"
done
zcat "$root/usr/share/man/man1/lumo-config.1.gz" | grep -q '^\.SH FILES' ||
  fail "lumo-config.1 has no FILES section"
# A misspelt option of the window program: one line on standard error, exit code 1, no window.
status=0
env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 "$root/usr/bin/lumo-config" --prot ttyUSB0 \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "lumo-config --prot ended with $status"
[[ "$(wc -l <"$work/err")" -eq 1 && ! -s "$work/out" ]] ||
  fail "lumo-config --prot: $(cat "$work/out" "$work/err")"
echo "  lumo-config --prot: $(cat "$work/err")"
zcat "$root/usr/share/man/man1/lumo-cli.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  fail "lumo-cli.1 has no EXIT STATUS"
run_help() { env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 "$root/usr/bin/$1" --help; }
help="$(run_help lumo-cli)" || fail "lumo-cli --help failed"
for code in 0 1 2 3 4 5 6 7 8 9 130; do
  grep -q "^  $code  " <<<"$help" || fail "lumo-cli --help does not list exit code $code"
done
grep -q '^  set 4ma|20ma|point|mode' <<<"$help" || fail "lumo-cli --help: $help"
grep -q 'man lumo-cli' <<<"$help" || fail "lumo-cli --help does not point to its manual page"
sim_help="$(run_help lumo-sim)" || fail "lumo-sim --help failed"
grep -q '^Usage: lumo-sim' <<<"$sim_help" || fail "lumo-sim --help: $sim_help"
echo "  lumo-cli --help: $(head -n 1 <<<"$help")"
echo "  lumo-sim --help: $(head -n 1 <<<"$sim_help")"
pass "the three programs answer --help and --version from the package; manual pages clean"

# lumo-cli's bash completion, with the two helpers of bash-completion it uses stood in for.
completion="$root/usr/share/bash-completion/completions/lumo-cli"
[ -f "$completion" ] || fail "no bash completion $completion"
complete_words() {
  bash -c '
    _init_completion() {
      words=("${COMP_WORDS[@]}") cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]}
      prev=${COMP_WORDS[COMP_CWORD - 1]}
    }
    _filedir() { COMPREPLY=(FILES); }
    source "$1"; shift
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
    _lumo_cli
    echo "${COMPREPLY[*]}"' sh "$completion" "$@"
}
[ "$(complete_words lumo-cli se)" = "set search" ] || fail "completion of se: $(complete_words lumo-cli se)"
[ "$(complete_words lumo-cli --port x set '')" = "4ma 20ma point mode" ] ||
  fail "completion after set: $(complete_words lumo-cli --port x set '')"
[ "$(complete_words lumo-cli -p x load '')" = FILES ] || fail "completion after load"
[ "$(complete_words lumo-cli watch --c)" = "--count --csv" ] || fail "completion of watch --c"
pass "bash completion of lumo-cli"

# A skin of our own, as an administrator would add one.
add_probe_skin() {
  mkdir -p "$1/Skins/Probe"
  echo 'QMainWindow { background: #204060; }' >"$1/Skins/Probe/Options.dat"
}
# A settings file that names that skin, dated long ago, so that a run that rewrites it shows.
write_ini() {
  mkdir -p "$(dirname "$1")"
  printf '[Settings]\r\nSkin=Probe\r\n' >"$1"
  touch -d '2001-01-01' "$1"
}
rewritten_with_probe() {
  [ "$(stat -c %Y "$1")" -gt 978307200 ] && grep -q '^Skin=Probe' "$1"
}

# Starts a launcher offscreen as the given user (empty: this one), checks that the program is
# still up after two seconds, then ends it with SIGTERM, which closes its window as the operator
# would: it ends as on its own exit, with 0.
run_for_a_moment() {
  local launcher="$1" home="$2" as=()
  if [ "$(id -u)" -eq 0 ]; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --)
  fi
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  [ ${#as[@]} -eq 0 ] || chown -R nobody:nogroup "$home"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
    LC_ALL=C.UTF-8 "${as[@]}" "$launcher" >"$home/out.log" 2>&1 &
  app_pid=$!
  sleep 2
  kill -0 "$app_pid" 2>/dev/null || { cat "$home/out.log"; fail "$launcher did not stay up"; }
  kill -TERM "$app_pid"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || { cat "$home/out.log"; fail "$launcher ended with $status on SIGTERM"; }
}

# Installed: the program's folder is not writable for the user who runs it (root may write
# anywhere, so the program then runs as nobody).
home="$work/home-installed"
write_ini "$home/.config/lumo-config/lumo-config.INI"
add_probe_skin "$app"
chmod -R a-w "$root"
run_for_a_moment "$root/usr/bin/lumo-config" "$home"
[ ! -e "$app/lumo-config.INI" ] || fail "installed copy wrote a settings file into its folder"
rewritten_with_probe "$home/.config/lumo-config/lumo-config.INI" ||
  fail "installed copy: $(cat "$home/.config/lumo-config/lumo-config.INI")"
pass "installed copy: settings in ~/.config/lumo-config, skin found in its Skins folder"

# The first start of an installed copy: no configuration folder yet.
home="$work/home-first"
mkdir -p "$home"
run_for_a_moment "$root/usr/bin/lumo-config" "$home"
grep -q '^Skin=GrayPlastic (internal)' "$home/.config/lumo-config/lumo-config.INI" ||
  fail "first start of the installed copy made no settings file in ~/.config/lumo-config"
pass "installed copy, first start: ~/.config/lumo-config/lumo-config.INI created"

# Portable: the same files in a folder the user owns; the settings file stays beside the real
# executable, not beside the launcher.
portable="$work/portable"
mkdir -p "$portable"
cp -a "$root/usr" "$portable/"
chmod -R u+w "$portable"
write_ini "$portable/usr/lib/lumo-config/lumo-config.INI"
home="$work/home-portable"
mkdir -p "$home"
[ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$portable"
run_for_a_moment "$portable/usr/bin/lumo-config" "$home"
rewritten_with_probe "$portable/usr/lib/lumo-config/lumo-config.INI" ||
  fail "portable copy: $(cat "$portable/usr/lib/lumo-config/lumo-config.INI")"
[ ! -e "$portable/usr/bin/lumo-config.INI" ] || fail "portable copy wrote beside the launcher"
[ ! -e "$home/.config/lumo-config" ] || fail "portable copy wrote into ~/.config"
pass "portable copy: settings beside the executable, skin found"

# cmake --install into another prefix gives the same layout, launcher included.
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
[ "$(readlink -f "$work/prefix/bin/lumo-config")" = "$work/prefix/lib/lumo-config/lumo-config" ] ||
  fail "cmake --install: the launcher does not lead to the program"
[ -f "$work/prefix/share/lumo-config/manual1.pdf" ] || fail "cmake --install: no manual"
pass "cmake --install --prefix: same layout"
echo "package: all checks passed"
