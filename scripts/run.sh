#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and starts the patcher.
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

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zqv-patcher
exec build/default/src/ui/zqv-patcher "$@"
