#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts Wine's own fonts (Tahoma, the dialog font of Windows, among them; Debian's fonts-wine) into
# the font folder of the Wine prefix the Windows tests run in, so that the window is checked with
# the fonts Windows has rather than with fallbacks: this Wine does not look for them where the
# package puts them. Usage: wine-fonts.sh WINE (WINEPREFIX from the environment).
set -eu
wine=$1
fonts=/usr/share/wine/fonts
[ -d "$fonts" ] || { echo "fonts-wine is not installed ($fonts)" >&2; exit 1; }
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set" >&2; exit 1; }
if [ ! -d "$WINEPREFIX/drive_c/windows/Fonts" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
  "$(dirname "$wine")/wineserver" -w
fi
cp -u "$fonts"/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
