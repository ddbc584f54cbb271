#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs from Debian's packages what one use of the project needs, when it is missing:
#   setup.sh run    building and starting the Qt window (what scripts/run.sh builds)
#   setup.sh cli    building zqv-patch alone, on a machine without a display
#   setup.sh test   everything: the whole test suite, the sanitizer and fuzz builds, and the
#                   Windows build with its tests under Wine (the default)
# The window needs far less than the tests, so starting it the first time does not pull in a
# second compiler, a Windows cross compiler and Wine.
set -euo pipefail

purpose=${1:-test}

cli_packages=(cmake make g++ libcli11-dev)
run_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libcli11-dev)
test_packages=(
  "${run_packages[@]}"
  libgtest-dev
  clang libclang-rt-14-dev
  # The tests of the desktop entry and the MIME type: desktop-file-validate, xmllint,
  # update-mime-database and gio.
  desktop-file-utils libxml2-utils shared-mime-info libglib2.0-bin
  # groff checks the manual pages.
  groff-base
  # The Windows build of the core, zqv-patch and the window, and Wine to run its tests; Wine
  # draws windows only on an X display, which xvfb-run gives it.
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 xvfb xauth
  # Wine's own fonts (Tahoma among them), so the window is checked and photographed with the
  # fonts Windows has.
  fonts-wine
  # The Windows window's icon and the web page's app icons, made from the SVG at build time,
  # and the Windows installer.
  librsvg2-bin icoutils nsis
  # The installer test finds the installed window on the X display.
  xdotool
  # The web page: the core and the actions built to WebAssembly, its tests in headless Chromium
  # driven from Node (the driver itself comes from npm, below), served by Python's web server.
  emscripten chromium nodejs python3
)

case $purpose in
  run) packages=("${run_packages[@]}") ;;
  cli) packages=("${cli_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *)
    echo "Usage: scripts/setup.sh [run|cli|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm comes with some builds of Node.js (NodeSource's) and as a package of its own with Debian's;
# the package only where the command is missing, since it cannot go beside the former.
if [ "$purpose" = test ] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi

# Another install (an unattended upgrade, a second set-up) may hold apt's locks for a while:
# wait for it for up to this many seconds instead of failing.
lock_wait=300

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  # apt-get update does not wait for the lock of the package lists (DPkg::Lock::Timeout only
  # covers dpkg's locks), so it is tried again while another process holds it.
  deadline=$((SECONDS + lock_wait)) said=""
  until out=$($sudo apt-get update -qq 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$out" || ((SECONDS >= deadline)); then
      printf '%s\n' "$out" >&2
      exit 1
    fi
    [ -n "$said" ] || echo "Waiting for another package manager to finish..."
    said=yes
    sleep 5
  done
  [ -z "$out" ] || printf '%s\n' "$out"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=$lock_wait \
    install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web page's tests drive the system's Chromium with playwright-core from npm, which downloads
# no browser of its own. No lock file is written: the registry's addresses stay out of the tree.
if [ "$purpose" = test ] && [ ! -d tests/web/node_modules/playwright-core ]; then
  (cd "$(dirname "$0")/../tests/web" && npm install --no-package-lock --no-audit --no-fund)
fi
