#!/usr/bin/env bash
# Sets up, builds and runs every test twice: as built with g++ (in build/),
# then built with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-asan/, the test executables only). Fails when either run fails.
# Usage: scripts/test.sh [ctest arguments...]   (given to both runs)
# SANITIZE=0 leaves the sanitizer run out.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
JOBS=${JOBS:-$(nproc)}
SANITIZE=${SANITIZE:-1}

# Tests that need a window or a GL context run under a virtual X server.
run_tests() {
  local dir=$1
  shift
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$JOBS" "$@")
}

failed=()

start=$SECONDS
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
run_tests "$BUILD_DIR" "$@" || failed+=("tests")
echo "test.sh: build and tests took $((SECONDS - start)) s"

if [ "$SANITIZE" != 0 ]; then
  start=$SECONDS
  cmake -S . -B "$ASAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DLX_SANITIZE=ON -DLX_BUILD_BENCHMARKS=OFF >/dev/null
  # Set before the build: test discovery runs the test programs.
  # Leak stacks are recorded in full (the system libraries have no frame
  # pointers), so that the suppressions, which name functions deep in them,
  # match. Static constructors must not read other translation units' statics.
  export ASAN_OPTIONS=fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
  export LSAN_OPTIONS=suppressions=$ROOT/Tests/sanitizer/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1
  cmake --build "$ASAN_BUILD_DIR" -j "$JOBS" --target lx_tests
  run_tests "$ASAN_BUILD_DIR" "$@" || failed+=("sanitizer tests")
  echo "test.sh: sanitizer build and tests took $((SECONDS - start)) s"
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
