#!/usr/bin/env python3
"""Checks the preprocessed size of every public header against its budget.

Each header-check unit (a translation unit holding nothing but one public
header's #include) is preprocessed with the flags of its own compile command,
and its line count (`-E -P`, no line markers) must not exceed the header's
budget in header_budgets.txt. A header whose weight creeps up by pulling in a
heavy dependency fails here, on the day the include is added.

    header_budget.py <build-dir> <budget-file> [--write] [--only <library>/<header>]

--write rewrites the budget file from the measured sizes (10 % headroom,
rounded up to 500 lines); use it when a header's growth is deliberate.
--add keeps every budget there is and adds those of new headers.
--only checks that one header alone (the test that the check can fail).
"""
import json
import math
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

MARK = "/Tests/HeaderCheck/"


def units(build):
    """(key, directory, argv) for every header-check unit; key is <library>/<header>."""
    found = []
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        source = entry["file"]
        if MARK not in source or not source.endswith(".h.cpp"):
            continue
        key = source.split(MARK, 1)[1][: -len(".cpp")]
        args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
        argv, skip = [], False
        for a in args:
            if skip:
                skip = False
            elif a in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
            elif a in ("-c", "-MD", "-MMD"):
                continue
            else:
                argv.append(a)
        found.append((key, entry["directory"], argv))
    return sorted(found)


def lines_of(unit):
    key, directory, argv = unit
    out = subprocess.run(argv + ["-E", "-P"], cwd=directory, capture_output=True, text=True)
    if out.returncode != 0:
        return key, None, out.stderr.strip().splitlines()[:3]
    return key, out.stdout.count("\n"), None


def read_budgets(path):
    budgets = {}
    if os.path.exists(path):
        for line in open(path):
            line = line.split("#", 1)[0].strip()
            if line:
                key, value = line.rsplit(None, 1)
                budgets[key] = int(value)
    return budgets


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    build, budget_file = sys.argv[1], sys.argv[2]
    write = "--write" in sys.argv[3:]
    add = "--add" in sys.argv[3:]
    todo = units(build)
    if "--only" in sys.argv[3:]:
        only = sys.argv[sys.argv.index("--only") + 1]
        todo = [u for u in todo if u[0] == only]
    if not todo:
        print("header_budget: no header-check units in %s/compile_commands.json" % build)
        return 1
    # The cores this process may run on (taskset, CI's share), not the machine's.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    with ThreadPoolExecutor(max_workers=max(1, min(8, cores))) as pool:
        measured = list(pool.map(lines_of, todo))

    errors = [(k, e) for k, n, e in measured if n is None]
    for key, err in errors:
        print("header_budget: %s does not preprocess: %s" % (key, " / ".join(err)))
    sizes = {k: n for k, n, _ in measured if n is not None}

    if write or add:
        kept = read_budgets(budget_file) if add else {}
        with open(budget_file, "w") as f:
            f.write("# Preprocessed lines (g++ -E -P) each public header may reach, alone in a\n"
                    "# translation unit. Checked by header_budget.py; regenerate with --write\n"
                    "# only when a header's growth is deliberate.\n")
            for key in sorted(sizes):
                budget = kept.get(key, int(math.ceil(sizes[key] * 1.1 / 500.0) * 500))
                f.write("%s %d\n" % (key, budget))
        print("header_budget: wrote %d budgets to %s" % (len(sizes), budget_file))
        return 1 if errors else 0

    budgets = read_budgets(budget_file)
    over = []
    for key in sorted(sizes):
        budget = budgets.get(key)
        if budget is None:
            over.append("%s: %d lines and no budget (add a line '%s <lines>' to %s)"
                        % (key, sizes[key], key, os.path.basename(budget_file)))
        elif sizes[key] > budget:
            over.append("%s: %d lines, budget %d" % (key, sizes[key], budget))
    for line in over:
        print("header_budget: " + line)
    heaviest = sorted(sizes.items(), key=lambda kv: -kv[1])[:5]
    print("header_budget: %d headers checked; heaviest: %s"
          % (len(sizes), ", ".join("%s %d" % kv for kv in heaviest)))
    return 1 if over or errors else 0


if __name__ == "__main__":
    sys.exit(main())
