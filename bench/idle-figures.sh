#!/usr/bin/env bash
# The idle client's memory and wake-ups: the real program `plovik` (main
# window on Qt's offscreen platform) logged on to the service's stand-in
# program (`plovik-connserver` on loopback, named by the engine's settings,
# as bench/Shell_bench.cpp does) with an account of 1,000 contacts in five
# groups, then left alone.
#   bench/idle-figures.sh [runs] [seconds] [build folder]
# Per process: the time to the main window's first paint and to "logged
# on"; after a settling pause, its RSS (/proc/<pid>/status VmRSS) and PSS
# (smaps_rollup) and its wake-ups per second over `seconds` (60): the
# context switches, voluntary and not, summed over /proc/<pid>/task/*, also
# per thread name. Then per figure the median of the runs with their
# minimum and maximum, the machine's load before each run, and the threads
# that woke most. Without a build folder it builds both programs as
# scripts/run does (RelWithDebInfo, no tests) in build/run.
# Targets: RSS under 120 MB; no wake-ups beyond the program's own timers.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
runs=${1:-5}
seconds=${2:-60}
build=${3:-}
if [[ -z $build ]]; then
  ZORV_BUILD_TARGETS="plovik plovik-connserver" zorv_build run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_BUILD_TESTS=OFF >/dev/null
  build=$ROOT/build/run
fi
python3 - "$runs" "$seconds" "$build/app/shell/plovik" "$build/tools/connserver/plovik-connserver" <<'PY'
import collections, os, re, select, signal, statistics, subprocess, sys, tempfile, threading, time

runs, seconds, client, server = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
SETTLE = 5  # seconds after "logged on" before measuring, for the contact list to fill

def accounts_text():
    lines = ["[account]", "user=anna", "password=s3cret", "display=Anna Berg"]
    lines += [f"group={g},0,Group {g}" for g in range(1, 6)]
    lines += [f"contact=user{i:04d},1,{1 + i % 5},Contact {i:04d}" for i in range(1000)]
    return "\n".join(lines) + "\n"

def settings_text(address, udp, tcp):
    # The engine's settings naming the service, as the registry file holds them.
    return ("ZorvRegistry 1\n[]\n[Software]\n[Software\\Zorv]\n[Software\\Zorv\\Ng]\n"
            "[Software\\Zorv\\Ng\\Configuration]\n[Software\\Zorv\\Ng\\Configuration\\system]\n"
            "[Software\\Zorv\\Ng\\Configuration\\system\\Engine]\n"
            f"\"ConnectionServerAddress\"=sz:\"{address}%00\"\n"
            f"\"ConnectionServerUdpPort\"=dword:{udp:08x}\n\"ConnectionServerTcpPort\"=dword:{tcp:08x}\n#end\n")

def wait_line(process, prefix, start, limit=60):
    # The time in ms from `start` to the first output line starting with `prefix`.
    while time.monotonic() - start < limit:
        if select.select([process.stdout], [], [], 1)[0]:
            line = process.stdout.readline()
            if not line:
                break
            if line.startswith(prefix):
                return (time.monotonic() - start) * 1000
    raise SystemExit(f"no line {prefix!r} from {process.args[0]}")

def switches(pid):
    # Per thread id: (name, voluntary + nonvoluntary context switches).
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            status = open(f"/proc/{pid}/task/{tid}/status").read()
        except OSError:
            continue  # ended meanwhile
        name = re.search(r"^Name:\s*(.*)$", status, re.M).group(1)
        count = sum(int(n) for n in re.findall(r"^(?:non)?voluntary_ctxt_switches:\s*(\d+)", status, re.M))
        threads[tid] = (name, count)
    return threads

def kilobytes(path, key):
    return int(re.search(rf"^{key}:\s*(\d+) kB", open(path).read(), re.M).group(1))

figures = collections.defaultdict(list)
by_name = collections.defaultdict(list)  # thread name -> wake-ups/s per run
for run in range(1, runs + 1):
    print(f"run {run} load: {' '.join(open('/proc/loadavg').read().split()[:3])}", flush=True)
    with tempfile.TemporaryDirectory(prefix="plovik-idle-") as folder:
        open(f"{folder}/accounts.txt", "w").write(accounts_text())
        # An address of its own on loopback: the stand-in also listens on its port 443.
        address = f"127.{1 + os.getpid() % 200}.{os.getpid() // 200 % 250}.{8 + run}"
        service = subprocess.Popen([server, "--accounts", f"{folder}/accounts.txt", address, "0", "0"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = service.stdout.readline()
        udp, tcp = map(int, re.search(r"UDP (\d+), TCP (\d+)", ready).groups())
        os.makedirs(f"{folder}/config/Plovik")
        open(f"{folder}/config/Plovik/CurrentUser.reg", "w").write(settings_text(address, udp, tcp))
        env = dict(os.environ, XDG_RUNTIME_DIR=folder, XDG_STATE_HOME=f"{folder}/state",
                   XDG_DATA_HOME=f"{folder}/data", XDG_CONFIG_HOME=f"{folder}/config", HOME=folder,
                   QT_QPA_PLATFORM="offscreen")
        start = time.monotonic()
        program = subprocess.Popen([client, "-nosplash", "-Username:anna", "-Password:s3cret"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        figures["first paint (ms)"].append(wait_line(program, "painted", start))
        figures["logged on (ms)"].append(wait_line(program, "logged on", start))
        for each in (service, program):  # read on, so that no writer blocks on a full pipe
            threading.Thread(target=each.stdout.read, daemon=True).start()
        time.sleep(SETTLE)
        pid = program.pid
        before, t0 = switches(pid), time.monotonic()
        time.sleep(seconds)
        after, t1 = switches(pid), time.monotonic()
        figures["RSS (MB)"].append(kilobytes(f"/proc/{pid}/status", "VmRSS") / 1024)
        figures["PSS (MB)"].append(kilobytes(f"/proc/{pid}/smaps_rollup", "Pss") / 1024)
        figures["threads"].append(len(after))
        names = collections.Counter()
        for tid, (name, count) in after.items():
            names[name] += count - before.get(tid, (name, 0))[1]  # a new thread counts from 0
        for name in set(by_name) | set(names):
            by_name[name].append(names[name] / (t1 - t0))
        figures["wake-ups (/s)"].append(sum(names.values()) / (t1 - t0))
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=30)
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=30)
for label, values in figures.items():
    print(f"{label:18s} {statistics.median(values):8.1f} [{min(values):.1f}..{max(values):.1f}]")
print("threads by wake-ups per second (median of the runs, count of such threads in the last):")
last = collections.Counter(name for name, _ in after.values())
for name, values in sorted(by_name.items(), key=lambda item: -statistics.median(item[1]))[:12]:
    values += [0.0] * (runs - len(values))  # a name absent from the first runs
    print(f"  {name:18s} {statistics.median(values):7.2f} [{min(values):.2f}..{max(values):.2f}] x{last[name]}")
PY
