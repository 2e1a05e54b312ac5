#!/usr/bin/env bash
# The tray popups' figures (bench/Popup_bench.cpp): builds bench_popup
# optimised and runs it in five processes one after the other (rows
# interleaved at random within a process), noting the machine's load before
# each; then the time to show our popup over the hand-written Qt one per
# process (each side the median of its repetitions there), the median of
# the five ratios with their minimum and maximum, each side's median time,
# and the processor share of a sliding popup (median, minimum, maximum).
#   bench/popup-figures.sh [runs] [extra benchmark flags]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ZORV_BUILD_TARGETS="bench_popup" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON >/dev/null
runs=${1:-5}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 1; i <= runs; i++)); do
  echo "run $i load: $(cut -d' ' -f1-3 /proc/loadavg)"
  QT_QPA_PLATFORM=offscreen build/release/bench/bench_popup --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" >"$out/run$i.json" 2>/dev/null
done
python3 - "$out" "$runs" <<'PY'
import json, statistics, sys

out, count = sys.argv[1], int(sys.argv[2])
med = statistics.median
runs, cpu = [], []
for i in range(1, count + 1):
    rows = {}
    for b in json.load(open(f"{out}/run{i}.json"))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        rows.setdefault(b["run_name"], []).append(b["real_time"])
        if b["run_name"].startswith("SlideCpu"):
            cpu.append(b["cpu_percent"])
    runs.append({name: med(times) for name, times in rows.items()})
ours = [r["Show/Popup"] for r in runs]
hand = [r["Show/Hand"] for r in runs]
ratios = [a / b for a, b in zip(ours, hand)]
print(f"Show   popup {med(ours):6.2f} ms  hand {med(hand):6.2f} ms  ratio {med(ratios):.2f} "
      f"[{min(ratios):.2f}..{max(ratios):.2f}]")
print(f"Slide  cpu {med(cpu):.2f} % of one core [{min(cpu):.2f}..{max(cpu):.2f}]")
PY
