#!/usr/bin/env bash
# The manual pages as the build makes them, in English and in Russian: every page has both, each
# reads without a warning from man, and the Russian page is in step with the English one (the
# same sections, options, exit statuses and entries), so that a page changed in one language and
# not the other is caught here.
#
#   test_man_pages.sh <source folder> <build folder>
set -euo pipefail
src="$1"
build="$2"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What must match between the languages: the number of sections and of entries (.TP), every
# option named, and the codes listed under the exit status.
options() { grep -o '\\-\\-[a-z][a-z0-9]*\(\\-[a-z0-9]\+\)*' "$1" | sed 's/\\//g' | sort -u; }
counts() { echo "sections $(grep -c '^\.SH' "$1"), entries $(grep -c '^\.TP' "$1")"; }
exit_codes() {
  awk '/^\.SH/ { inside = ($0 ~ /EXIT STATUS|КОДЫ ЗАВЕРШЕНИЯ/); next }
       inside && /^\.B [0-9]+$/ { print $2 }' "$1"
}

pages=0
for en in "$src"/packaging/man/*.1; do
  page="$(basename "$en")"
  ru="$src/packaging/man/ru/$page"
  [ -f "$ru" ] || fail "$page has no Russian page ($ru)"
  [ "$(head -n1 "$en" | cut -d' ' -f1-3)" = "$(head -n1 "$ru" | cut -d' ' -f1-3)" ] ||
    fail "$page: the .TH lines name different pages"
  [ "$(counts "$en")" = "$(counts "$ru")" ] ||
    fail "$page: English has $(counts "$en"), Russian $(counts "$ru")"
  diff <(options "$en") <(options "$ru") >&2 || fail "$page: the options named differ (< English)"
  diff <(exit_codes "$en") <(exit_codes "$ru") >&2 ||
    fail "$page: the exit statuses differ (< English)"
  for built in "$build/man/$page" "$build/man/ru/$page"; do
    [ -f "$built" ] || fail "the build made no $built"
    warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 man --warnings -l "$built" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$built: $warnings"
  done
  echo "ok: $page in English and Russian, $(counts "$en"), no warnings"
  pages=$((pages + 1))
done
for ru in "$src"/packaging/man/ru/*.1; do
  [ -f "$src/packaging/man/$(basename "$ru")" ] || fail "$ru has no English page"
done
[ "$pages" -gt 0 ] || fail "no manual pages in $src/packaging/man"
