#!/usr/bin/env python3
"""Prints, one a line, the given units whose includes reach a header.

    lx_units_reaching.py <header> <source root> <unit>...

<header> is a path's ending ("LUMERIX/utils/Texture.h"). An include is
followed to every file of the source tree whose path ends with the included
name (and, for "..." includes, to the file beside the includer), so the
answer errs towards reaching: it never misses a unit that does. Build
folders below the source root are skipped. Used by lx_unity_batches to put
the units that an edit of a widely included header recompiles into as few
batches as possible.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_ENDINGS = (".h", ".hpp", ".hxx", ".inl", ".ipp", ".cpp", ".cc", ".cxx")


def index_tree(root):
    """Maps each file name to the paths of the source tree that bear it."""
    by_name = {}
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if not s.startswith(".")
                         and not os.path.exists(os.path.join(folder, s, "CMakeCache.txt"))]
        for name in files:
            if name.endswith(SOURCE_ENDINGS):
                by_name.setdefault(name, []).append(os.path.join(folder, name))
    return by_name


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    header, root, units = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3:]
    by_name = index_tree(root)
    target = "/" + header.lstrip("/")

    def includes(path):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return []
        found = []
        for kind, name in INCLUDE.findall(text):
            if kind == '"':
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if os.path.isfile(beside):
                    found.append(beside)
                    continue
            ending = "/" + name.lstrip("./")
            found.extend(p for p in by_name.get(os.path.basename(name), []) if p.endswith(ending))
        return found

    # The include graph below the units, then back from the header's files
    # along its edges.
    included_by = {}
    seen = set()
    todo = [os.path.realpath(u) for u in units]
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        for included in includes(path):
            included_by.setdefault(included, set()).add(path)
            todo.append(included)
    reached = {p for p in seen if p.endswith(target)}
    todo = list(reached)
    while todo:
        for includer in included_by.get(todo.pop(), ()):
            if includer not in reached:
                reached.add(includer)
                todo.append(includer)

    for unit in units:
        if os.path.realpath(unit) in reached:
            print(unit)
    return 0


if __name__ == "__main__":
    sys.exit(main())
