#!/usr/bin/env bash
# The dialog builder's figures against plain Qt code (bench/UiDialog_bench.cpp):
# builds bench_ui_dialog optimised and runs it in five processes one after
# the other (each row's repetitions interleaved at random within a process),
# noting the machine's load before each; then per pair of rows the time of
# the resource-built dialog over the hand-written one in each process (each
# side the median of its repetitions there), the median of the five ratios
# with their minimum and maximum, and each side's median time.
#   bench/ui-figures.sh [runs] [extra benchmark flags]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ZORV_BUILD_TARGETS="bench_ui_dialog" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON >/dev/null
runs=${1:-5}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 1; i <= runs; i++)); do
  echo "run $i load: $(cut -d' ' -f1-3 /proc/loadavg)"
  QT_QPA_PLATFORM=offscreen build/release/bench/bench_ui_dialog --benchmark_repetitions=5 \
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
for pair in ("BuildShow", "Paint"):
    ours = [r[f"{pair}/Resource"] for r in runs]
    hand = [r[f"{pair}/Hand"] for r in runs]
    ratios = [a / b for a, b in zip(ours, hand)]
    print(f"{pair:10s} resource {med(ours):8.1f} us  hand {med(hand):8.1f} us  "
          f"ratio {med(ratios):.2f} [{min(ratios):.2f}..{max(ratios):.2f}]")
PY
