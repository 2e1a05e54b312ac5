"""Shared by the reports of the figure scripts (bench/figures.sh): each
process's median real time of every row."""
import json
import statistics
import sys

med = statistics.median


def process_medians():
    """Per process, in the order they ran, {row name: median real time}."""
    out, count = sys.argv[1], int(sys.argv[2])
    runs = []
    for i in range(1, count + 1):
        rows = {}
        for b in json.load(open(f"{out}/run{i}.json"))["benchmarks"]:
            if b.get("run_type") == "iteration":
                rows.setdefault(b["run_name"], []).append(b["real_time"])
        runs.append({name: med(times) for name, times in rows.items()})
    return runs
