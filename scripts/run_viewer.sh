#!/usr/bin/env bash
# Runs a built viewer: scripts/run_viewer.sh <program folder> [arguments]
#
# The program keeps its settings, data and caches in run/ of the program
# folder (the user's own settings stay untouched), with the folder's sample
# materials as the materials pane's path, and runs in run/ (the engine writes
# its caches into the working folder).
#
# With a display the program simply runs. Without one it runs on a virtual
# display, waits until the 3-D view has drawn its first frame and the
# materials pane has loaded, saves a screenshot of the main window as
# run/main-window.png, ends the program and prints the screenshot's path last.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <program folder> [arguments]" >&2
  exit 2
fi
PROGRAM_DIR=$(cd "$1" && pwd)
shift
VIEWER="$PROGRAM_DIR/Vistrel"
if [ ! -x "$VIEWER" ]; then
  echo "run_viewer: no program at $VIEWER" >&2
  exit 1
fi
RUN_DIR="$PROGRAM_DIR/run"
mkdir -p "$RUN_DIR/config/Orvex" "$RUN_DIR/data" "$RUN_DIR/cache"
export XDG_CONFIG_HOME="$RUN_DIR/config" XDG_DATA_HOME="$RUN_DIR/data" XDG_CACHE_HOME="$RUN_DIR/cache"

# "Materials/Path" in the program's settings file, keeping every other key.
python3 - "$RUN_DIR/config/Orvex/LUMERIX Vistrel.conf" "$PROGRAM_DIR/Samples/Materials" <<'PY'
import configparser, sys
path, materials = sys.argv[1], sys.argv[2]
config = configparser.RawConfigParser(strict=False, interpolation=None)
config.optionxform = str
config.read(path, encoding="utf-8")
if not config.has_section("Materials"):
    config.add_section("Materials")
# Quoted and escaped as Qt writes texts: a comma would make it a list, and
# characters beyond ASCII are written as \x escapes (a hex digit right after
# one is escaped too, since the escape takes every hex digit that follows).
out, after_escape = [], False
for ch in materials:
    if ord(ch) > 0x7E or (after_escape and ch in "0123456789abcdefABCDEF"):
        out.append("\\x%04x" % ord(ch))
        after_escape = True
        continue
    after_escape = False
    out.append({"\\": "\\\\", '"': '\\"'}.get(ch, ch))
quoted = '"' + "".join(out) + '"'
config.set("Materials", "Path", quoted)
with open(path, "w", encoding="utf-8") as f:
    config.write(f, space_around_delimiters=False)
PY
cd "$RUN_DIR"

if [ -n "${DISPLAY:-}" ]; then
  exec "$VIEWER" "$@"
fi

LOG="$RUN_DIR/viewer.log"
PNG="$RUN_DIR/main-window.png"
READY="$RUN_DIR/viewer.ready"
rm -f "$LOG" "$PNG" "$READY"
TIMEOUT=${VISTREL_RUN_TIMEOUT:-600}

# The viewer and the screenshot on one virtual display: the inner script runs
# inside xvfb-run, which ends the server when it returns.
export VIEWER LOG PNG TIMEOUT
set +e
VISTREL_TRACE=1 VISTREL_QT_MESSAGES=1 xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  bash -c '
    set -u
    "$VIEWER" "$@" >"$LOG" 2>&1 &
    pid=$!
    stop() {
      kill -TERM "$pid" 2>/dev/null
      for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    }
    deadline=$((SECONDS + TIMEOUT))
    until grep -q "\] first frame " "$LOG" && grep -q "\] materials status 2" "$LOG"; do
      if ! kill -0 "$pid" 2>/dev/null; then
        echo "run_viewer: the viewer ended before its first frame" >&2
        exit 3
      fi
      if [ $SECONDS -ge $deadline ]; then
        echo "run_viewer: no first frame within ${TIMEOUT} s" >&2
        stop
        exit 4
      fi
      sleep 0.2
    done
    window=$(xdotool search --onlyvisible --pid "$pid" --name "LUMERIX Vistrel" 2>/dev/null | head -n 1)
    if [ -z "$window" ]; then
      window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1)
    fi
    if [ -z "$window" ]; then
      echo "run_viewer: no window of the viewer found" >&2
      stop
      exit 5
    fi
    import -window "$window" "$PNG"
    status=$?
    stop
    exit $status
  ' run_viewer "$@"
status=$?
set -e
if [ $status -ne 0 ] || [ ! -s "$PNG" ]; then
  echo "run_viewer: the headless run failed (status $status); the end of $LOG:" >&2
  tail -n 40 "$LOG" >&2 || true
  exit 1
fi
# A uniform image means the window showed nothing.
deviation=$(identify -format "%[fx:standard_deviation]" "$PNG")
if python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0 else 1)" "$deviation"; then
  echo "$PNG"
else
  echo "run_viewer: the screenshot $PNG is uniform; the end of $LOG:" >&2
  tail -n 40 "$LOG" >&2 || true
  exit 1
fi
