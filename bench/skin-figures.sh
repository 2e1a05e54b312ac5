#!/usr/bin/env bash
# The skins' figures (bench/Skin_bench.cpp): builds bench_skin optimised and
# runs it in five processes one after the other (each row's repetitions
# interleaved at random within a process), noting the machine's load before
# each; then per row the median of the five processes' medians with their
# minimum and maximum, in milliseconds. The target is a re-skin under 50 ms.
#   bench/skin-figures.sh [runs] [extra benchmark flags]
set -euo pipefail
source "$(dirname "$0")/figures.sh"
zorv_figures_run bench_skin "$@"
zorv_figures_report <<'PY'
from figures import med, process_medians

runs = process_medians()
for name in runs[0]:
    values = [r[name] for r in runs]
    print(f"{name:18s} {med(values):7.2f} ms [{min(values):.2f}..{max(values):.2f}]")
PY
