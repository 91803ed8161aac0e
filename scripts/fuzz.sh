#!/usr/bin/env bash
# Builds the fuzzing harnesses (clang, AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) in their own build folder and runs each harness for a while.
#
# Usage: scripts/fuzz.sh [seconds per harness, default 60] [harness ...]
#
# Harnesses run side by side, at most half the cores at once (FUZZ_JOBS to
# change). Everything the runs make stays outside the tree, in FUZZ_WORK
# (default /tmp/lx-fuzz-$USER): the growing corpus of each harness (kept from
# run to run), crash, hang and out-of-memory inputs under artifacts/<harness>/,
# and the log of each run under logs/. An input that crashed and is mended
# belongs in Tests/fuzz/regressions/<harness>/, where the ordinary test replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
[[ $# -gt 0 ]] && shift
requested=("$@")

BUILD_DIR=${BUILD_DIR:-build-fuzz}
BUILD_JOBS=${JOBS:-3}
cores=$(nproc)
FUZZ_JOBS=${FUZZ_JOBS:-$(( cores / 2 > 0 ? cores / 2 : 1 ))}
(( FUZZ_JOBS > cores / 2 && cores > 1 )) && FUZZ_JOBS=$(( cores / 2 ))
RSS_MB=${FUZZ_RSS_MB:-2048}
TIMEOUT=${FUZZ_TIMEOUT:-15}
work=${FUZZ_WORK:-/tmp/lx-fuzz-$(id -un)}

# The build runs programs of its own (they are instrumented too); their leaks
# at exit are no finding of the fuzzers.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLX_BUILD_FUZZERS=ON -DLX_BUILD_TESTS=OFF -DLX_BUILD_BENCHMARKS=OFF >/dev/null
ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD_DIR" -j "$BUILD_JOBS" --target lx_fuzzers
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)

# Every harness the build made, unless some were named: a new harness is
# fuzzed without an edit here.
if [[ ${#requested[@]} -gt 0 ]]; then
  harnesses=("${requested[@]}")
else
  harnesses=()
  for f in "$BUILD_DIR"/fuzz/fuzz_*; do
    [[ -x $f ]] && harnesses+=("${f##*/fuzz_}")
  done
fi
[[ ${#harnesses[@]} -gt 0 ]] || { echo "fuzz.sh: no harness in $BUILD_DIR/fuzz" >&2; exit 1; }

mkdir -p "$work"/{corpus,artifacts,logs}
rm -rf "$work/seeds"
ASAN_OPTIONS=detect_leaks=0 "$BUILD_DIR/Tests/fuzz/lx_fuzz_seeds" "$work/seeds"

# Seeds from Debian packages of generic data (never kept in the tree): the
# smaller studio-light EXRs of blender-data and a few small pictures.
copy_small() {   # <target folder> <max bytes> <max files> <file>...
  local target=$1 max=$2 count=$3; shift 3
  local n=0 f
  for f in "$@"; do
    [[ -f $f ]] || continue
    (( $(stat -c %s "$f") <= max )) || continue
    cp "$f" "$target/deb-$(basename "$(dirname "$f")")-$(basename "$f")"
    (( ++n >= count )) && break
  done
  return 0
}
shopt -s nullglob
copy_small "$work/seeds/exr" 65536 6 /usr/share/blender/datafiles/studiolights/*/*.exr
copy_small "$work/seeds/image" 32768 8 /usr/share/doc/libsixel-examples/examples/images/*.{tiff,jpg,png,gif,bmp} \
  /usr/share/matplotlib/mpl-data/images/*.png /usr/share/doc/fp-compiler/*/palmos/*.bmp
copy_small "$work/seeds/displayprofile" 65536 32 /usr/share/color/icc/colord/*.icc
shopt -u nullglob

# Leaks inside HDF5 and Xerces-C are told apart from ours by the frames of
# their allocation, which the fast unwinder cannot walk through those
# libraries (built without frame pointers), so their suppressions never match
# a fast stack. The XML harnesses afford the slow unwinder; the harnesses that
# read HDF5 files do not (HDF5 allocates at every step), so they fuzz without
# leak checks and their corpora are checked for leaks afterwards (leak_pass).
reads_hdf5() {
  case $1 in
    wvf|wvfitems|cpudecoder|sampler|carpaint2|wvfmaterial|primedload|scenefile|materialhandler) return 0 ;;
    *) return 1 ;;
  esac
}
asan_options() {
  local options=detect_leaks=1:allocator_may_return_null=0
  case $1 in
    xmlparser|xmldoc|xmlheader|definitions) options+=:fast_unwind_on_malloc=0:malloc_context_size=12 ;;
  esac
  reads_hdf5 "$1" && options=detect_leaks=0:allocator_may_return_null=0
  # The primed process keeps what freed blocks held, as glibc's malloc in the
  # viewer does (the sanitizer would fill new blocks); its checker's readers
  # get the gate's fill all the same.
  [[ $1 == primedload ]] && options+=:max_malloc_fill_size=0
  echo "$options"
}
fuzzer_flags() {
  reads_hdf5 "$1" && echo "-detect_leaks=0"
  case $1 in
    # Its first input waits for the listing and loads of the kept damaged
    # files through the checker (15 s and more under the sanitizer).
    primedload) echo "-timeout=90" ;;
    xmlparser|xmldoc) echo "-dict=$root/Tests/fuzz/dictionaries/xml.dict" ;;
    definitions) echo "-dict=$root/Tests/fuzz/dictionaries/definitions.dict" ;;
    xmlheader) echo "-dict=$root/Tests/fuzz/dictionaries/xmlheader.dict" ;;
  esac
}

run_one() {
  local h=$1
  mkdir -p "$work/corpus/$h" "$work/artifacts/$h"
  local regressions="$root/Tests/fuzz/regressions/$h"
  local inputs=("$work/corpus/$h" "$work/seeds/$h")
  [[ -d $regressions ]] && inputs+=("$regressions")
  # New inputs go into the first folder, the corpus; seeds and regressions
  # are only read. One worker process per harness, restarted after each
  # finding (kept under artifacts/), so that a campaign runs its whole time.
  ( cd "$work/artifacts/$h" &&
    ASAN_OPTIONS=${ASAN_OPTIONS:-$(asan_options "$h")} \
    LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/Tests/fuzz/lsan-suppressions.txt:print_suppressions=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
      "$BUILD_DIR/fuzz/fuzz_$h" -max_total_time="$seconds" -rss_limit_mb="$RSS_MB" -timeout="$TIMEOUT" \
        -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$h/" $(fuzzer_flags "$h") "${inputs[@]}" \
        >"$work/logs/$h.log" 2>&1 )
  echo "$h: exit $?"
}
export -f run_one fuzzer_flags asan_options reads_hdf5
export work root seconds RSS_MB TIMEOUT BUILD_DIR

echo "Fuzzing ${harnesses[*]} for ${seconds}s each, $FUZZ_JOBS at a time; work folder $work"
printf '%s\n' "${harnesses[@]}" | xargs -P "$FUZZ_JOBS" -I{} bash -c 'run_one "$@" || true' _ {}

# The leak check of the corpora of the harnesses that read HDF5 files: every
# input once more, with the slow unwinder, so that HDF5's own leaks
# (suppressed) and ours are told apart.
leak_pass() {
  local h=$1 log="$work/logs/$1-leaks.log"
  : >"$log"
  find "$work/corpus/$h" "$work/seeds/$h" -type f -print0 |
    xargs -0 -r -n 100 env ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=30 \
      LSAN_OPTIONS=suppressions=$root/Tests/fuzz/lsan-suppressions.txt:print_suppressions=0 \
      "$BUILD_DIR/fuzz/fuzz_$h" -rss_limit_mb="$RSS_MB" -timeout="$TIMEOUT" >>"$log" 2>&1 || true
}
for h in "${harnesses[@]}"; do
  if reads_hdf5 "$h"; then leak_pass "$h"; fi
done

# One line per harness: executions, coverage (edges) and features reached,
# corpus size, and the findings of this run (crash, leak, oom and timeout files).
printf '\n%-10s %12s %8s %8s %8s %s\n' harness executions cov ft corpus findings
for h in "${harnesses[@]}"; do
  log="$work/logs/$h.log"
  last=$(grep -E '^#[0-9]+: cov: [0-9]+' "$log" | tail -1 || true)
  execs=$(grep -oE '^#[0-9]+' <<<"$last" | tr -d '#' || true)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)
  corp=$(grep -o 'corp: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)
  findings=$(find "$work/artifacts/$h" -maxdepth 1 -type f -newer "$work/seeds" \
               \( -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' -o -name 'timeout-*' \) | wc -l)
  if [[ -f $work/logs/$h-leaks.log ]]; then
    findings=$(( findings + $(grep -c 'ERROR: LeakSanitizer' "$work/logs/$h-leaks.log" || true) ))
  fi
  printf '%-10s %12s %8s %8s %8s %s\n' "$h" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$findings"
done
