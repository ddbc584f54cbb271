#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The MIME file, compiled by update-mime-database into a database of its own, makes GIO (what
# file managers ask) recognise a patch by its name in either case and, without an extension, by
# its first bytes; a file that only contains "ZQV" further on is not taken for one.
# Usage: mime-type.sh zqv-patcher.xml WORK-FOLDER
set -eu
mime=$1 work=$2
type=application/x-zqv-patch

rm -rf "$work"
mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/"
# Only this database is searched, so a copy installed on the machine cannot make the test pass.
XDG_DATA_HOME=$work XDG_DATA_DIRS=$work
export XDG_DATA_HOME XDG_DATA_DIRS
# GIO's plain local backend, without asking a desktop session's services.
GIO_USE_VFS=local
export GIO_USE_VFS

# update-mime-database reports mistakes in the file but still exits with 0.
out=$(update-mime-database "$work/mime" 2>&1)
if [ -n "$out" ]; then
  printf 'update-mime-database complained:\n%s\n' "$out"
  exit 1
fi

content_type() {
  gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}

failed=0
expect() {  # expect FILE yes|no
  got=$(content_type "$work/$1")
  if [ "$2" = yes ] && [ "$got" != "$type" ]; then
    echo "$1: $got, expected $type"
    failed=1
  elif [ "$2" = no ] && [ "$got" = "$type" ]; then
    echo "$1: taken for $type"
    failed=1
  fi
}

# Named as patches, with contents that are no patch: only the name can tell.
printf 'text' >"$work/t.ZQV"
printf 'text' >"$work/t.zqv"
# Patches without an extension: only the first bytes can tell.
printf 'ZQV\001Name\377' >"$work/patch"
printf 'XZQV\001Name\377' >"$work/other"

expect t.ZQV yes
expect t.zqv yes
expect patch yes
expect other no
exit "$failed"
