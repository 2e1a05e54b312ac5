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
source "$(dirname "$0")/figures.sh"
zorv_figures_run bench_ui_dialog "$@"
zorv_figures_report <<'PY'
from figures import med, process_medians

runs = process_medians()
for pair in ("BuildShow", "Paint"):
    ours = [r[f"{pair}/Resource"] for r in runs]
    hand = [r[f"{pair}/Hand"] for r in runs]
    ratios = [a / b for a, b in zip(ours, hand)]
    print(f"{pair:10s} resource {med(ours):8.1f} us  hand {med(hand):8.1f} us  "
          f"ratio {med(ratios):.2f} [{min(ratios):.2f}..{max(ratios):.2f}]")
PY
