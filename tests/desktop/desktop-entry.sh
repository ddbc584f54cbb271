#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop entry passes desktop-file-validate without a word, offers itself for the type the
# MIME file declares, and takes the chosen files on its command line: without both, "Open with"
# would list the program for nothing or start it without the file.
# Usage: desktop-entry.sh zqv-patcher.desktop zqv-patcher.xml
set -eu
entry=$1 mime=$2

out=$(desktop-file-validate "$entry" 2>&1) || { printf '%s\n' "$out"; exit 1; }
if [ -n "$out" ]; then
  printf 'desktop-file-validate complained:\n%s\n' "$out"
  exit 1
fi

type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime")
[ -n "$type" ] || { echo "no <mime-type type=...> in $mime"; exit 1; }
if ! grep -q "^MimeType=\(.*;\)\{0,1\}$type;" "$entry"; then
  echo "MimeType= in $entry does not name $type, the type $mime declares"
  exit 1
fi
if ! grep -q '^Exec=zqv-patcher .*%[FfUu]' "$entry"; then
  echo "Exec= in $entry passes no file to the program (%F)"
  exit 1
fi
