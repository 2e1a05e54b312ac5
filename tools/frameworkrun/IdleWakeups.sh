#!/usr/bin/env bash
# Counts how often each thread of an idle framework wakes up: starts
# plovik-framework with -stay, lets it settle, and reads every thread's
# context switches (voluntary and not) from /proc before and after a window.
#   tools/frameworkrun/IdleWakeups.sh <plovik-framework> [window seconds, default 30]
# Prints one line per thread (name, wake-ups in the window, per second) and
# the sum of the framework's threads (all but "main", which sleeps); a
# thread that ended during the window is listed as gone.
set -euo pipefail
program=$1
window=${2:-30}
settle=3
# The program's own start and the two readings take time of its stay too:
# it stays well past the second reading.
margin=10
work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-idle-XXXXXX")
mkdir -m 700 "$work/run"
export zorvlogpath="$work/logs" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
"$program" "-stay:$((window + settle + margin))" >"$work/out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# thread id, name, switches so far; one line per thread. A thread may end
# while it is read: it is then left out.
snapshot() {
  local task name status
  for task in /proc/"$pid"/task/*; do
    name=$(cat "$task/comm" 2>/dev/null) || continue
    status=$(cat "$task/status" 2>/dev/null) || continue
    awk -v id="${task##*/}" -v name="$name" \
      '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2}
       END {printf "%s\t%s\t%d\n", id, name, v + n}' <<<"$status"
  done
}

sleep "$settle"
snapshot >"$work/before"
sleep "$window"
snapshot >"$work/after"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "plovik-framework ended before the window was over:" >&2
  cat "$work/out" >&2
  exit 1
fi

echo "wake-ups of an idle plovik-framework over ${window} s:"
awk -F'\t' -v window="$window" '
  NR == FNR { before[$1] = $3; name[$1] = $2; next }
  { woke = $3 - ($1 in before ? before[$1] : 0)
    seen[$1] = 1
    printf "  %-28s %6d  %6.2f/s\n", $2, woke, woke / window
    if ($2 != "main") total += woke }
  END {
    for (id in before) if (!(id in seen)) printf "  %-28s %6s\n", name[id], "gone"
    printf "  %-28s %6d  %6.2f/s\n", "all but main", total, total / window }' "$work/before" "$work/after"
wait "$pid"
