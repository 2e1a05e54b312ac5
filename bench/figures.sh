# Shared by the figure scripts in this folder that compare rows of one
# offscreen benchmark program across processes: they build the program
# optimised, run it in several processes one after the other (each row's
# repetitions interleaved at random within a process, the machine's load
# noted before each), and then hand each process's row medians to their own
# Python report.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

# zorv_figures_run <program> [runs] [extra benchmark flags...]: builds
# bench/<program> and runs it <runs> times (5 by default), writing
# $out/run<i>.json; sets `runs` and `out` (removed on exit) for the report.
zorv_figures_run() {
  local program=$1
  shift
  ZORV_BUILD_TARGETS="$program" zorv_build release -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCH=ON >/dev/null
  runs=${1:-5}
  shift || true
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  local i
  for ((i = 1; i <= runs; i++)); do
    echo "run $i load: $(cut -d' ' -f1-3 /proc/loadavg)"
    QT_QPA_PLATFORM=offscreen "build/release/bench/$program" --benchmark_repetitions=5 \
      --benchmark_enable_random_interleaving=true --benchmark_format=json "$@" >"$out/run$i.json" 2>/dev/null
  done
}

# zorv_figures_report: runs the Python report on standard input with the
# processes' files as its arguments; bench/figures.py gives it the medians.
zorv_figures_report() {
  PYTHONPATH="$ROOT/bench" python3 - "$out" "$runs"
}
