#!/usr/bin/env bash
# Builds and runs the benchmarks and prints each figure beside its baseline.
# Benchmarks named "<group>/baseline..." are the baselines of "<group>/<anything else>".
#
# Each group runs in a process of its own: what an earlier group left behind
# (malloc's arenas and thresholds, warm caches, threads) would otherwise
# decide a later group's figures, and the same case measured in two groups
# of one program gave figures six times apart. The arguments go to every
# program (a --benchmark_filter of them selects the cases).
#
# BENCH_PROGRAMS names the benchmark targets to build and run (all of them
# by default); BENCH_JOBS the build's jobs (one per core by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
JOBS=${BENCH_JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLX_BUILD_TESTS=OFF >/dev/null
PROGRAMS=()
if [ -n "${BENCH_PROGRAMS:-}" ]; then
  read -r -a PROGRAMS <<<"$BENCH_PROGRAMS"
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "${PROGRAMS[@]}"
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi
# The programs run on a virtual display of their own (the program's start-up
# benchmark opens the viewer's window) unless a display is given.
RUNNER=()
if [ -z "${DISPLAY:-}" ]; then
  RUNNER=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
fi
shopt -s nullglob
for b in "$BUILD_DIR"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  case "$b" in *.json) continue ;; esac
  if [ ${#PROGRAMS[@]} -gt 0 ] && ! printf '%s\n' "${PROGRAMS[@]}" | grep -qxF "$(basename "$b")"; then
    continue
  fi
  echo "== $(basename "$b")"
  rm -f "$b".*.json
  # The cases the arguments select, by group in order of first appearance;
  # each group's cases are then selected by their exact names (escaped for
  # the filter's regular expression), so that a filter given still holds.
  names=$("${RUNNER[@]}" "$b" --benchmark_list_tests=true "$@")
  index=0
  while IFS= read -r group; do
    [ -n "$group" ] || continue
    filter=$(printf '%s\n' "$names" | awk -F/ -v g="$group" '$1 == g' |
      sed 's/[][\.^$*+?(){}|]/\\&/g' | paste -sd'|')
    index=$((index + 1))
    out="$b.$(printf '%02d' "$index").json"
    "${RUNNER[@]}" "$b" --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json "$@" \
      --benchmark_filter="^($filter)\$" >/dev/null
    python3 scripts/bench_ratios.py "$out"
  done < <(printf '%s\n' "$names" | sed 's#/.*##' | awk 'NF && !seen[$0]++')
done
echo "== preprocessed size of the most-included public headers"
bash scripts/header_weight.sh "$BUILD_DIR"
