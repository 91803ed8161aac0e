#!/usr/bin/env bash
# Sets up, builds and starts the viewer on the sample materials. Without a
# display it runs the viewer on a virtual one and leaves a screenshot of the
# main window (scripts/run_viewer.sh). Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The program with the data of its folder (the suites and benchmarks are not
# needed to run it).
cmake --build "$BUILD_DIR" -j "$(nproc)" --target Vistrel
exec bash scripts/run_viewer.sh "$BUILD_DIR" "$@"
