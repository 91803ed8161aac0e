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

Preprocessing every header costs minutes of CPU, so each count is kept in a
result cache beside the user's compiler cache (LX_HEADER_BUDGET_CACHE names
its folder, "0" turns it off; by default ${XDG_CACHE_HOME:-~/.cache}/
lx-header-budgets). A count is taken from it only when everything it was
measured from is unchanged: see header_cache.py.
"""
import json
import math
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import header_cache  # noqa: E402

MARK = "/Tests/HeaderCheck/"


def units(build):
    """(key, directory, argv, source) for every header-check unit; key is <library>/<header>."""
    found = []
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        source = entry["file"]
        if MARK not in source or not source.endswith(".h.cpp"):
            continue
        key = source.split(MARK, 1)[1][: -len(".cpp")]
        if "command" not in entry:
            args = list(entry["arguments"])
        elif entry["command"].isascii() and not any(c in entry["command"] for c in "'\"\\\v\f"):
            args = entry["command"].split()  # what shlex makes of it, without its cost
        else:
            args = shlex.split(entry["command"])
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
        found.append((key, entry["directory"], argv, source))
    return sorted(found)


def preprocess(unit, depfile=None):
    """(lines, errors) of the unit's `-E -P` output; with depfile, the files it read go there."""
    _, directory, argv, _ = unit
    extra = ["-MD", "-MF", depfile, "-MT", "lx-unit"] if depfile else []
    out = subprocess.run(argv + ["-E", "-P"] + extra, cwd=directory, capture_output=True, text=True)
    if out.returncode != 0:
        return None, out.stderr.strip().splitlines()[:3]
    return out.stdout.count("\n"), None


def read_budgets(path):
    budgets = {}
    if os.path.exists(path):
        for line in open(path):
            line = line.split("#", 1)[0].strip()
            if line:
                key, value = line.rsplit(None, 1)
                budgets[key] = int(value)
    return budgets


def source_root(build):
    """The source tree the build was configured from, if its CMake cache says."""
    try:
        for line in open(os.path.join(build, "CMakeCache.txt"), errors="replace"):
            if line.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="):
                return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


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
    folder = header_cache.folder()
    with tempfile.TemporaryDirectory(prefix="lx-header-budget-") as scratch:
        cache = header_cache.Cache(folder, [build, source_root(build)], scratch) if folder else None

        def lines_of(unit):
            if cache is None:
                n, err = preprocess(unit)
            else:
                n, err = cache.lines(unit, preprocess)
            return unit[0], n, err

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
    if cache is not None:
        print("header_budget: %d counts from the result cache, %d preprocessed, %d stored (%s)"
              % (cache.hits, cache.misses, cache.stored, folder))
    return 1 if over or errors else 0


if __name__ == "__main__":
    sys.exit(main())
