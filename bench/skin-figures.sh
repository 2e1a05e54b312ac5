#!/usr/bin/env bash
# The skins' figures (bench/Skin_bench.cpp): builds bench_skin optimised and
# runs it in five processes one after the other (each row's repetitions
# interleaved at random within a process), noting the machine's load before
# each; then per row the median of the five processes' medians with their
# minimum and maximum, in milliseconds. The target is a re-skin under 50 ms.
#   bench/skin-figures.sh [runs] [extra benchmark flags]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ZORV_BUILD_TARGETS="bench_skin" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON >/dev/null
runs=${1:-5}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 1; i <= runs; i++)); do
  echo "run $i load: $(cut -d' ' -f1-3 /proc/loadavg)"
  QT_QPA_PLATFORM=offscreen build/release/bench/bench_skin --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" >"$out/run$i.json" 2>/dev/null
done
python3 - "$out" "$runs" <<'PY'
import json, statistics, sys

out, count = sys.argv[1], int(sys.argv[2])
med = statistics.median
runs = []
for i in range(1, count + 1):
    rows = {}
    for b in json.load(open(f"{out}/run{i}.json"))["benchmarks"]:
        if b.get("run_type") == "iteration":
            rows.setdefault(b["run_name"], []).append(b["real_time"])
    runs.append({name: med(times) for name, times in rows.items()})
for name in runs[0]:
    values = [r[name] for r in runs]
    print(f"{name:18s} {med(values):7.2f} ms [{min(values):.2f}..{max(values):.2f}]")
PY
