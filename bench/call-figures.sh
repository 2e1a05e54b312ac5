#!/usr/bin/env bash
# A call of the real program: `plovik` (main window on Qt's offscreen
# platform, sound through ALSA's default device, which is PulseAudio's) logs
# on to the demo service (`plovik-demoservice` on loopback, named by the
# client's settings as scripts/run does) and calls the gateway's echo number
# (G.711 A-law), or the service's echo user with `echo-user`, by a second
# start with "-callto:", as a "callto:" link does.
#   bench/call-figures.sh [runs] [seconds] [build folder] [number|echo-user]
#   bench/call-figures.sh --test-clients [extra benchmark flags]
# ZORV_KEEP_CALL_FOLDER=1 keeps each run's folder (the recording rig.raw,
# 8 kHz stereo s16le; each program's standard error) and prints its path.
#
# The sound runs through a private PulseAudio daemon of the run's own: one
# two-channel null sink ("rig") and two one-channel sinks remapped onto its
# channels, "mouth" on the left and "ear" on the right. The program's input
# is the monitor of "mouth", its output "ear" (the daemon's defaults), so
# one recording of the rig's monitor has what went in on the left and what
# came out on the right, on one clock. Per run (a fresh daemon, service and
# program each):
#   - chirp bursts (150 ms, 400 Hz..3 kHz up or down, 1.2..2.0 s apart at
#     random, so that no burst looks like the echo of another to the echo
#     canceller) play into "mouth" from the moment the call is placed; the
#     call is up once the first burst comes back on the right;
#   - over the next `seconds` (30) of the call: the processor time (utime +
#     stime of /proc/<pid>/stat) of plovik, plovik-demoservice and the
#     PulseAudio daemon, in % of one core;
#   - mouth to ear: per burst of that stretch, its start on the left to its
#     start on the right, found by the energy's rise and refined by
#     cross-correlation; the run's figure is the median of its bursts.
# Echo cancelling and the microphone's noise suppression are the program's
# defaults (on; no setting turns them off) and a telephone call also
# switches on the noise suppression of what is heard.
# The delay so measured is all of the way: the daemon's monitor of "mouth"
# and the program's capture stream (ALSA's pulse plug-in), the program's
# capture and its frame, encoding, the datagram to the gateway stand-in and
# its echo over loopback, the jitter buffer and the speaker queue, the
# program's playback stream and the daemon's "ear" sink. The streams' own
# buffers as the daemon reports them are printed once per call.
# Then per figure the median of the runs with their minimum and maximum, and
# the machine's load before each run. Without a build folder it builds both
# programs optimised (build/release).
#
# --test-clients runs bench/Call_bench.cpp instead (headless test clients
# with fake sound devices, the benchmark's own counters), five repetitions
# interleaved at random; ZORV_TESTCLIENT=<path> measures another build of
# that client.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
if [[ ${1:-} == --test-clients ]]; then
  shift
  ZORV_BUILD_TARGETS="bench_call plovik-testclient" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON \
    >/dev/null
  echo "load before: $(uptime)"
  build/release/bench/bench_call --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true "$@"
  echo "load after: $(uptime)"
  exit 0
fi
runs=${1:-5}
seconds=${2:-30}
build=${3:-}
if [[ -z $build ]]; then
  ZORV_BUILD_TARGETS="plovik plovik-demoservice" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON \
    >/dev/null
  build=$ROOT/build/release
fi
callee=${4:-number}
python3 - "$runs" "$seconds" "$build/app/shell/plovik" "$build/tools/demoservice/plovik-demoservice" "$callee" <<'PY'
import array, collections, math, os, queue, random, re, shutil, signal, statistics, subprocess, sys, tempfile
import threading, time, wave

runs, seconds, client, service_program, callee = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
RATE = 8000          # of the recording (the rig runs at 48 kHz; both channels are resampled alike)
PLAY_RATE = 48000
BURST_S = 0.15
AMPLITUDE = 0.3      # about -10 dBFS

def chirp_bursts(path, length_s, rng):
    # Mono 16-bit bursts with a Hann envelope; returns nothing, the
    # recording's left channel says where they are.
    samples = array.array("h", bytes(2 * int(length_s * PLAY_RATE)))
    t = 0.5
    while t + BURST_S < length_s:
        low, high = rng.uniform(400, 800), rng.uniform(2000, 3000)
        f0, f1 = (low, high) if rng.random() < 0.5 else (high, low)
        n = int(BURST_S * PLAY_RATE)
        start = int(t * PLAY_RATE)
        for i in range(n):
            x = i / PLAY_RATE
            phase = 2 * math.pi * (f0 * x + (f1 - f0) * x * x / (2 * BURST_S))
            envelope = 0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))
            samples[start + i] = int(32767 * AMPLITUDE * envelope * math.sin(phase))
        t += BURST_S + rng.uniform(1.2, 2.0)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(PLAY_RATE)
        out.writeframes(samples.tobytes())

def read_stereo(path):
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[: len(raw) // 4 * 4])
    return data[0::2], data[1::2]

def rms(x, start, n):
    part = x[start:start + n]
    return math.sqrt(sum(v * v for v in part) / max(1, len(part)))

def onsets(x, window, threshold, gap):
    # The first window of each stretch above the threshold after `gap`
    # windows below it.
    found, quiet = [], gap
    for w in range(len(x) // window):
        if rms(x, w * window, window) > threshold:
            if quiet >= gap:
                found.append(w * window)
            quiet = 0
        else:
            quiet += 1
    return found

def correlation_delay(left, right, onset, guess, span):
    # The lag within guess±span where the right channel matches the burst
    # on the left best (normalised cross-correlation), and that match.
    pre = int(0.02 * RATE)
    template = left[max(0, onset - pre): onset + int((BURST_S + 0.02) * RATE)]
    t_energy = math.sqrt(sum(v * v for v in template)) or 1.0
    best, best_lag = -2.0, guess
    base = max(0, onset - pre)
    for lag in range(max(0, guess - span), guess + span + 1):
        segment = right[base + lag: base + lag + len(template)]
        if len(segment) < len(template):
            break
        s_energy = math.sqrt(sum(v * v for v in segment)) or 1.0
        score = sum(a * b for a, b in zip(template, segment)) / (t_energy * s_energy)
        if score > best:
            best, best_lag = score, lag
    return best_lag, best

def mouth_to_ear(left, right, from_sample):
    # Per burst on the left after `from_sample`: (its start, delay ms or
    # None, match).
    window = int(0.0025 * RATE)
    results = []
    for onset in onsets(left, window, 500, gap=40):
        if onset < from_sample:
            continue
        # The echo's rise between 20 ms and 1 s after the burst's.
        search_from, search_to = onset + int(0.02 * RATE), onset + RATE
        if search_to > len(right):
            break
        rise = None
        for w in range(search_from, search_to - window, window):
            if rms(right, w, window) > 0.3 * 500:
                rise = w
                break
        if rise is None:
            results.append((onset, None, 0.0))
            continue
        lag, match = correlation_delay(left, right, onset, rise - onset, int(0.03 * RATE))
        results.append((onset, lag * 1000.0 / RATE, match))
    return results

def thread_ticks(pid):
    # Per thread name: utime + stime summed over its threads.
    named = collections.Counter()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            named[open(f"/proc/{pid}/task/{tid}/comm").read().strip()] += ticks(f"{pid}/task/{tid}")
        except OSError:
            pass  # ended meanwhile
    return named

def streams(server):
    # The program's streams as the daemon sees them: format and latencies.
    found = []
    for kind in ("sink-inputs", "source-outputs"):
        text = subprocess.run(["pactl", "--server", server, "list", kind], capture_output=True, text=True).stdout
        for block in text.split("\n\n"):
            if "plovik" not in block:
                continue  # the bench's own streams and the remapped sinks' into the rig
            # The stream's format as pactl prints it: "s16le 1ch 48000Hz".
            sample_format = re.search(r"Sample \w+: (\S+ \d+ch \d+Hz)", block)
            latency = re.findall(r"(Buffer|Sink|Source) Latency: ([0-9.]+ usec)", block)
            if sample_format:
                found.append(f"{kind[:-1]} {sample_format.group(1)}, " + ", ".join(f"{k.lower()} {v}" for k, v in latency))
    return found

def ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime

def read_lines(process):
    # Its output lines into a queue, read on so that it never blocks on a full pipe.
    process.lines = queue.Queue()
    def read():
        for line in process.stdout:
            process.lines.put(line)
        process.lines.put(None)
    threading.Thread(target=read, daemon=True).start()
    return process

def wait_line(process, pattern, limit=60):
    deadline = time.monotonic() + limit
    while True:
        try:
            line = process.lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            line = None
        if line is None:
            raise SystemExit(f"no line {pattern!r} from {process.args[0]}")
        if re.search(pattern, line):
            return line

def errors(folder, name):
    return open(f"{folder}/{name}.err", "w")

def show_errors(folder):
    for name in sorted(os.listdir(folder)):
        if name.endswith(".err"):
            text = open(f"{folder}/{name}", errors="replace").read().strip()
            if text:
                print(f"--- {name[:-4]}'s standard error (its end):\n{text[-2000:]}", file=sys.stderr)

def stop(process, limit=30):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

def start_pulse(folder):
    pulse = f"{folder}/pulse"
    os.makedirs(pulse, mode=0o700)
    env = dict(os.environ, HOME=pulse, XDG_RUNTIME_DIR=pulse, XDG_CONFIG_HOME=pulse, PULSE_RUNTIME_PATH=pulse,
               DBUS_SESSION_BUS_ADDRESS="disabled:")
    socket = f"{pulse}/native"
    remap = "module-remap-sink master=rig channels=1 channel_map=mono remix=no"
    daemon = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--use-pid-file=false",
         "--log-target=stderr", "--realtime=false", "--high-priority=false",
         "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
         "-L", "module-null-sink sink_name=rig channels=2 channel_map=front-left,front-right rate=48000",
         "-L", f"{remap} sink_name=mouth master_channel_map=front-left",
         "-L", f"{remap} sink_name=ear master_channel_map=front-right"],
        cwd=pulse, env=env, stdout=subprocess.DEVNULL, stderr=errors(folder, "pulseaudio"))
    server = f"unix:{socket}"
    pactl = lambda *args: subprocess.run(["pactl", "--server", server, *args], capture_output=True, text=True)
    deadline = time.monotonic() + 30
    while "ear" not in pactl("list", "short", "sinks").stdout:
        if daemon.poll() is not None or time.monotonic() > deadline:
            raise SystemExit("the PulseAudio daemon did not start")
        time.sleep(0.05)  # polls the daemon's answer, not a fixed wait
    pactl("set-default-sink", "ear")
    pactl("set-default-source", "mouth.monitor")
    return daemon, server

figures = collections.defaultdict(list)
matches = []
by_thread = collections.defaultdict(list)  # plovik's threads by name: % of one core per run
rng = random.Random(1)
for run in range(1, runs + 1):
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    print(f"run {run} load: {load}", flush=True)
    folder = tempfile.mkdtemp(prefix="plovik-call-")
    started = []
    try:
        pulse, server = start_pulse(folder)
        started.append(pulse)
        env = dict(os.environ, XDG_RUNTIME_DIR=folder, XDG_STATE_HOME=f"{folder}/state", XDG_DATA_HOME=f"{folder}/data",
                   XDG_CONFIG_HOME=f"{folder}/config", HOME=folder, QT_QPA_PLATFORM="offscreen", PULSE_SERVER=server,
                   zorvlogpath=f"{folder}/log")
        os.makedirs(f"{folder}/log")
        service = subprocess.Popen([service_program, "--info", f"{folder}/service.info", "--client-settings", "--no-vtp"],
                                   env=env, stdout=subprocess.PIPE, stderr=errors(folder, "plovik-demoservice"), text=True)
        started.append(service)
        wait_line(read_lines(service), r"^ready")
        info = dict(re.findall(r"^(\w+)=(.*)$", open(f"{folder}/service.info").read(), re.M))
        number = info["echo_user" if callee == "echo-user" else "number"]
        program = subprocess.Popen([client, "-nosplash"], env=env, stdout=subprocess.PIPE,
                                   stderr=errors(folder, "plovik"), text=True)
        started.append(program)
        wait_line(read_lines(program), r"^logged on")
        record = subprocess.Popen(["pacat", "--server", server, "--record", "-d", "rig.monitor", "--format=s16le",
                                   f"--rate={RATE}", "--channels=2", "--latency-msec=10"],
                                  stdout=open(f"{folder}/rig.raw", "wb"), stderr=errors(folder, "pacat-record"))
        started.append(record)
        chirp_bursts(f"{folder}/mouth.wav", seconds + 60, rng)
        # The call, as a "callto:" link starts it: a second start hands the number over.
        subprocess.run([client, f"-callto:{number}"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60, check=False)
        player = subprocess.Popen(["paplay", "--server", server, "-d", "mouth", "--latency-msec=20",
                                   f"{folder}/mouth.wav"], stdout=subprocess.DEVNULL, stderr=errors(folder, "paplay"))
        started.append(player)
        # The call is up when a burst comes back (not on the call's own sounds).
        deadline = time.monotonic() + 60
        connected = None
        while connected is None:
            if time.monotonic() > deadline:
                raise SystemExit("no burst came back within 60 s of the call")
            left, right = read_stereo(f"{folder}/rig.raw")
            back = [onset for onset, delay, match in mouth_to_ear(left, right, 0) if delay is not None and match > 0.5]
            if back:
                connected = back[0]
            else:
                time.sleep(0.2)  # polls the recording as it grows
        for line in streams(server):
            print(f"run {run}: the program's {line}", flush=True)
        threads_before = thread_ticks(program.pid)
        pids = {"plovik": program.pid, "plovik-demoservice": service.pid, "pulseaudio": pulse.pid}
        before, t0 = {name: ticks(pid) for name, pid in pids.items()}, time.monotonic()
        time.sleep(seconds)  # the measured stretch of the call
        after, t1 = {name: ticks(pid) for name, pid in pids.items()}, time.monotonic()
        for name in pids:
            figures[f"CPU {name} (%)"].append(100.0 * (after[name] - before[name]) / os.sysconf("SC_CLK_TCK") / (t1 - t0))
        end_bytes = os.path.getsize(f"{folder}/rig.raw")
        threads_after = thread_ticks(program.pid)
        thread_count = collections.Counter(open(f"/proc/{program.pid}/task/{tid}/comm").read().strip()
                                           for tid in os.listdir(f"/proc/{program.pid}/task"))
        for name in set(threads_after) | set(by_thread):
            by_thread[name].append(100.0 * (threads_after[name] - threads_before.get(name, 0)) /
                                   os.sysconf("SC_CLK_TCK") / (t1 - t0))
        stop(player)
        stop(record)
        stop(program)
        stop(service)
        stop(pulse)
        left, right = read_stereo(f"{folder}/rig.raw")
        # From 1 s into the measured stretch (the jitter buffer settled) to its end.
        first, last = connected + RATE, end_bytes // 4
        delays = [(d, m) for _, d, m in mouth_to_ear(left[:last + RATE], right[:last + RATE], first)]
        found = [d for d, m in delays if d is not None and m > 0.5]
        if not found:
            raise SystemExit(f"run {run}: no burst came back recognisably ({delays})")
        matches += [m for _, m in delays]
        figures["mouth to ear (ms)"].append(statistics.median(found))
        print(f"run {run}: {len(found)} of {len(delays)} bursts, mouth to ear (ms) "
              + " ".join("-" if d is None else f"{d:.0f}" + ("" if m > 0.5 else "?") for d, m in delays) + "; "
              + ", ".join(f"{label} {values[-1]:.1f}" for label, values in figures.items() if label.startswith("CPU")),
              flush=True)
    except BaseException:
        show_errors(folder)
        raise
    finally:
        for process in reversed(started):
            stop(process)
        if os.environ.get("ZORV_KEEP_CALL_FOLDER"):
            print(f"run {run}'s folder: {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)
print(f"load after: {' '.join(open('/proc/loadavg').read().split()[:3])}")
for label, values in figures.items():
    print(f"{label:28s} {statistics.median(values):8.1f} [{min(values):.1f}..{max(values):.1f}]")
print("plovik's threads by CPU (% of one core, all threads of the name together; median of the runs;"
      " how many such threads in the last run):")
for name, values in sorted(by_thread.items(), key=lambda item: -statistics.median(item[1]))[:8]:
    values += [0.0] * (runs - len(values))
    print(f"  {name:18s} {statistics.median(values):5.1f} [{min(values):.1f}..{max(values):.1f}] x{thread_count[name]}")
if matches:
    print(f"bursts' match with the mouth (normalised cross-correlation): median {statistics.median(matches):.2f} "
          f"[{min(matches):.2f}..{max(matches):.2f}]")
PY
