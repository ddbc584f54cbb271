#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/screenshot.png: starts the program in a virtual X display, chooses a patch and a ROM
# through its own dialogs with simulated mouse and keyboard, types an address and photographs
# the window. Needs xvfb with xauth, xdotool and imagemagick, which scripts/setup.sh leaves out.
# Usage: docs/screenshot.sh [path to zqv-patcher]   (default: the one on PATH)
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-$(command -v zqv-patcher)}
out=$PWD/docs/screenshot.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The window shows the full paths of the files, so they lie where a user keeps them, in
# /home/sam/Games/Mega Drive, not in a temporary folder. /home/sam is made on an empty /home
# mounted in a mount namespace of this script's own, which needs no root and hides the real
# /home from the session only: so the program is copied out of it first, and the picture is
# written to the temporary folder and copied to docs/ afterwards.
cp "$program" "$work/zqv-patcher"
unshare --mount --user --map-root-user bash -s "$work" <<'NAMESPACE'
set -euo pipefail
work=$1
mount -t tmpfs -o mode=0755 tmpfs /home
export HOME=/home/sam   # a user who has never run the program
export XDG_RUNTIME_DIR=$work/runtime   # as a desktop session has; else Qt warns
mkdir -m 0700 "$XDG_RUNTIME_DIR"
games="$HOME/Games/Mega Drive"
mkdir -p "$games"

# A small patch: "ZQV", version 1, four 0xFF-ended texts, then one data block of 4 bytes.
{
  printf 'ZQV\x01'
  printf 'Title Screen Colours\xff'
  printf '1.2\xff'
  printf 'Tarvosk\xff'
  printf 'Gives the title screen a new palette.\nPress EOF to put the new colours at the end of the ROM.\xff'
  printf '\x81\x00\x04\x0e\xee\x0a\xaa'
} >"$games/colours.zqv"

# A 512 KiB ROM with a cartridge header: title at 0x120 (48 bytes), product code at 0x180.
head -c 524288 /dev/zero >"$games/game.bin"
printf '%-48s' 'SAMPLE CARTRIDGE' | dd of="$games/game.bin" bs=1 seek=$((0x120)) conv=notrunc status=none
printf '%-14s' 'GM 00000000-00' | dd of="$games/game.bin" bs=1 seek=$((0x180)) conv=notrunc status=none

cd "$HOME"
xvfb-run --auto-servernum --server-args='-screen 0 800x600x24 -dpi 96' \
  bash -s "$work/zqv-patcher" "$games" "$work/screenshot.png" <<'SESSION'
set -euo pipefail
program=$1 games=$2 out=$3
"$program" &
pid=$!
window=$(xdotool search --sync --name '^Tarvosk ZQV Patcher$' | head -n 1)
sleep 1

# Clicks a point of the main window, given in its own pixels.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# Waits for a file dialog and chooses a file by typing its full name.
choose() {
  local dialog
  dialog=$(xdotool search --sync --name "^$1\$" | head -n 1)
  sleep 0.5
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 5 "$2"
  xdotool key Return
  sleep 0.5
}

click 360 27            # Set, in the patch frame
choose 'Choose a ZQV Patch' "$games/colours.zqv"
click 360 215           # Set, in the ROM frame
choose 'Choose a ROM' "$games/game.bin"
click 248 309           # EOF
xdotool mousemove 700 500   # away, so no tooltip covers the window
sleep 1
import -window "$window" "$out"
kill "$pid"
SESSION
NAMESPACE
cp "$work/screenshot.png" "$out"
echo "wrote $out"
