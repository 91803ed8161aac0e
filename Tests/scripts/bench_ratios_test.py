#!/usr/bin/env python3
"""scripts/bench_ratios.py on Google Benchmark JSON made here: a single run
sets each benchmark against its group's baseline; repeated runs set the
medians against each other, one line a benchmark; ratio and exponent
counters are printed beside; a failed benchmark is reported, not divided by."""
import io
import json
import os
import sys
import tempfile
from contextlib import redirect_stdout

sys.path.insert(0, os.path.join(sys.argv[1], "scripts"))
import bench_ratios  # noqa: E402


def iteration(name, t, repetition=None, repetitions=1):
    row = {"name": name, "run_name": name, "run_type": "iteration", "real_time": t, "time_unit": "ms",
           "repetitions": repetitions}
    if repetition is not None:
        row["repetition_index"] = repetition
    return row


def aggregate(name, kind, t, repetitions):
    return {"name": f"{name}_{kind}", "run_name": name, "run_type": "aggregate", "aggregate_name": kind,
            "real_time": t, "time_unit": "ms", "repetitions": repetitions}


def printed(benchmarks):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"benchmarks": benchmarks}, f)
    out = io.StringIO()
    try:
        with redirect_stdout(out):
            bench_ratios.main(f.name)
    finally:
        os.unlink(f.name)
    return out.getvalue().splitlines()


failures = []


def expect(condition, what, lines):
    if not condition:
        failures.append(what + "\n  " + "\n  ".join(lines))


# One run each: the ratio to the group's baseline with the same arguments.
lines = printed([iteration("G/baseline/8", 10.0), iteration("G/x/8", 25.0), iteration("G/x/16", 5.0),
                 iteration("G/baseline/16", 4.0)])
x8 = [l for l in lines if l.startswith("G/x/8 ")]
x16 = [l for l in lines if l.startswith("G/x/16 ")]
expect(len(x8) == 1 and "ratio 2.500 x baseline" in x8[0], "single run, G/x/8 against 10 ms", lines)
expect(len(x16) == 1 and "ratio 1.250 x baseline" in x16[0], "single run, G/x/16 against 4 ms", lines)

# Three repetitions whose last baseline repetition is an outlier: the medians
# (11 ms and 22 ms) give 2, where single repetitions against the last
# baseline repetition gave 0.22.
rows = [iteration("G/baseline", t, i, 3) for i, t in enumerate((10.0, 11.0, 100.0))]
rows += [iteration("G/x", 22.0, i, 3) for i in range(3)]
rows += [aggregate("G/baseline", "mean", 40.3, 3), aggregate("G/baseline", "median", 11.0, 3),
         aggregate("G/x", "mean", 22.0, 3), aggregate("G/x", "median", 22.0, 3)]
lines = printed(rows)
x = [l for l in lines if l.startswith("G/x")]
expect(len(x) == 1, "repeated run: one line for G/x", lines)
expect(len(x) == 1 and "(median)" in x[0] and "ratio 2.000 x baseline" in x[0],
       "repeated run: medians set against each other", lines)
expect(len([l for l in lines if l.startswith("G/baseline")]) == 1, "repeated run: one line for the baseline", lines)

# Counters named as ratios and exponents are printed beside the ratio; others are not.
row = iteration("G/x", 30.0)
row.update({"exponent_time": 1.125, "ratio_growth": 0.25, "properties": 10000})
lines = printed([iteration("G/baseline", 10.0), row])
x = [l for l in lines if l.startswith("G/x")]
expect(len(x) == 1 and "ratio 3.000 x baseline" in x[0] and "exponent_time=1.125" in x[0] and
       "ratio_growth=0.25" in x[0] and "properties" not in x[0], "counters: exponents and ratios printed", lines)

# A benchmark that failed (the library reports a time of 0): its line says so,
# and the others of its group are printed without a ratio to it.
failed = iteration("F/baseline", 0.0)
failed.update({"error_occurred": True, "error_message": "the listing child failed"})
try:
    lines = printed([failed, iteration("F/x", 5.0)])
except ZeroDivisionError:
    lines = ["ZeroDivisionError"]
f = [l for l in lines if l.startswith("F/baseline ")]
expect(len(f) == 1 and "failed: the listing child failed" in f[0], "failed baseline: reported", lines)
x = [l for l in lines if l.startswith("F/x ")]
expect(len(x) == 1 and "ratio" not in x[0] and "baseline failed" in x[0], "failed baseline: no ratio", lines)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("bench_ratios: all cases as expected")
