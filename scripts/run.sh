#!/usr/bin/env bash
# Sets up, builds and starts the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
VIEWER="$BUILD_DIR/Source/Vistrel/Vistrel"
if [ ! -x "$VIEWER" ]; then
  echo "The SDK libraries are built; the viewer application is not built yet."
  exit 0
fi
exec "$VIEWER" "$@"
