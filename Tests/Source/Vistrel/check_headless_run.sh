#!/usr/bin/env bash
# The headless run of the program, as `scripts/run.sh` does it without a
# display: check_headless_run.sh <run_viewer.sh> <program folder>
# Passes when the run ends with 0 and prints the screenshot's path last, and
# the screenshot shows more than one colour overall and a material in the
# middle of the 3-D view's rectangle (as the program traced it at its first
# frame; the middle, where the default scene's object stands, away from the
# navigation bar's icons over the view's edge), judged by ImageMagick's
# standard deviation.
set -euo pipefail
RUN_VIEWER=$1
PROGRAM_DIR=$2
output=$(env -u DISPLAY bash "$RUN_VIEWER" "$PROGRAM_DIR")
echo "$output"
png=$(printf '%s\n' "$output" | tail -n 1)
if [ ! -s "$png" ]; then
  echo "check: the last line is no screenshot: $png" >&2
  exit 1
fi
log="$PROGRAM_DIR/run/viewer.log"
grep -E '^\[trace [0-9.]+\] (splash|main window|first frame|materials status 2)' "$log" || true
# "first frame x y w h": the 3-D view's rectangle in the main window.
read -r x y w h < <(sed -n 's/^\[trace [0-9.]*\] first frame \([0-9-]*\) \([0-9-]*\) \([0-9]*\) \([0-9]*\)$/\1 \2 \3 \4/p' "$log" | head -n 1)
if [ -z "${h:-}" ] || [ "$w" -lt 16 ] || [ "$h" -lt 16 ]; then
  echo "check: no usable first-frame rectangle in $log" >&2
  exit 1
fi
whole=$(identify -format '%[fx:standard_deviation]' "$png")
view=$("$(command -v /usr/bin/convert || command -v convert)" "$png" \
  -crop "$((w / 2))x$((h / 2))+$((x + w / 4))+$((y + h / 4))" +repage -format '%[fx:standard_deviation]' info:)
echo "standard deviation: window $whole, 3-D view $view"
# A uniform background gives 0; the default scene's lit object on its
# background gives several hundredths.
python3 -c '
import sys
whole, view = float(sys.argv[1]), float(sys.argv[2])
sys.exit(0 if whole > 0.01 and view > 0.02 else 1)' "$whole" "$view" || {
  echo "check: the screenshot shows no material in the 3-D view" >&2
  exit 1
}
