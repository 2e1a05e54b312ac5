#!/usr/bin/env bash
# The program's start, first paint, logon, exit and hand-over figures
# (bench/Shell_bench.cpp):
# builds bench_shell and plovik optimised and runs the benchmark in five
# processes one after the other, noting the machine's load before each;
# then per row the median of the five processes (each the mean of its
# starts, logons or hand-overs) with their minimum and maximum, in
# milliseconds.
# Given another build of the program, each run of this build is followed by
# one of that build, so both see the same load:
#   bench/shell-figures.sh [runs] [other plovik]
# The target is a start under 300 ms to the first paint.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ZORV_BUILD_TARGETS="bench_shell plovik plovik-connserver" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON >/dev/null
runs=${1:-5}
other=${2:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
builds=(this)
[[ -n $other ]] && builds+=(other)
for ((i = 1; i <= runs; i++)); do
  for build in "${builds[@]}"; do
    program=""
    [[ $build == other ]] && program=$other
    echo "run $i $build load: $(cut -d' ' -f1-3 /proc/loadavg)"
    ZORV_PLOVIK_PROGRAM="$program" build/release/bench/bench_shell --benchmark_format=json >"$out/$build$i.json" 2>/dev/null
  done
done
python3 - "$out" "$runs" "${builds[@]}" <<'PY'
import json, statistics, sys
out, runs, builds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
rows = [("BM_StartToRunning", "real_time", "start to running"), ("BM_StartToRunning", "exit_ms", "exit"),
        ("BM_HandOver", "real_time", "hand-over"), ("BM_HandOver", "second_ms", "second start's life"),
        ("BM_StartToLoggedOn", "painted_ms", "first paint"),
        ("BM_StartToLoggedOn", "painted_cpu_ms", "processor to paint"),
        ("BM_StartToLoggedOn", "real_time", "logged on")]
for build in builds:
    values = {}
    for i in range(1, runs + 1):
        for b in json.load(open(f"{out}/{build}{i}.json"))["benchmarks"]:
            for name, field, label in rows:
                if b["name"].startswith(name + "/") and field in b:
                    values.setdefault(label, []).append(b[field])
    for _, _, label in rows:
        v = values.get(label, [])
        if v:
            print(f"{build:5s} {label:20s} {statistics.median(v):7.1f} ms [{min(v):.1f}..{max(v):.1f}]")
PY
