#!/usr/bin/env bash
# The figures of calls end to end (bench/Call_bench.cpp): a telephone call
# through the gateway's echo and a call between two clients; builds
# bench_call and plovik-testclient optimised, and runs each benchmark five
# times, interleaved in random order, printing the machine's load before and
# after and the median, min and max of every counter.
#   bench/call-figures.sh [extra benchmark flags]
# ZORV_TESTCLIENT=<path> measures another build of the client (an ASan one).
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"
ZORV_BUILD_TARGETS="bench_call plovik-testclient" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON \
  >/dev/null
echo "load before: $(uptime)"
build/release/bench/bench_call --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true "$@"
echo "load after: $(uptime)"
