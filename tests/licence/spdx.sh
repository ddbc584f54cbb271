#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file, build file and script names the project's licence in an SPDX line.
# Usage: spdx.sh SOURCE_DIR
cd "$1" || exit 1
# Packages npm installed for the browser tests (tests/web/node_modules) are not ours.
missing=$(find src tests fuzz bench scripts -name node_modules -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name CMakeLists.txt \) \
  -exec grep -L 'SPDX-License-Identifier: GPL-3.0-or-later' {} +; \
  grep -L 'SPDX-License-Identifier: GPL-3.0-or-later' CMakeLists.txt)
if [ -n "$missing" ]; then
  echo "no SPDX line in:"
  echo "$missing"
  exit 1
fi
grep -q 'GNU GENERAL PUBLIC LICENSE' LICENSE && grep -q 'Version 3' LICENSE
