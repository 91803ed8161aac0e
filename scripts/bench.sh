#!/usr/bin/env bash
# Builds and runs the benchmarks and prints each figure beside its baseline.
# Benchmarks named "<group>/baseline..." are the baselines of "<group>/<anything else>".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLX_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
shopt -s nullglob
for b in "$BUILD_DIR"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_format=json --benchmark_out="$b.json" --benchmark_out_format=json "$@" >/dev/null
  python3 scripts/bench_ratios.py "$b.json"
done
echo "== preprocessed size of the most-included public headers"
bash scripts/header_weight.sh "$BUILD_DIR"
