#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The MIME file is well-formed XML. Debian ships no schema for shared-mime-info's files, so what
# update-mime-database makes of the content is checked by mime-type.sh.
# Usage: mime-xml.sh zqv-patcher.xml
set -eu
out=$(xmllint --noout "$1" 2>&1) || { printf '%s\n' "$out"; exit 1; }
[ -z "$out" ] || { printf '%s\n' "$out"; exit 1; }
