#!/usr/bin/env bash
# Sets up, builds and starts the patcher.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zqv-patcher
exec build/default/src/ui/zqv-patcher "$@"
