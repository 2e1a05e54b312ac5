#!/usr/bin/env bash
# The figures of the number rules (bench/PhoneNumbers_bench.cpp): builds
# bench_phone_numbers optimised, runs its three benchmarks five times,
# interleaved in random order, and prints the nanoseconds per number of
# each (median, min, max) and the ratio of the old rules' time to the rules
# of today, repetition by repetition (target at least 1x); then
# python3-phonenumbers' parse and region lookup over the same million
# numbers, once, for scale. The machine's load before and after.
#   bench/phone-figures.sh
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ZORV_BUILD_TARGETS="bench_phone_numbers" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON \
  >/dev/null
program=build/release/bench/bench_phone_numbers
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "load before: $(uptime)"
"$program" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_out="$scratch/runs.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$scratch/runs.json" <<'PYTHON'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["ns_per_number"])
for name, values in runs.items():
    print(f"{name:24s} {statistics.median(values):6.1f} ns per number [{min(values):.1f}..{max(values):.1f}]")
new, old = runs["BM_NormaliseAndResolve"], runs["BM_OldRules"]
ratios = [o / n for o, n in zip(old, new)]
print(f"old rules / today's normalise and resolve: {statistics.median(ratios):.2f}x "
      f"[{min(ratios):.2f}..{max(ratios):.2f}]")
PYTHON
"$program" --write-numbers="$scratch/numbers.tsv"
/usr/bin/python3 "$(dirname "$0")/phonenumbers-parse.py" "$scratch/numbers.tsv"
echo "load after: $(uptime)"
