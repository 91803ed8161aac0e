#!/usr/bin/env python3
"""Prints Google Benchmark results as ratios against the baseline of each group.

A benchmark "<group>/baseline<suffix>" is the baseline of every other benchmark
"<group>/<name><suffix>" with the same suffix (the arguments after the second
slash). Counters (bytes_per_second, custom ratios) are printed as they are.
"""
import json
import sys


def split(name):
    parts = name.split("/")
    group = parts[0]
    label = parts[1] if len(parts) > 1 else ""
    suffix = "/".join(parts[2:])
    return group, label, suffix


def main(path):
    with open(path) as f:
        data = json.load(f)
    runs = [b for b in data.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"]
    baselines = {}
    for b in runs:
        group, label, suffix = split(b["name"])
        if label.startswith("baseline"):
            baselines[(group, suffix)] = b
    for b in runs:
        group, label, suffix = split(b["name"])
        t = b["real_time"]
        unit = b.get("time_unit", "ns")
        line = f"{b['name']:<60} {t:12.3f} {unit}"
        base = baselines.get((group, suffix))
        if base is not None and base is not b:
            line += f"   ratio {t / base['real_time']:.3f} x baseline"
        extra = {k: v for k, v in b.items() if k in ("bytes_per_second",) or k.startswith("ratio") or k.startswith("speedup")}
        for k, v in extra.items():
            line += f"   {k}={v:.4g}"
        print(line)


if __name__ == "__main__":
    for p in sys.argv[1:]:
        main(p)
