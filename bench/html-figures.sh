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
source "$(dirname "$0")/figures.sh"
zorv_figures_run bench_html_draw "$@"
zorv_figures_report <<'PY'
from figures import med, process_medians

runs = process_medians()
for pair in ("LayoutPaint", "Repaint"):
    ours = [r[f"{pair}/HtmlDraw"] for r in runs]
    anchor = [r[f"{pair}/TextDocument"] for r in runs]
    ratios = [b / a for a, b in zip(ours, anchor)]
    print(f"{pair:12s} CHtmlDraw {med(ours):8.1f} us  QTextDocument {med(anchor):8.1f} us  "
          f"ratio {med(ratios):.2f} [{min(ratios):.2f}..{max(ratios):.2f}]")
for kib in (64, 256):
    growth = [r[f"LongText/HtmlDraw/{kib}"] / r[f"LongText/HtmlDraw/{kib // 4}"] for r in runs]
    print(f"LongText {kib:3d} KiB {med([r[f'LongText/HtmlDraw/{kib}'] for r in runs]):10.1f} us  "
          f"over {kib // 4} KiB {med(growth):.2f} [{min(growth):.2f}..{max(growth):.2f}] (linear: 4)")
PY
