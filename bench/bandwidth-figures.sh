#!/usr/bin/env bash
# The bandwidth test (engine/bandwidth, as the bandwidth test page runs it)
# behind an 8 Mbit/s link, beside iperf3 on the same link: in a network
# namespace of its own (unshare -rn), the loopback link's MTU is 1500 bytes
# and a token bucket (tc tbf) holds it to 8 Mbit/s; the bandwidth-test
# stand-in (plovik-bandwidth) and an iperf3 server listen there. Five runs,
# interleaved: each runs one whole bandwidth test (bench_bandwidth) and
# iperf3's upload and download (-R) of 5 s, the order of the two sides
# alternating from run to run, the machine's load noted before each. Then,
# per direction, the median of the five rates with their lowest and
# highest, and the median of the per-run ratios of the test's rate to
# iperf3's.
#   bench/bandwidth-figures.sh [runs]
# Skipped, saying why, where the user may not make a network namespace or
# shape its link. iperf3 (Debian's package) is installed here when missing:
# only this measurement needs it.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

rate=8mbit
# The stand-in's test: 4000 messages of 1000 bytes each way (about 4 s at
# 8 Mbit/s), over its default two links.
messages=4000
size=1000

if [[ ${1:-} == --inside ]]; then
  out=$2
  runs=$3
  ip link set lo up
  ip link set lo mtu 1500
  tc qdisc add dev lo root tbf rate "$rate" burst 32kb latency 100ms
  build/release/tools/bandwidth/plovik-bandwidth 127.0.0.1 4431 "$messages" "$messages" "$size" >"$out/standin.txt" 2>&1 &
  standin=$!
  iperf3 -s -B 127.0.0.1 -p 5201 >/dev/null 2>&1 &
  iperf=$!
  trap 'kill "$standin" "$iperf" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    if grep -q "stand-in on" "$out/standin.txt" 2>/dev/null; then break; fi
    sleep 0.1
  done
  sleep 0.5  # iperf3's server has no ready line on standard output
  ours() {
    ZORV_BANDWIDTH_SERVER=127.0.0.1:4431 build/release/bench/bench_bandwidth --benchmark_format=json \
      >"$out/ours$1.json" 2>/dev/null
  }
  anchor() {
    iperf3 -c 127.0.0.1 -p 5201 -t 5 -J >"$out/up$1.json"
    iperf3 -c 127.0.0.1 -p 5201 -t 5 -R -J >"$out/down$1.json"
  }
  for ((i = 1; i <= runs; i++)); do
    cut -d' ' -f1 /proc/loadavg >"$out/load$i.txt"
    if ((i % 2)); then ours "$i"; anchor "$i"; else anchor "$i"; ours "$i"; fi
  done
  exit 0
fi

if ! unshare -rn true 2>/dev/null; then
  echo "bandwidth-figures: skipped: this user may not make a network namespace (unshare -rn)"
  exit 0
fi
if ! unshare -rn sh -c "ip link set lo up && tc qdisc add dev lo root tbf rate $rate burst 32kb latency 100ms" 2>/dev/null; then
  echo "bandwidth-figures: skipped: the link cannot be shaped in a network namespace (tc tbf)"
  exit 0
fi
if ! command -v iperf3 >/dev/null; then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y iperf3 >/dev/null
fi
ZORV_BUILD_TARGETS="bench_bandwidth plovik-bandwidth" zorv_build release -DCMAKE_BUILD_TYPE=Release \
  -DZORV_BUILD_BENCH=ON >/dev/null
runs=${1:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unshare -rn bash "$0" --inside "$out" "$runs"
python3 - "$out" "$runs" <<'PY'
import json, statistics, sys

out, count = sys.argv[1], int(sys.argv[2])
med = statistics.median
rows = {"upload": [], "download": []}
loads = []
for i in range(1, count + 1):
    loads.append(open(f"{out}/load{i}.txt").read().strip())
    bench = [b for b in json.load(open(f"{out}/ours{i}.json"))["benchmarks"] if b.get("run_type") == "iteration"]
    if not bench or bench[0].get("error_occurred"):
        sys.exit(f"run {i}: the bandwidth test failed: {bench[0].get('error_message') if bench else 'no row'}")
    for direction, anchor in (("upload", "up"), ("download", "down")):
        iperf = json.load(open(f"{out}/{anchor}{i}.json"))["end"]["sum_received"]["bits_per_second"] / 1000
        rows[direction].append((bench[0][f"{direction}_kbit_s"], iperf))

def spread(values):
    return f"{med(values):.0f} [{min(values):.0f}..{max(values):.0f}]"

print(f"{count} runs at 8 Mbit/s, load before each: {', '.join(loads)}")
for direction, pairs in rows.items():
    ours = [a for a, _ in pairs]
    iperf = [b for _, b in pairs]
    ratios = [a / b for a, b in pairs]
    print(f"{direction:8}: bandwidth test {spread(ours)} kbit/s, iperf3 {spread(iperf)} kbit/s, "
          f"ratio {med(ratios):.2f} [{min(ratios):.2f}..{max(ratios):.2f}]")
PY
