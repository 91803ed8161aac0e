#!/usr/bin/env bash
# Prints the preprocessed size of the ten public headers that the most
# translation units include (directly or through other headers), so that a
# header that starts pulling in heavy dependencies is seen.
#
#   scripts/header_weight.sh [build-dir] [count]
#
# The build directory must have been built with Ninja (the includer counts come
# from Ninja's dependency log) and configured by CMake (compile_commands.json).
# A header's size is the line count of `-E -P` output (no line markers) for a
# unit that holds nothing but `#include <header>`, compiled with the flags of
# one of its includers.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
COUNT=${2:-10}
if [ ! -f "$BUILD_DIR/compile_commands.json" ] || [ ! -f "$BUILD_DIR/.ninja_deps" ]; then
  echo "header_weight: build $BUILD_DIR first (cmake -G Ninja, then cmake --build)" >&2
  exit 1
fi
DEPS=$(mktemp)
trap 'rm -f "$DEPS"' EXIT
ninja -C "$BUILD_DIR" -t deps > "$DEPS"
python3 - "$BUILD_DIR" "$COUNT" "$DEPS" <<'EOF'
import json, os, shlex, subprocess, sys

build, count, deps = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
include_root = os.path.join(build, "include")

# Public headers: every link below build/include/<library>/, by the file it
# points to, with the path it is included by.
public = {}
for lib in sorted(os.listdir(include_root)):
    top = os.path.join(include_root, lib)
    for d, _, files in os.walk(top):
        for f in files:
            link = os.path.join(d, f)
            public[os.path.realpath(link)] = (lib, os.path.relpath(link, top))

# Compile commands by object file.
commands = {}
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    args = shlex.split(entry["command"])
    if "-o" in args:
        commands[os.path.normpath(args[args.index("-o") + 1])] = (entry["directory"], args, entry["file"])

# Which objects include which public header, from Ninja's dependency log.
includers = {}
current = None
for line in open(deps):
    if not line.startswith(" "):
        target = line.split(":")[0]
        # The header check compiles each header alone; it is no includer.
        current = None if "/HeaderCheck/" in target or not target.endswith(".o") else target
        continue
    if current is None or not line.strip():
        continue
    path = os.path.realpath(os.path.join(build, line.strip()))
    if path in public:
        includers.setdefault(path, set()).add(current)

def preprocessed_lines(header, includer):
    directory, args, source = commands[includer]
    if "ccache" in os.path.basename(args[0]):
        args = args[1:]
    cmd, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-c", "-MD", "-MMD") or a == source:
            continue
        else:
            cmd.append(a)
    text = "#include <%s>\n" % public[header][1]
    out = subprocess.run(cmd + ["-E", "-P", "-x", "c++", "-"], input=text, cwd=directory,
                         capture_output=True, text=True, check=True).stdout
    return out.count("\n")

ranked = sorted(includers.items(), key=lambda kv: (-len(kv[1]), public[kv[0]][1]))[:count]
print("%10s %9s  %-14s %s" % ("lines", "includers", "library", "header"))
for header, objs in ranked:
    includer = sorted(o for o in objs if o in commands)[0]
    lib, rel = public[header]
    print("%10d %9d  %-14s %s" % (preprocessed_lines(header, includer), len(objs), lib, rel))
EOF
