#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/screenshot-windows.png: the Windows window under Wine, in a virtual X display, with a
# patch and a ROM given on its command line, in Wine's own desktop so that it has its frame and
# caption. Needs a built zqv-patcher.exe (cmake --build --preset windows), wine64 and fonts-wine,
# xvfb with xauth, and imagemagick, which scripts/setup.sh leaves out.
# Usage: docs/screenshot-windows.sh [path to zqv-patcher.exe]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/windows/src/win/zqv-patcher.exe}")
out=$PWD/docs/screenshot-windows.png
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

xvfb-run --auto-servernum --server-args='-screen 0 640x480x24 -dpi 96' \
  bash -s "$wine" "$program" "$work" "$out" <<'SESSION'
set -euo pipefail
wine=$1 program=$2 work=$3 out=$4
"$wine" wineboot --init >/dev/null 2>&1
wineserver=$(dirname "$wine")/wineserver
"$wineserver" -w
# Wine's own fonts (Tahoma, the dialog font, among them), from Debian's fonts-wine, in the
# prefix's font folder: this Wine does not look for them where the package puts them.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# The files where a Windows user keeps them: C:\Games\Mega Drive.
games="$WINEPREFIX/drive_c/Games/Mega Drive"
mkdir -p "$games"
# A small patch: "ZQV", version 1, four 0xFF-ended texts, then one data block of 4 bytes.
{
  printf 'ZQV\x01'
  printf 'Title Screen Colours\xff'
  printf '1.2\xff'
  printf 'Tarvosk\xff'
  printf 'Gives the title screen a new palette.\r\nPress EOF to put the new colours at the end of the ROM.\xff'
  printf '\x81\x00\x04\x0e\xee\x0a\xaa'
} >"$games/colours.zqv"
# A 512 KiB ROM with a cartridge header: title at 0x120 (48 bytes), product code at 0x180.
head -c 524288 /dev/zero >"$games/game.bin"
printf '%-48s' 'SAMPLE CARTRIDGE' | dd of="$games/game.bin" bs=1 seek=$((0x120)) conv=notrunc status=none
printf '%-14s' 'GM 00000000-00' | dd of="$games/game.bin" bs=1 seek=$((0x180)) conv=notrunc status=none

cp "$program" "$WINEPREFIX/drive_c/zqv-patcher.exe"
"$wine" explorer /desktop=shot,640x480 'C:\zqv-patcher.exe' \
  'C:\Games\Mega Drive\colours.zqv' 'C:\Games\Mega Drive\game.bin' &
sleep 12
import -window root "$work/desktop.png"
# The window stands on the desktop's plain background: cut that away.
convert "$work/desktop.png" -trim +repage "$out"
"$wineserver" -k || true
SESSION
echo "wrote $out"
