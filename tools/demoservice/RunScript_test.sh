#!/usr/bin/env bash
# scripts/run's demo part, with the built programs in place of a build of
# its own: with no service in the user's settings it starts the demo
# service, points the client at it through settings apart from the user's
# own, and stops it when the client ends — normally, killed, unable to
# start, or when the script itself is told to end; with a server on the
# command line it starts none. The real client runs once against it.
#   RunScript_test.sh SOURCE_ROOT PLOVIK PLOVIK_DEMOSERVICE
set -euo pipefail
root=$1 plovik=$2 demo=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zorv-runscript-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen ZORV_RUN_DEMOSERVICE=$demo
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
info="$XDG_STATE_HOME/Plovik/Plovik/demo/service.info"

fail() { echo "FAIL: $*" >&2; cat "$work/out" >&2 || true; exit 1; }

# Runs scripts/run with the client $1 and the further arguments; its
# status in $status, its output in $work/out.
run() {
  local client=$1; shift
  status=0
  ZORV_RUN_CLIENT=$client "$root/scripts/run" "$@" > "$work/out" 2>&1 || status=$?
}
# The demo service's pid that the run printed; fails when it still runs.
expect_demo_stopped() {
  local pid
  pid=$(sed -n 's/.*demo service (pid \([0-9]*\)).*/\1/p' "$work/out")
  [[ -n $pid ]] || fail "$1: no demo service started"
  grep -q "demo service stopped" "$work/out" || fail "$1: the demo service was not stopped"
  ! kill -0 "$pid" 2>/dev/null || fail "$1: the demo service $pid still runs"
}

# A client that tells which service its settings name, and its arguments.
cat > "$work/client" <<EOF
#!/bin/sh
echo "client sees \$("$demo" --configured-service) on \$QT_QPA_PLATFORM with \$*"
EOF
chmod +x "$work/client"

# 1. No service configured: the demo, and the client pointed at it; with
# no display, on the offscreen platform.
QT_QPA_PLATFORM='' DISPLAY='' WAYLAND_DISPLAY='' run "$work/client" -stay:1
[[ $status -eq 0 ]] || fail "plain run: status $status"
grep -q "no service is configured" "$work/out" || fail "plain run: the demo was not announced"
grep -q "To use another service instead" "$work/out" || fail "plain run: no word on another service"
address=$(sed -n 's/^address=//p' "$info")
[[ -n $address ]] || fail "plain run: no address in $info"
grep -q "client sees $address on offscreen with -stay:1" "$work/out" || fail "plain run: the client does not see the demo at $address"
grep -q "no display; the window runs on Qt's offscreen platform" "$work/out" || fail "plain run: offscreen not said"
[[ $(stat -c %a "$info") == 600 ]] || fail "plain run: $info is readable by others"
for folder in "$XDG_STATE_HOME/Plovik" "$XDG_STATE_HOME/Plovik/Plovik" "$XDG_STATE_HOME/Plovik/Plovik/demo"; do
  [[ $(stat -c %a "$folder") == 700 ]] || fail "plain run: $folder is $(stat -c %a "$folder"), not the user's only"
done
expect_demo_stopped "plain run"
# The user's own settings name no service afterwards.
! "$demo" --configured-service > /dev/null || fail "plain run: the user's own settings were changed"

# 2. The client cannot start, or is killed: the demo stops all the same.
run "$work/missing-client"
[[ $status -eq 127 ]] || fail "missing client: status $status"
expect_demo_stopped "missing client"
printf '#!/bin/sh\nkill -KILL $$\n' > "$work/killed"
chmod +x "$work/killed"
run "$work/killed"
[[ $status -eq 137 ]] || fail "killed client: status $status"
expect_demo_stopped "killed client"

# 3. The script is told to end while the client runs: both end.
printf '#!/bin/sh\necho client runs\nexec sleep 120\n' > "$work/waiting"
chmod +x "$work/waiting"
ZORV_RUN_CLIENT="$work/waiting" "$root/scripts/run" > "$work/out" 2>&1 &
script=$!
for _ in $(seq 600); do grep -q "client runs" "$work/out" && break; sleep 0.1; done
grep -q "client runs" "$work/out" || fail "waiting client: never ran"
kill -TERM "$script"
status=0
wait "$script" || status=$?
[[ $status -eq 143 ]] || fail "script told to end: status $status"
expect_demo_stopped "script told to end"
! pgrep -f "$work/waiting" > /dev/null || fail "script told to end: the client still runs"

# 4. A server on the command line: no demo.
run "$work/client" -server:192.0.2.1 -port:5000
[[ $status -eq 0 ]] || fail "own server: status $status"
! grep -q "demo service" "$work/out" || fail "own server: a demo service was started"
grep -q "on offscreen with -server:192.0.2.1 -port:5000" "$work/out" || fail "own server: the client lost its arguments"

# 5. A live update: the client starts its successor (in a session of its
# own, "-pid:" with its id among the arguments) and ends; the
# script follows the successor, the demo service stays for it and stops
# when that one ends. The successor goes on once the script has taken it up.
mkfifo "$work/started" "$work/go"
cat > "$work/updating" <<END
#!/bin/bash
if [[ \$1 == -pid:* ]]; then
  echo started > "$work/started"
  read -r _ < "$work/go"
  exec 3<>"/dev/tcp/\$(sed -n 's/^address=//p' "$info")/\$(sed -n 's/^tcp_port=//p' "$info")" &&
    echo "the restarted client reaches the demo service"
  exit 0
fi
setsid "\$0" "-pid:\$\$" &
read -r _ < "$work/started"
exit 0
END
chmod +x "$work/updating"
coproc RUN { ZORV_RUN_CLIENT="$work/updating" "$root/scripts/run" 2>&1; }
run_pid=$RUN_PID
# Its own copy: the coprocess's end takes RUN's away.
exec {run_out}<&"${RUN[0]}"
followed=0
while IFS= read -r -t 60 line <&"$run_out"; do
  echo "$line" >> "$work/out.5"
  if [[ $line == *"the client restarted itself"* ]]; then followed=1; break; fi
done
echo go > "$work/go" &
cat <&"$run_out" >> "$work/out.5"
exec {run_out}<&-
status=0
wait "$run_pid" || status=$?
mv "$work/out.5" "$work/out"
((followed)) || fail "live update: the restart was not followed"
[[ $status -eq 0 ]] || fail "live update: status $status"
grep -q "the restarted client reaches the demo service" "$work/out" || fail "live update: the demo service was gone"
expect_demo_stopped "live update"

# 6. The real client logs on to the demo with its remembered account, and
# -stay ends it with its picture written (the logon takes a few seconds
# under the sanitizers).
run "$plovik" -nosplash -stay:20
[[ $status -eq 0 ]] || fail "the real client: status $status"
grep -qx "logged on" "$work/out" || fail "the real client did not log on"
picture=$(sed -n 's/^picture //p' "$work/out")
[[ -s $picture ]] || fail "the real client wrote no picture ($picture)"
# What the program writes in the state folder (log, picture, the demo's
# settings) is the user's only.
ls "$XDG_STATE_HOME/Plovik/Plovik/"*.log > /dev/null || fail "the real client wrote no log"
open=$(find "$XDG_STATE_HOME/Plovik" -perm /077)
[[ -z $open ]] || fail "readable by others: $open"
expect_demo_stopped "the real client"
echo "scripts/run's demo part: 6 cases passed"
