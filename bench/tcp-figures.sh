#!/usr/bin/env bash
# The TCP engine's echo figures against the better of the two Asio anchors
# (bench/Tcp_bench.cpp): builds bench_tcp optimised and runs, in each of
# five processes one after the other, noting the machine's load before and
# after each:
#   - the echo rows, every row's repetitions interleaved in random order.
#     Per row: the engine's messages per second over the better anchor's in
#     each process (each side the median of its repetitions there), then
#     the median of the five ratios with their minimum and maximum, and the
#     CPU time and the voluntary context switches (waits) per round trip of
#     each side;
#   - the one-link rows in turns (BM_TurnsEcho: the three sides side by
#     side, taking short turns; each process gives the median of its
#     rounds' ratios), with the process held to one processor (another one
#     in each process), so that every side runs on the same processor in
#     the same state; then the median of the five with their minimum and
#     maximum.
#   bench/tcp-figures.sh [runs] [extra benchmark flags]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ZORV_BUILD_TARGETS="bench_tcp" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON >/dev/null
runs=${1:-5}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 1; i <= runs; i++)); do
  echo "run $i load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  build/release/bench/bench_tcp --benchmark_filter='(Engine|AsioPerThread|AsioSingleThread)Echo' --benchmark_enable_random_interleaving=true \
    --benchmark_format=json "$@" >"$out/run$i.json" 2>/dev/null
  taskset -c $((i % $(nproc))) build/release/bench/bench_tcp --benchmark_filter=TurnsEcho \
    --benchmark_format=json "$@" >"$out/turns$i.json" 2>/dev/null
  echo "run $i load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
done
python3 - "$out" "$runs" <<'EOF'
import json, re, statistics, sys

out, count = sys.argv[1], int(sys.argv[2])
med = statistics.median

def name(row):
    return f"{row[0]} link{'s' if row[0] > 1 else ''} {row[1]} B"

def spread(ratios):
    return f"{med(ratios):.2f} [{min(ratios):.2f}..{max(ratios):.2f}]{'':<13}"

def medians(path):
    rows = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        m = re.match(r"BM_(\w+)Echo/links:(\d+)/bytes:(\d+)", b["run_name"])
        rows.setdefault((int(m[2]), int(m[3])), {})[m[1]] = b
    return rows

runs = [medians(f"{out}/run{i}.json") for i in range(1, count + 1)]
print(f"{'row':<18}{'ratio median [min..max]':<28}{'engine msgs/s':>14}{'anchor msgs/s':>14}"
      f"{'cpu us/msg engine/anchor':>27}   waits/msg engine/anchor")
for row in sorted(runs[0]):
    ratios, engine, anchor, cpuE, cpuA, waitsE, waitsA = [], [], [], [], [], [], []
    for r in runs:
        sides = r[row]
        best = max(("AsioPerThread", "AsioSingleThread"), key=lambda k: sides[k]["msgs/s"])
        ratios.append(sides["Engine"]["msgs/s"] / sides[best]["msgs/s"])
        engine.append(sides["Engine"]["msgs/s"])
        anchor.append(sides[best]["msgs/s"])
        cpuE.append(sides["Engine"]["cpu_us/msg"])
        cpuA.append(sides[best]["cpu_us/msg"])
        waitsE.append(sides["Engine"]["waits/msg"])
        waitsA.append(sides[best]["waits/msg"])
    print(f"{name(row):<18}{spread(ratios)}"
          f"{med(engine):>14.0f}{med(anchor):>14.0f}{med(cpuE):>14.1f} / {med(cpuA):<10.1f}"
          f"{med(waitsE):.4f} / {med(waitsA):.4f}")

turns = {}
for i in range(1, count + 1):
    for b in json.load(open(f"{out}/turns{i}.json"))["benchmarks"]:
        m = re.match(r"BM_TurnsEcho/links:(\d+)/bytes:(\d+)", b["run_name"])
        turns.setdefault((int(m[1]), int(m[2])), []).append(b)
print(f"\n{'in turns':<18}{'ratio median [min..max]':<28}{'engine msgs/s':>14}{'anchor msgs/s':>14}")
for row, results in sorted(turns.items()):
    print(f"{name(row):<18}{spread([b['ratio'] for b in results])}"
          f"{med(b['engine_msgs/s'] for b in results):>14.0f}{med(b['anchor_msgs/s'] for b in results):>14.0f}")
EOF
