#!/usr/bin/env bash
# Runs plovik-framework as scripts/run does and checks what it leaves:
# exit status 0 (the program fails when a thread outlives the exit, and the
# sanitizers when memory leaked), "<product>[<instance>].log" in $zorvlogpath
# (without it, in the user's state folder) with well-formed lines, nothing
# else, the instance switch honoured, and the program naming its log.
set -euo pipefail
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-frameworkrun-XXXXXX")
trap 'rm -rf "$work"' EXIT
export zorvlogpath="$work/logs" XDG_CONFIG_HOME="$work/config"
mkdir -p "$zorvlogpath"

fail() { echo "FAIL: $*" >&2; exit 1; }
line_format='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \[[0-9]{5,}\] '

logs=$zorvlogpath  # where the runs' logs are expected
check_run() {  # instance, arguments...
  local instance=$1; shift
  local log="$logs/Plovik[$instance].log"
  local status=0
  (cd "$work" && "$program" "$@") > "$work/out" 2> "$work/err" || status=$?
  [[ $status -eq 0 ]] || { cat "$work/err" >&2; fail "exit status $status for: $*"; }
  [[ -s $log ]] || fail "no log $log (have: $(ls "$logs"))"
  grep -qF "log: $log" "$work/out" || fail "the program names another log: $(cat "$work/out")"
  if grep -Evq "$line_format" "$log"; then grep -Ev "$line_format" "$log" >&2; fail "malformed lines in $log"; fi
  grep -q "started: Plovik of Plovik, version [0-9]*\.[0-9][0-9] build [0-9][0-9][0-9], instance $instance " "$log" \
    || fail "no identity line in $log"
  grep -q "component zorv.framework version 327" "$log" || fail "no component line in $log"
  grep -q "stopping" "$log" || fail "the last line did not reach the file"
  [[ ! -e "$work/Plovik[$instance].trc" ]] || fail "the fallback trace file was written: $(cat "$work/Plovik[$instance].trc")"
}

check_run 0
check_run 7 -n:7
check_run 12 /N:12
[[ $(ls "$zorvlogpath" | wc -l) -eq 3 ]] || fail "unexpected files: $(ls "$zorvlogpath")"

# Without "zorvlogpath": the user's state folder, under company and product,
# made readable by the user only.
unset zorvlogpath
export XDG_STATE_HOME="$work/state"
logs="$XDG_STATE_HOME/Plovik/Plovik"
check_run 3 -n:3
[[ $(stat -c %a "$XDG_STATE_HOME/Plovik") == 700 && $(stat -c %a "$XDG_STATE_HOME/Plovik/Plovik") == 700 ]] \
  || fail "state folders not private: $(stat -c '%a %n' "$XDG_STATE_HOME"/Plovik "$XDG_STATE_HOME"/Plovik/Plovik)"

# With -splash the framework's splash window shows the start's progress
# (a text appended to its line) and closes after the start.
QT_QPA_PLATFORM=offscreen check_run 5 -n:5 -splash
grep -qx "splash: Plovik\[5\]" "$work/out" || fail "no heading: $(cat "$work/out")"
grep -Eqx "splash line: Getting environment\.\.\.(production|test)" "$work/out" || fail "no first line: $(cat "$work/out")"
grep -qx "splash line: Running preinitialization..." "$work/out" || fail "no preinitialisation line: $(cat "$work/out")"
echo "plovik-framework: 5 runs passed"
