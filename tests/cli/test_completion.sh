#!/usr/bin/env bash
# lumo-cli's bash completion offers what each command takes, and "--option=VALUE" completes as
# "--option VALUE" does. The two helpers of bash-completion it uses are stood in for, the first
# splitting "--option=VALUE" off as its -s does.
# Usage: test_completion.sh SOURCE_DIR
set -u
completion="$1/packaging/bash-completion/lumo-cli"
failed=0

complete_words() {
  bash -c '
    _init_completion() {
      words=("${COMP_WORDS[@]}") cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]}
      prev=${COMP_WORDS[COMP_CWORD - 1]} split=false
      if [[ $1 == -s && $cur == --?*=* ]]; then
        prev=${cur%%=*} cur=${cur#*=} split=true
      fi
    }
    _filedir() { COMPREPLY=(FILES); }
    lumo-cli() { :; }
    source "$1"; shift
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
    _lumo_cli
    echo "${COMPREPLY[*]}"' sh "$completion" "$@"
}

expect() {
  local want=$1; shift
  local got
  got=$(complete_words "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: completion of '$*': got '$got', want '$want'"
    failed=1
  fi
}

expect "--timeout-ms" lumo-cli search --t
expect "" lumo-cli -p x identify --c
expect "--port --baud --address --timeout-ms --json --verbose --help" lumo-cli -p x identify --
expect "--count --csv" lumo-cli -p x watch --c
expect "--dry-run" lumo-cli -p x load x --d
expect "--json --verbose --help" lumo-cli ports --
expect "4ma 20ma point mode" lumo-cli --port=/dev/ttyUSB0 set ''
expect "FILES" lumo-cli --port=/dev/tty
expect "9600" lumo-cli --baud=96
expect "" lumo-cli --count=1
expect "set search" lumo-cli --timeout-ms=100 se
expect "journal" lumo-cli jo
expect "--port --since --json --help" lumo-cli journal --since 2025-03-04 --
[ $failed -eq 0 ] && echo "PASS: bash completion of lumo-cli"
exit $failed
