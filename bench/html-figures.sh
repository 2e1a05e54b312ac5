#!/usr/bin/env bash
# The HTML text renderer against QTextDocument (bench/HtmlDraw_bench.cpp):
# builds bench_html_draw optimised and runs it in five processes one after
# the other (each row's repetitions interleaved at random within a process),
# noting the machine's load before each; then per pair of rows the anchor's
# time over ours in each process (each side the median of its repetitions
# there: above 1 means ours is faster), the median of the five ratios with
# their minimum and maximum, and each side's median time.
#   bench/html-figures.sh [runs] [extra benchmark flags]
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ZORV_BUILD_TARGETS="bench_html_draw" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON >/dev/null
runs=${1:-5}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 1; i <= runs; i++)); do
  echo "run $i load: $(cut -d' ' -f1-3 /proc/loadavg)"
  QT_QPA_PLATFORM=offscreen build/release/bench/bench_html_draw --benchmark_repetitions=5 \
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
for pair in ("LayoutPaint", "Repaint"):
    ours = [r[f"{pair}/HtmlDraw"] for r in runs]
    anchor = [r[f"{pair}/TextDocument"] for r in runs]
    ratios = [b / a for a, b in zip(ours, anchor)]
    print(f"{pair:12s} CHtmlDraw {med(ours):8.1f} us  QTextDocument {med(anchor):8.1f} us  "
          f"ratio {med(ratios):.2f} [{min(ratios):.2f}..{max(ratios):.2f}]")
PY
