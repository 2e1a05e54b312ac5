#!/usr/bin/env bash
# Database access v2 against libpq (bench/Database_bench.cpp): builds
# bench_database optimised and runs it in five processes one after the other
# (each row's repetitions interleaved at random within a process), noting the
# machine's load before each; then per comparison the median of the five
# processes' ratios (libpq's time over v2's: above 1, v2 is faster) with
# their lowest and highest, and each side's median time. The target is a
# ratio of at least 0.8.
#   bench/database-figures.sh [runs] [extra benchmark flags]
set -euo pipefail
source "$(dirname "$0")/figures.sh"
zorv_figures_run bench_database "$@"
zorv_figures_report <<'PY'
from figures import med, process_medians

# Rows by their benchmark's name (the run names carry the iteration count).
runs = [{name.split("/")[0]: time for name, time in r.items()} for r in process_medians()]
for label, ours, anchor in [("10,000 single-row inserts", "BM_InsertV2", "BM_InsertLibpq"),
                            ("read of 100,000 rows", "BM_Read100kV2", "BM_Read100kLibpq")]:
    ratios = [r[anchor] / r[ours] for r in runs]
    print(f"{label:26s} {med(ratios):.2f}x [{min(ratios):.2f}..{max(ratios):.2f}]"
          f"  v2 {med([r[ours] for r in runs]):.0f} ms, libpq {med([r[anchor] for r in runs]):.0f} ms")
calls = [r["BM_InsertOdbc"] for r in runs]
print(f"the same inserts through the call layer alone: {med(calls):.0f} ms [{min(calls):.0f}..{max(calls):.0f}]")
PY
