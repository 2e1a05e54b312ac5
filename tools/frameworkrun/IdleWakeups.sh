#!/usr/bin/env bash
# Counts how often each thread of an idle framework wakes up: starts
# plovik-framework with -stay, lets it settle, and reads every thread's
# context switches (voluntary and not) from /proc before and after a window.
#   tools/frameworkrun/IdleWakeups.sh <plovik-framework> [window seconds, default 30]
# Prints one line per thread (name, wake-ups in the window, per second) and
# the sum of the framework's threads (all but "main", which sleeps).
set -euo pipefail
program=$1
window=${2:-30}
settle=3
work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-idle-XXXXXX")
export zorvlogpath="$work/logs" XDG_CONFIG_HOME="$work/config"
"$program" "-stay:$((window + settle + 2))" >"$work/out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# thread id, name, switches so far; one line per thread.
snapshot() {
  local task
  for task in /proc/"$pid"/task/*; do
    [[ -r $task/status ]] || continue
    awk -v id="${task##*/}" -v name="$(cat "$task/comm")" \
      '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2}
       END {printf "%s\t%s\t%d\n", id, name, v + n}' "$task/status"
  done
}

sleep "$settle"
snapshot >"$work/before"
sleep "$window"
snapshot >"$work/after"

echo "wake-ups of an idle plovik-framework over ${window} s:"
awk -F'\t' -v window="$window" '
  NR == FNR { before[$1] = $3; next }
  { woke = $3 - ($1 in before ? before[$1] : 0)
    printf "  %-28s %6d  %6.2f/s\n", $2, woke, woke / window
    if ($2 != "main") total += woke }
  END { printf "  %-28s %6d  %6.2f/s\n", "all but main", total, total / window }' "$work/before" "$work/after"
wait "$pid"
