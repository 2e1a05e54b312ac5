#!/usr/bin/env bash
# A call's audio against a framework lock held for long, in real time
# (bench/VoiceEngineGlitch_bench.cpp): builds bench_voice_glitch optimised
# and runs it in five processes one after the other, one call of each
# device kind a process, noting the machine's load before each; then per
# device kind the median of the runs with their minimum and maximum: the
# load's time under the lock, late microphone frames, speaker underruns,
# lost capture and payloads that never reached the owner.
#   bench/glitch-figures.sh [runs] [extra benchmark flags]
set -euo pipefail
source "$(dirname "$0")/figures.sh"
zorv_figures_run bench_voice_glitch "${1:-5}" --benchmark_repetitions=1 "${@:2}"
zorv_figures_report <<'PY'
import json, statistics, sys

out, count = sys.argv[1], int(sys.argv[2])
med = statistics.median
rows = {}
for i in range(1, count + 1):
    for b in json.load(open(f"{out}/run{i}.json"))["benchmarks"]:
        if b.get("run_type") == "iteration":
            rows.setdefault(b["run_name"], []).append(b)
kinds = {"BM_LockHeldDuringLoad/0/iterations:1/manual_time": "classic",
         "BM_LockHeldDuringLoad/1/iterations:1/manual_time": "core-audio"}
for name, runs in rows.items():
    line = f"{kinds.get(name, name):10}"
    for key, label in (("real_time", "load ms"), ("late", "late"), ("underruns", "underruns"),
                       ("overruns", "overruns"), ("missing", "missing")):
        values = [r[key] for r in runs]
        line += f"  {label} {med(values):.0f} [{min(values):.0f}..{max(values):.0f}]"
    print(line)
PY
