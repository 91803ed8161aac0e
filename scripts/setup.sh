#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  # clang for the sanitizer and fuzzing builds (runtimes and its OpenMP)
  clang libclang-rt-14-dev libomp-14-dev
  # libraries
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-thread-dev
  libboost-regex-dev libboost-date-time-dev libboost-log-dev libboost-chrono-dev
  libboost-timer-dev
  libhdf5-dev libopenexr-dev libimath-dev libxerces-c-dev libfreeimage-dev
  libeigen3-dev libqhull-dev libnanoflann-dev libopenblas-dev liblcms2-dev
  zlib1g-dev libbz2-dev
  assimp-testmodels glmark2-data
  # GL and the user interface
  qtbase5-dev qttools5-dev-tools libqt5opengl5-dev libqt5svg5-dev libqglviewer-dev-qt5
  # Qt's platform interface: the program's own X connection (View/WindowHiding)
  qtbase5-private-dev
  libglew-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev libegl1-mesa-dev libgbm-dev
  mesa-utils xvfb xauth libx11-dev libxcb1-dev libxinerama-dev libxrandr-dev
  # rasterises the list view's SVG icons at build time
  librsvg2-bin
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # real pointer drags of the drag-and-drop tests (XTest), clicks of the
  # pointer tests and finding the viewer's window for the headless run's
  # screenshot
  libxtst-dev xdotool
  # Qt's own texts in the user's language
  qttranslations5-l10n
  # independent oracles and third-party test data
  hdf5-tools openexr python3 python3-numpy python3-h5py python3-scipy python3-skimage qhull-bin
  imagemagick glslang-tools colord-data blender-data libsixel-examples qtcreator-data
  libxml2-utils
  # the mug of the program's objects folder (Apache-2.0)
  libmujoco-samples
)

# A locale whose decimal separator is a comma, for the tests that check that
# number parsing ignores the user's locale, and the American one, whose short
# dates have two-digit years, for the tests of dates shown in the user's locale.
ensure_test_locale() {
  local have
  have=$(locale -a 2>/dev/null)
  echo "$have" | grep -qi '^de_DE\.utf-\?8$' && echo "$have" | grep -qi '^en_US\.utf-\?8$' && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null; then
    $sudo sed -i -e 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' -e 's/^# *en_US.UTF-8 UTF-8/en_US.UTF-8 UTF-8/' /etc/locale.gen
    $sudo locale-gen >/dev/null
  fi
}
ensure_test_locale

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
