#!/usr/bin/env bash
# Sets up, builds and runs every test once: builds the tree with g++ (in
# build/) and the test executables with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan/), runs under the sanitizers every
# test they can run and in the g++ build the others, then runs the suites that
# run work on several threads built with clang under ThreadSanitizer (in
# build-tsan/). Fails when any run fails.
# Usage: scripts/test.sh [ctest arguments...]   (given to every run)
# SANITIZE=0 leaves both sanitizer builds out (every test then runs in the g++
# build); JOBS sets the parallelism (all cores by default).
# At its end it prints the cores, the compiler cache's hit rate over this run
# and the time of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

declare -a stage_names=() stage_seconds=() failed_tests=()
stage_start=$SECONDS
# end_stage <name>: records the time since the previous stage ended.
end_stage() {
  stage_names+=("$1")
  stage_seconds+=($((SECONDS - stage_start)))
  stage_start=$SECONDS
}

bash scripts/setup.sh
end_stage "set-up"

BUILD_DIR=${BUILD_DIR:-build}
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
# The GL suites that the ThreadSanitizer stage runs besides label control
# (the scene view's suite in two parts, Tests/CMakeLists.txt says why).
TSAN_GL_SUITES='^ViewerLibraryGl\.(PreparationThread|PreparationThreadTest|SceneRenderingBaseViewTest|FrameBufferAtScaleFactor1)$'
JOBS=${JOBS:-$(nproc)}
SANITIZE=${SANITIZE:-1}
# Both compilers' objects and every clone's stay in the cache together.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}

ccache_counts() {   # prints "<hits> <misses>" of the compiler cache so far
  if ! command -v ccache >/dev/null; then echo "0 0"; return; fi
  ccache --print-stats 2>/dev/null | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h += $2 }
    $1 == "cache_miss" { m += $2 }
    END { print h + 0, m + 0 }'
}
read -r hits_before misses_before < <(ccache_counts)

summary() {
  local status=$?
  read -r hits_after misses_after < <(ccache_counts)
  local hits=$((hits_after - hits_before)) misses=$((misses_after - misses_before))
  local total=$((hits + misses)) rate="n/a"
  ((total > 0)) && rate="$((100 * hits / total)) % ($hits of $total)"
  echo "test.sh: cores $(nproc), jobs $JOBS, compiler cache hits $rate"
  local i
  for i in "${!stage_names[@]}"; do
    printf 'test.sh: %-16s %5d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
  done
  # Last, so that a log cut to its end still names what failed.
  for i in "${!failed_tests[@]}"; do
    echo "test.sh: failed test ${failed_tests[$i]}"
  done
  return $status
}
trap summary EXIT

# Tests that need a window or a GL context run under a virtual X server.
# -noreset: by default the server resets whenever its last client leaves, and
# a parallel test connecting during that reset fails to find a display.
XVFB_ARGS="-screen 0 1280x1024x24 -noreset"
run_tests() {
  local dir=$1
  shift
  (cd "$dir" && xvfb-run -a -s "$XVFB_ARGS" ctest --output-on-failure -j "$JOBS" "$@")
}
# The same without the output of failed tests (a first try whose failures
# are run again).
try_tests() {
  local dir=$1
  shift
  (cd "$dir" && xvfb-run -a -s "$XVFB_ARGS" ctest -j "$JOBS" "$@")
}

# Runs again, in the given build folder, the tests that its last run failed,
# found by name (CTest's own --rerun-failed goes by number).
rerun_failed() {
  local dir=$1
  shift
  local list numbers
  list=$(cd "$dir" && pwd)/Testing/Temporary/LastTestsFailed.log
  [ -s "$list" ] || return 1
  numbers=$(cd "$dir" && ctest -N | awk -v list="$list" '
    BEGIN { while ((getline line < list) > 0) { sub(/^[0-9]+:/, "", line); failed[line] = 1 } }
    match($0, /^ *Test +#[0-9]+: /) {
      name = substr($0, RLENGTH + 1)
      number = $0; sub(/^ *Test +#/, "", number); sub(/:.*/, "", number)
      if (name in failed) printf ",%s", number
    }')
  [ -n "$numbers" ] || return 1
  run_tests "$dir" -I "0,0,0$numbers" "$@"
}

# LLVM's OpenMP run time (what the clang builds link) registers every process
# that uses it, and every process forked from one that did, as a file
# /dev/shm/__KMP_REGISTERED_LIB_<pid>_<uid>, which only its own end-of-process
# code removes (libomp 14 has no setting that leaves the file out). The
# material file checker's helper removes those of its readers; the test
# programs' forked children that end by _exit, and a process that a
# sanitizer's report, a signal or a timeout ends, leave theirs. After each
# sanitizer run the script removes the registrations made since the run
# began by processes that have ended (a live process keeps its own).
# forget_openmp_registrations <marker file>
forget_openmp_registrations() {
  local marker=$1 file pid
  for file in /dev/shm/__KMP_REGISTERED_LIB_*_"$(id -u)"; do
    [ -f "$file" ] && [ "$file" -nt "$marker" ] || continue
    pid=${file#/dev/shm/__KMP_REGISTERED_LIB_}
    pid=${pid%_*}
    [ -d "/proc/$pid" ] || rm -f "$file"
  done
}

failed=()
# note_failures <build folder> <run>: records the tests that the folder's last
# CTest run failed.
note_failures() {
  local list=$1/Testing/Temporary/LastTestsFailed.log line
  [ -f "$list" ] || return 0
  while IFS= read -r line; do
    failed_tests+=("($2) ${line#*:}")
  done <"$list"
}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# With the sanitizer builds the g++ build compiles the product and the
# programs of the tests that run in it only (target lx_unsanitized_tests);
# without them, everything. (The benchmarks are scripts/bench.sh's.)
if [ "$SANITIZE" != 0 ]; then
  cmake --build "$BUILD_DIR" -j "$JOBS" --target lx_unsanitized_tests
else
  cmake --build "$BUILD_DIR" -j "$JOBS" --target all
fi
end_stage "g++ build"

if [ "$SANITIZE" != 0 ]; then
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
  # The programs the build runs (the test listings, the data it writes) unwind
  # the fast way with the suppressions for cut stacks, as the fast test runs
  # below do: full unwinding made the sample materials take four times as long.
  fast_supp=$(cd "$ASAN_BUILD_DIR" && pwd)/lsan_fast.supp
  cat Tests/sanitizer/lsan.supp Tests/sanitizer/lsan_fast.supp >"$fast_supp"
  fast_lsan=suppressions=$fast_supp:print_suppressions=0
  ASAN_OPTIONS=${ASAN_OPTIONS/fast_unwind_on_malloc=0:/} LSAN_OPTIONS=$fast_lsan \
    cmake --build "$ASAN_BUILD_DIR" -j "$JOBS" --target lx_tests
  end_stage "sanitizer build"
fi

# test_names <build folder> [ctest arguments...]: the names of the tests the
# folder's CTest would run, one a line.
test_names() {
  local dir=$1
  shift
  (cd "$dir" && ctest -N "$@") | sed -n 's/^ *Test *#[0-9]*: //p'
}
# test_numbers <build folder> [ctest arguments...]: their numbers, one a line.
test_numbers() {
  local dir=$1
  shift
  (cd "$dir" && ctest -N "$@") | sed -n 's/^ *Test *#\([0-9]*\): .*/\1/p'
}
# Every test runs once: under the sanitizers wherever it can, in the g++ build
# only when the sanitizer run leaves it out (the tests that exist in the g++
# build only, and those of Tests/sanitizer/asan_skip.txt). The sanitizer run
# checks all that the g++ run would, and memory and undefined behaviour too.
skip=$(grep -v '^[[:space:]]*\(#\|$\)' Tests/sanitizer/asan_skip.txt | sed 's/[.]/\\./g' | paste -sd '|')
# An entry of the skip list that names no test (a test renamed or removed)
# would leave its test to the sanitizer run unnoticed.
stale=$(test_names "$BUILD_DIR" | awk -v list=Tests/sanitizer/asan_skip.txt '
  BEGIN { while ((getline line < list) > 0) if (line !~ /^[[:space:]]*(#|$)/) wanted[line] = 1 }
  { found[$0] = 1 }
  END { for (w in wanted) if (!(w in found)) print w }')
if [ -n "$stale" ]; then
  echo "test.sh: Tests/sanitizer/asan_skip.txt names tests that the g++ build does not have: $stale" >&2
  exit 1
fi
gxx_only=()
if [ "$SANITIZE" != 0 ]; then
  covered=$(cd "$ASAN_BUILD_DIR" && pwd)/sanitized_tests.txt
  test_names "$ASAN_BUILD_DIR" -E "^($skip)\$" >"$covered"
  numbers=$(cd "$BUILD_DIR" && ctest -N | awk -v covered="$covered" '
    BEGIN { while ((getline line < covered) > 0) sanitized[line] = 1 }
    match($0, /^ *Test +#[0-9]+: /) {
      name = substr($0, RLENGTH + 1)
      number = $0; sub(/^ *Test +#/, "", number); sub(/:.*/, "", number)
      # The programs the g++ build left unbuilt: their tests run under the
      # sanitizers (where an unbuilt program fails its run).
      if (name ~ /[.]NOT_BUILT$/) next
      if (!(name in sanitized)) printf ",%s", number
    }')
  gxx_only=(-I "0,0,0$numbers")
fi
rm -f "$BUILD_DIR"/Testing/Temporary/LastTestsFailed*.log
if [ "${gxx_only[*]}" != "-I 0,0,0" ]; then
  run_tests "$BUILD_DIR" "${gxx_only[@]}" "$@" || { failed+=("tests"); note_failures "$BUILD_DIR" "g++"; }
fi
end_stage "g++ tests"

if [ "$SANITIZE" != 0 ]; then
  # The listed tests run in the g++ run only (the list says why of each).
  # Full unwinding on every allocation doubles the run, and only the leak
  # suppressions need it. So the tests run with fast unwinding, where a leak of
  # a system library that is suppressed by a function deep in its stack is
  # reported all the same (the stack ends where the library's frame pointers
  # stop); the suites known to meet such leaks get full unwinding from the
  # start (Tests/sanitizer/asan_full_unwind.txt), and the tests that fail get
  # one run with full unwinding. A real finding fails both. The fast runs add
  # to the suppressions those that only stacks cut short need
  # (Tests/sanitizer/lsan_fast.supp says why).
  # (CTest keeps in its list of failed tests those of earlier runs that this
  # one did not run: the list starts empty.)
  rm -f "$ASAN_BUILD_DIR"/Testing/Temporary/LastTestsFailed*.log
  openmp_marker=$ASAN_BUILD_DIR/Testing/openmp_registrations_since
  mkdir -p "$ASAN_BUILD_DIR/Testing" && touch "$openmp_marker"
  ASAN_OPTIONS=${ASAN_OPTIONS/fast_unwind_on_malloc=0:/} LSAN_OPTIONS=$fast_lsan try_tests "$ASAN_BUILD_DIR" -LE '^gl$' -E "^($skip)\$" "$@" ||
    rerun_failed "$ASAN_BUILD_DIR" "$@" || { failed+=("sanitizer tests"); note_failures "$ASAN_BUILD_DIR" "sanitizer"; }
  # GL tests unwind the fast way: Mesa's llvmpipe registers its JIT code's
  # unwind tables while holding the unwinder's lock, and a full unwind of that
  # allocation would wait for the same lock for ever. LeakSanitizer's tracer
  # now and then crashes while llvmpipe's threads exit ("Tracer caught signal
  # 11" after a passing test, more often on a busy machine), so a failed GL
  # test gets two more runs; a real finding fails all three.
  ASAN_OPTIONS=${ASAN_OPTIONS/fast_unwind_on_malloc=0:/} LSAN_OPTIONS=$fast_lsan run_tests "$ASAN_BUILD_DIR" -L '^gl$' -E "^($skip)\$" \
    --repeat until-pass:3 "$@" ||
    { failed+=("sanitizer GL tests"); note_failures "$ASAN_BUILD_DIR" "sanitizer GL"; }
  forget_openmp_registrations "$openmp_marker"
  end_stage "sanitizer tests"

  # ThreadSanitizer maps its shadow memory at fixed addresses, which clang 14's
  # run time cannot find on kernels with 32 bits of mmap randomisation: the
  # build (test discovery runs the programs) and the tests run without it.
  norandom=()
  setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
  cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DLX_TSAN=ON -DLX_BUILD_BENCHMARKS=OFF >/dev/null
  rm -f "$TSAN_BUILD_DIR"/Testing/Temporary/LastTestsFailed*.log
  export TSAN_OPTIONS=suppressions=$ROOT/Tests/sanitizer/tsan.supp:halt_on_error=1:second_deadlock_stack=1
  "${norandom[@]}" cmake --build "$TSAN_BUILD_DIR" -j "$JOBS" --target lx_thread_tests
  end_stage "tsan build"
  # The control suites and the 3-D view's suites that run the preparation
  # thread, the context hand-over and the scene lock (on llvmpipe, whose own
  # threads are not instrumented), in one run so that both cores stay busy.
  tsan_numbers=$( { test_numbers "$TSAN_BUILD_DIR" -L '^control$'; test_numbers "$TSAN_BUILD_DIR" -R "$TSAN_GL_SUITES"; } |
    sort -un | sed 's/^/,/' | tr -d '\n')
  touch "$openmp_marker"
  (cd "$TSAN_BUILD_DIR" && "${norandom[@]}" xvfb-run -a -s "$XVFB_ARGS" \
    ctest --output-on-failure -j "$JOBS" -I "0,0,0$tsan_numbers" "$@") ||
    { failed+=("thread sanitizer tests"); note_failures "$TSAN_BUILD_DIR" "tsan"; }
  forget_openmp_registrations "$openmp_marker"
  end_stage "tsan tests"
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
