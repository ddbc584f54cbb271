#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test: the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for a bounded time, the Windows build's tests
# (the window and its installer too) under Wine, and last the normal suite,
# whose summary ends the output. Any failing stage stops the script with a non-zero status and
# shows its log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)
fuzz_seconds=60

logs=build/logs
mkdir -p "$logs"

# Runs one stage with its output in a log file, shown only when the stage fails, and says how
# long it took.
stage() {
  local name=$1
  shift
  local log="$logs/$name.log"
  local started=$SECONDS
  printf -- '-- %s' "$name"
  if ! "$@" >"$log" 2>&1; then
    echo
    echo "FAILED: $name (full log: $log)"
    tail -n 150 "$log"
    exit 1
  fi
  printf ' (%d s)\n' $((SECONDS - started))
}

# The normal build first, so a plain compile error shows before the longer stages.
stage configure cmake --preset default
stage build cmake --build --preset default -j "$jobs"

# The web page: the core and the actions built to WebAssembly, then driven in headless Chromium
# against zqv-patch on the same files, in place and by download, with its layout, keys and drops.
stage web-configure cmake --preset web
stage web-build cmake --build --preset web
rm -rf build/web/fixtures
stage web-fixtures build/default/tests/zqv_web_fixtures build/web/fixtures
stage web-test node tests/web/page-test.mjs build/web/page build/web/fixtures \
  build/default/src/cli/zqv-patch
grep -E '^(web page|Go to the final)' "$logs/web-test.log" | sed 's/^/   /' || true

# The whole suite again, with every memory error and undefined behaviour fatal.
stage asan-configure cmake --preset asan
stage asan-build cmake --build --preset asan -j "$jobs"
stage asan-test ctest --preset asan -j "$jobs"
grep -E 'tests passed' "$logs/asan-test.log" | sed 's/^/   asan: /' || true

# Each fuzz target from the seeds our own builders write, one process, bounded in time. A
# finding ends libFuzzer with a non-zero status and leaves the input in build/fuzz/findings.
stage fuzz-configure cmake --preset fuzz
stage fuzz-build cmake --build --preset fuzz -j "$jobs"
rm -rf build/fuzz/corpus
stage fuzz-seeds build/fuzz/fuzz/zqv_fuzz_seeds build/fuzz/corpus/open_patch build/fuzz/corpus/apply_patch
mkdir -p build/fuzz/findings build/fuzz/corpus/create_patch
for target in open_patch apply_patch create_patch; do
  extra=()
  # Else libFuzzer keeps run inputs short for many minutes, too short for long write-backs and
  # for images with many edits.
  [[ $target != open_patch ]] && extra=(-len_control=0)
  stage "fuzz-$target" build/fuzz/fuzz/zqv_fuzz_$target \
    -max_total_time=$fuzz_seconds -timeout=10 -rss_limit_mb=2048 -max_len=4096 "${extra[@]}" \
    -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ "build/fuzz/corpus/$target"
  grep -E '^Done [0-9]+ runs' "$logs/fuzz-$target.log" | sed "s/^/   $target: /" || true
done

# The core, zqv-patch and the window built for Windows and their tests run under Wine, in one
# Wine prefix of the build's own; Wine draws windows only on an X display, which xvfb-run gives.
stage windows-configure cmake --preset windows
stage windows-build cmake --build --preset windows -j "$jobs"
stage windows-test xvfb-run -a ctest --preset windows
grep -E 'tests passed' "$logs/windows-test.log" | sed 's/^/   windows: /' || true

# Last, the normal suite, whose summary is the last thing printed.
ctest --preset default -j "$jobs"
