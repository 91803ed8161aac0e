#!/usr/bin/env bash
# Builds and runs the benchmarks and prints each figure beside its baseline.
# Benchmarks named "<group>/baseline..." are the baselines of "<group>/<anything else>".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLX_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
# The programs run on a virtual display of their own (the program's start-up
# benchmark opens the viewer's window) unless a display is given.
RUNNER=()
if [ -z "${DISPLAY:-}" ]; then
  RUNNER=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
fi
shopt -s nullglob
for b in "$BUILD_DIR"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "${RUNNER[@]}" "$b" --benchmark_format=json --benchmark_out="$b.json" --benchmark_out_format=json "$@" >/dev/null
  python3 scripts/bench_ratios.py "$b.json"
done
echo "== preprocessed size of the most-included public headers"
bash scripts/header_weight.sh "$BUILD_DIR"
