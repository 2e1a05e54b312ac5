#!/usr/bin/env bash
# The idle client's memory and wake-ups against the floor: the real program
# `plovik` (main window on Qt's offscreen platform) logged on to the
# service's stand-in program (`plovik-connserver` on loopback, named by the
# engine's settings, as bench/Shell_bench.cpp does) with an account of 1,000
# contacts in five groups, then left alone; and beside it the floor, a
# minimal Qt 6 Widgets window (bench/idle-floor.cpp, built here with the
# system's compiler), measured the same way. The two alternate, one process
# of each a run, the order turning every run.
#   bench/idle-figures.sh [runs] [seconds] [build folder]
# Per process: the time to the main window's first paint and to "logged
# on", each line timed as its bytes arrive (read unbuffered); after a
# settling pause, its RSS (/proc/<pid>/status VmRSS) and PSS (smaps_rollup)
# and its wake-ups per second over `seconds` (60): the context switches,
# voluntary and not, summed over /proc/<pid>/task/*, also per thread name.
# Then per figure the median of the runs with their minimum and maximum,
# the client over the floor (median of the runs' ratios), the machine's
# load before each run, and the client's threads that woke most. Without a
# build folder it builds the client and the stand-in as scripts/run does
# (RelWithDebInfo, no tests) in build/run.
# Targets: at most 5 wake-ups a second, resident memory at most 2.5 times
# the floor's.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
runs=${1:-5}
seconds=${2:-60}
build=${3:-}
if [[ -z $build ]]; then
  ZORV_BUILD_TARGETS="plovik plovik-connserver" zorv_build run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_BUILD_TESTS=OFF >/dev/null
  build=$ROOT/build/run
fi
floor=$build/idle-floor
if [[ ! -x $floor || $ROOT/bench/idle-floor.cpp -nt $floor ]]; then
  # shellcheck disable=SC2046  # pkg-config's words
  c++ -std=c++20 -O2 -fPIC -o "$floor" "$ROOT/bench/idle-floor.cpp" $(pkg-config --cflags --libs Qt6Widgets)
fi
PYTHONPATH="$ROOT/bench${PYTHONPATH:+:$PYTHONPATH}" \
  python3 - "$runs" "$seconds" "$build/app/shell/plovik" "$build/tools/connserver/plovik-connserver" "$floor" <<'PY'
import collections, os, re, select, signal, statistics, subprocess, sys, tempfile, threading, time

runs, seconds, client, server, floor = int(sys.argv[1]), float(sys.argv[2]), *sys.argv[3:6]
SETTLE = 5  # seconds after "logged on" before measuring, for the contact list to fill
WAKE_TARGET, MEMORY_TARGET = 5.0, 2.5

from idle_standin import accounts_text, settings_text

class Lines:
    """A process's output lines, each with the time its last byte was read.
    Reads the pipe's bytes as they come (os.read after select): a buffered
    readline() would keep lines that came together in its buffer, and the
    next select() would wait for more output with them unread."""
    def __init__(self, process, start):
        self.fd, self.start, self.partial, self.lines = process.stdout.fileno(), start, b"", []
        self.name = os.path.basename(process.args[0])
    def _read(self, timeout):
        if not select.select([self.fd], [], [], timeout)[0]:
            return True
        data = os.read(self.fd, 65536)
        now = time.monotonic()
        if not data:
            return False
        *complete, self.partial = (self.partial + data).split(b"\n")
        self.lines += [(line.decode(errors="replace"), now) for line in complete]
        return True
    def wait(self, prefix, limit=60):
        # The time in ms from the start to the first line starting with `prefix`.
        while time.monotonic() - self.start < limit:
            for index, (line, at) in enumerate(self.lines):
                if line.startswith(prefix):
                    del self.lines[:index + 1]
                    return (at - self.start) * 1000
            if not self._read(1):
                break
        raise SystemExit(f"no line {prefix!r} from {self.name}")
    def drain(self):
        # Reads on, so that no writer blocks on a full pipe.
        threading.Thread(target=lambda: [None for _ in iter(lambda: os.read(self.fd, 65536), b"")],
                         daemon=True).start()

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

def measure(program, start, figures, by_name):
    lines = Lines(program, start)
    figures["first paint (ms)"].append(lines.wait("painted"))
    figures["logged on (ms)"].append(lines.wait("logged on"))
    lines.drain()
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
    return after

def run_client(run, figures, by_name):
    with tempfile.TemporaryDirectory(prefix="plovik-idle-") as folder:
        open(f"{folder}/accounts.txt", "w").write(accounts_text())
        # An address of its own on loopback: the stand-in also listens on its port 443.
        address = f"127.{1 + os.getpid() % 200}.{os.getpid() // 200 % 250}.{8 + run}"
        service = subprocess.Popen([server, "--accounts", f"{folder}/accounts.txt", address, "0", "0"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = service.stdout.readline()
        udp, tcp = map(int, re.search(r"UDP (\d+), TCP (\d+)", ready).groups())
        threading.Thread(target=service.stdout.read, daemon=True).start()
        os.makedirs(f"{folder}/config/Plovik")
        open(f"{folder}/config/Plovik/CurrentUser.reg", "w").write(settings_text(address, udp, tcp))
        env = dict(os.environ, XDG_RUNTIME_DIR=folder, XDG_STATE_HOME=f"{folder}/state",
                   XDG_DATA_HOME=f"{folder}/data", XDG_CONFIG_HOME=f"{folder}/config", HOME=folder,
                   QT_QPA_PLATFORM="offscreen")
        start = time.monotonic()
        program = subprocess.Popen([client, "-nosplash", "-Username:anna", "-Password:s3cret"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            return measure(program, start, figures, by_name)
        finally:
            program.send_signal(signal.SIGTERM)
            program.wait(timeout=30)
            service.send_signal(signal.SIGTERM)
            service.wait(timeout=30)

def run_floor(figures, by_name):
    with tempfile.TemporaryDirectory(prefix="plovik-floor-") as folder:
        env = dict(os.environ, XDG_RUNTIME_DIR=folder, HOME=folder, QT_QPA_PLATFORM="offscreen")
        start = time.monotonic()
        program = subprocess.Popen([floor], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            return measure(program, start, figures, by_name)
        finally:
            program.send_signal(signal.SIGTERM)
            program.wait(timeout=30)

ours, theirs = collections.defaultdict(list), collections.defaultdict(list)
ours_by_name, theirs_by_name = collections.defaultdict(list), collections.defaultdict(list)
loads = []
for run in range(1, runs + 1):
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    loads.append(float(load.split()[0]))
    print(f"run {run} load: {load}", flush=True)
    # The order turns every run, so that neither side always comes first.
    if run % 2 == 1:
        client_threads = run_client(run, ours, ours_by_name)
        run_floor(theirs, theirs_by_name)
    else:
        run_floor(theirs, theirs_by_name)
        client_threads = run_client(run, ours, ours_by_name)

def spread(values):
    return f"{statistics.median(values):8.1f} [{min(values):.1f}..{max(values):.1f}]"

print(f"load {min(loads):.1f}..{max(loads):.1f}; median [min..max] of {runs} runs")
print(f"{'':18s} {'client':>26s} {'floor':>26s} {'client/floor':>20s}")
for label in ours:
    ratios = [a / b for a, b in zip(ours[label], theirs[label]) if b > 0]
    ratio = f"{statistics.median(ratios):6.2f}x [{min(ratios):.2f}..{max(ratios):.2f}]" if ratios else ""
    print(f"{label:18s} {spread(ours[label]):>26s} {spread(theirs[label]):>26s} {ratio:>20s}")
wake = statistics.median(ours["wake-ups (/s)"])
memory = statistics.median(a / b for a, b in zip(ours["RSS (MB)"], theirs["RSS (MB)"]))
print(f"target wake-ups <= {WAKE_TARGET:.0f}/s: {'met' if wake <= WAKE_TARGET else 'missed'} ({wake:.1f}); "
      f"RSS <= {MEMORY_TARGET}x the floor: {'met' if memory <= MEMORY_TARGET else 'missed'} ({memory:.2f}x)")
print("the client's threads by wake-ups per second (median of the runs, count of such threads in the last):")
names_last = collections.Counter(name for name, _ in client_threads.values())
for name, values in sorted(ours_by_name.items(), key=lambda item: -statistics.median(item[1]))[:12]:
    values += [0.0] * (runs - len(values))  # a name absent from the first runs
    print(f"  {name:18s} {statistics.median(values):7.2f} [{min(values):.2f}..{max(values):.2f}] x{names_last[name]}")
PY
