#!/usr/bin/env python3
"""Prints Google Benchmark results as ratios against the baseline of each group.

A benchmark "<group>/baseline<suffix>" is the baseline of every other benchmark
"<group>/<name><suffix>" with the same suffix (the arguments after the second
slash). Counters (bytes_per_second, custom ratios and exponents) are printed
as they are. A benchmark that failed is reported with its message, and no
ratio is taken to a failed baseline.
"""
import json
import sys


def split(name):
    parts = name.split("/")
    group = parts[0]
    label = parts[1] if len(parts) > 1 else ""
    suffix = "/".join(parts[2:])
    return group, label, suffix


def rows(data):
    """(name, result) of each benchmark. Repeated benchmarks
    (--benchmark_repetitions) are represented by their median: a ratio of
    single repetitions would set each against whichever baseline repetition
    came last."""
    benchmarks = data.get("benchmarks", [])
    medians = {b["run_name"]: b for b in benchmarks
               if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"}
    result = []
    for b in benchmarks:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        if name in medians:
            if b.get("repetition_index", 0) == 0:
                result.append((name + " (median)", medians[name]))
        else:
            result.append((b["name"], b))
    return result


def main(path):
    with open(path) as f:
        data = json.load(f)
    runs = rows(data)
    baselines = {}
    for name, b in runs:
        group, label, suffix = split(b.get("run_name", name))
        if label.startswith("baseline"):
            baselines[(group, suffix)] = b
    for name, b in runs:
        group, label, suffix = split(b.get("run_name", name))
        t = b["real_time"]
        unit = b.get("time_unit", "ns")
        line = f"{name:<60} {t:12.3f} {unit}"
        if b.get("error_occurred"):
            print(f"{line}   failed: {b.get('error_message', '')}")
            continue
        base = baselines.get((group, suffix))
        if base is not None and base is not b:
            if base.get("error_occurred") or base["real_time"] <= 0:
                line += "   (baseline failed)"
            else:
                line += f"   ratio {t / base['real_time']:.3f} x baseline"
        extra = {k: v for k, v in b.items() if k in ("bytes_per_second",) or k.startswith(("ratio", "speedup", "exponent"))}
        for k, v in extra.items():
            line += f"   {k}={v:.4g}"
        print(line)


if __name__ == "__main__":
    for p in sys.argv[1:]:
        main(p)
