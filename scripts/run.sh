#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and starts the patcher's window.
set -euo pipefail
cd "$(dirname "$0")/.."

# Without a display the window cannot open: say so now, with the program's own words, rather
# than after minutes of set-up and building. The same test as the program's (src/ui/Startup.cpp):
# a display, a Qt platform chosen by variable or option, or an option answered without a window.
display_free=""
for arg in "$@"; do
  case $arg in
    -platform | --platform | -h | --help | --version) display_free=yes ;;
  esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] &&
  [ -z "$display_free" ]; then
  echo "zqv-patcher: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a desktop session" >&2
  exit 1
fi

# Only what the window needs: a release build in a folder of its own, without the tests and the
# benchmark, which would need more packages and a longer build; build/default stays as the test
# script configures it. zqv-patch is configured too, so that the folder can be installed whole.
scripts/setup.sh run
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQV_BUILD_TESTS=OFF \
  -DZQV_BUILD_BENCH=OFF >/dev/null
cmake --build build/run --target zqv-patcher
exec build/run/src/ui/zqv-patcher "$@"
