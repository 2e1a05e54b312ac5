#!/usr/bin/env bash
# Records app/shell/plovik-start.order: the functions of `plovik` that run
# from its start to the idle logged-on client, one symbol a line. The client
# starts as bench/idle-figures.sh starts it (main window on Qt's offscreen
# platform, logged on to the service's stand-in program with an account of
# 1,000 contacts in five groups), under callgrind, which names every
# function that ran; after the logon it idles `seconds` (70: the figure's
# settling pause and window, so that the timers' work is in the list too).
# Optimised builds link the listed functions together ahead of the rest of
# the code (zorv_start_order in cmake/Zorv.cmake): the start then touches a
# few hundred of the program's pages instead of most of them. Names the
# code no longer has match nothing; run this again after large changes.
#   bench/start-order.sh [build folder] [seconds]
# The build folder holds an optimised build (Release); without one the
# script builds the client and the stand-in in build/run as scripts/run
# does (RelWithDebInfo, no tests).
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
build=${1:-}
seconds=${2:-70}
if [[ -z $build ]]; then
  ZORV_BUILD_TARGETS="plovik plovik-connserver" zorv_build run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_BUILD_TESTS=OFF >/dev/null
  build=$ROOT/build/run
fi
command -v valgrind >/dev/null || { echo "start-order: needs valgrind (callgrind)" >&2; exit 1; }
PYTHONPATH="$ROOT/bench${PYTHONPATH:+:$PYTHONPATH}" \
  python3 - "$build/app/shell/plovik" "$build/tools/connserver/plovik-connserver" "$seconds" \
  "$ROOT/app/shell/plovik-start.order" <<'PY'
import glob, os, re, select, signal, subprocess, sys, tempfile, threading, time

client, server, seconds, output = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]

from idle_standin import accounts_text, settings_text

def wait_for_line(fd, prefix, limit):
    # Reads the client's output until a line starts with `prefix`.
    pending, deadline = b"", time.monotonic() + limit
    while time.monotonic() < deadline:
        if not select.select([fd], [], [], 1)[0]:
            continue
        data = os.read(fd, 65536)
        if not data:
            break
        *lines, pending = (pending + data).split(b"\n")
        if any(line.startswith(prefix) for line in lines):
            return
    raise SystemExit(f"start-order: no line {prefix!r} from the client")

def functions_of(dump, program):
    # The functions of `program` in one callgrind dump (names not compressed).
    # Valgrind knows the object of a function in the program's .text only:
    # those linked ahead of it (an earlier list's) come under "???".
    names, in_program = set(), False
    for line in open(dump, errors="replace"):
        if line.startswith("ob="):
            in_program = line[3:].strip() in (program, "???")
        elif line.startswith("fn=") and in_program:
            name = re.sub(r"'\d+$", "", line[3:].strip())  # callgrind's mark of a recursion's depth
            if not name.startswith("0x") and " " not in name:  # no symbol for it, "(below main)"
                names.add(name)
    return names

with tempfile.TemporaryDirectory(prefix="plovik-order-") as folder:
    open(f"{folder}/accounts.txt", "w").write(accounts_text())
    address = f"127.{1 + os.getpid() % 200}.{os.getpid() // 200 % 250}.7"
    service = subprocess.Popen([server, "--accounts", f"{folder}/accounts.txt", address, "0", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    udp, tcp = map(int, re.search(r"UDP (\d+), TCP (\d+)", service.stdout.readline()).groups())
    threading.Thread(target=service.stdout.read, daemon=True).start()
    os.makedirs(f"{folder}/config/Plovik")
    open(f"{folder}/config/Plovik/CurrentUser.reg", "w").write(settings_text(address, udp, tcp))
    env = dict(os.environ, XDG_RUNTIME_DIR=folder, XDG_STATE_HOME=f"{folder}/state",
               XDG_DATA_HOME=f"{folder}/data", XDG_CONFIG_HOME=f"{folder}/config", HOME=folder,
               QT_QPA_PLATFORM="offscreen")
    dump = f"{folder}/callgrind.out"
    program = subprocess.Popen(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                                f"--callgrind-out-file={dump}", client, "-nosplash", "-Username:anna",
                                "-Password:s3cret"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        wait_for_line(program.stdout.fileno(), b"logged on", 900)
        threading.Thread(target=program.stdout.read, daemon=True).start()
        time.sleep(seconds)
        # The dump of a running process: its end (and what runs then) stays out of the list.
        subprocess.run(["callgrind_control", "--dump", str(program.pid)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        names = set()
        for _ in range(120):
            time.sleep(1)
            dumps = glob.glob(f"{dump}.*")
            # A dump is whole once its last line, the totals, is there.
            if dumps and open(dumps[0], "rb").read().rstrip().rsplit(b"\n", 1)[-1].startswith(b"totals:"):
                names = functions_of(dumps[0], os.path.realpath(client))
                break
    finally:
        program.send_signal(signal.SIGKILL)
        program.wait(timeout=60)
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=30)
    # Every name of the functions that ran: callgrind gives one name of an
    # address, the section bears another (a complete-object constructor or
    # destructor is an alias of the base-object one, whose section it is).
    at = {}
    for line in subprocess.run(["nm", "--defined-only", client], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        address, kind, name = line.split(" ", 2)
        if kind in "tTwW":
            at.setdefault(address, []).append(name)
    address_of = {name: address for address, aliases in at.items() for name in aliases}
    names = {alias for name in names if name in address_of for alias in at[address_of[name]]}
    if not names:
        raise SystemExit("start-order: callgrind named no function of the client")
    with open(output + ".tmp", "w") as out:
        out.write("# The functions of plovik that run from its start to the idle logged-on client\n"
                  "# (bench/start-order.sh), linked ahead of the rest of its code in optimised builds.\n")
        out.writelines(name + "\n" for name in sorted(names))
    os.replace(output + ".tmp", output)
    print(f"start-order: {len(names)} functions in {output}")
PY
