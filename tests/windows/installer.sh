#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows packages, made by `cpack` from this build and tried in the build's Wine prefix: the
# zip holds the two programs, the licence and the read-me; the installer installs them silently
# for the current user and, with /AllUsers, for the machine, with the .zqv association, the
# Start-menu entry and the entry in the installed programs; the installed window opens and closes;
# and the uninstaller takes all of it away again, and nothing else.
# Usage: installer.sh BUILD_DIR VERSION WINE CMAKE CPACK, with WINEPREFIX set and an X display
# (without DISPLAY the script runs itself again under xvfb-run -a).
set -eu

build=$1 version=$2 wine=$3 cmake=$4 cpack=$5
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

# printf, not echo: dash's echo would take the backslashes of Windows paths for escapes.
say() {
  printf -- '-- %s\n' "$*"
}
fail() {
  printf 'FAILED: %s\n' "$*" >&2
  exit 1
}

if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null 2>&1 ||
    fail "no DISPLAY and no xvfb-run: the window needs an X display (run under xvfb-run -a)"
  # Programs of this prefix that ran without a display (the tests before this one) leave a Wine
  # desktop without one behind for a few seconds, and a window opened on it is never seen.
  WINEPREFIX=${WINEPREFIX:?} "$wineserver" -w
  exec xvfb-run -a sh "$0" "$@"
fi
: "${WINEPREFIX:?must name the Wine prefix (ctest --preset windows sets it)}"
command -v xdotool >/dev/null 2>&1 || fail "xdotool is missing: it finds and closes the window"
export WINEDEBUG="${WINEDEBUG--all}"
# Else winemenubuilder copies the Start-menu entry and the .zqv association into this machine's
# own menus and file types (~/.local/share).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe="

product='ZQV Patcher'
progid=ZQVPatcher.Patch
classes='Software\Classes'
uninstall_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
package=zqv-patcher-$version-win64
# In the order of LC_ALL=C sort.
packaged="LICENSE.txt README.txt zqv-patch.exe zqv-patcher.exe"
installed="LICENSE.txt README.txt Uninstall.exe zqv-patch.exe zqv-patcher.exe"

tmp=$(mktemp -d)
window_pid=
cleanup() {
  if [ -n "$window_pid" ] && kill -0 "$window_pid" 2>/dev/null; then
    kill "$window_pid"
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# reg query's answer without carriage returns; fails when the key or value is missing.
reg_query() {
  "$wine" reg query "$@" >"$tmp/reg" 2>&1 || return 1
  tr -d '\r' <"$tmp/reg"
}
absent() {
  if "$wine" reg query "$@" >/dev/null 2>&1; then
    fail "still in the registry: $*"
  fi
}
# The data of value $2 in reg query's answer $1.
value() {
  printf '%s\n' "$1" | sed -n "s/^    $2    REG_[A-Z_]*    //p"
}
expect() {
  [ "$2" = "$3" ] || fail "$1 is '$2', not '$3'"
}
unix_path() {
  printf '%s\n' "$1" | sed -e 's|^[Cc]:|'"$WINEPREFIX"'/drive_c|' -e 's|\\|/|g'
}
# The names in folder $1, sorted, on one line.
listing() {
  find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

say "cpack makes the installer and the zip"
cd "$build"
rm -f "$package.exe" "$package.zip"
"$cpack" --config CPackConfig.cmake

say "the zip holds the programs, the licence and the read-me, in one folder"
expect "the zip's listing" "$("$cmake" -E tar tf "$package.zip" | LC_ALL=C sort | tr '\n' ' ')" \
  "$(for f in $packaged; do printf '%s/%s ' "$package" "$f"; done)"

# Left over from a run that failed halfway: the associations below must start from nothing.
"$wine" reg delete "HKCU\\$classes\\.zqv" /f >/dev/null 2>&1 || true
"$wine" reg delete "HKLM\\$classes\\.zqv" /f >/dev/null 2>&1 || true

# Checks the installation whose entry is in hive $1: its folder $2 with the programs, the
# licence, the read-me and the uninstaller; its Start-menu entry in folder $3 for the window; the
# type of .zqv files, $4; and the file type, the "Open with" entries and the entry in the installed
# programs. Leaves the folder in $location and $folder.
check_installation() {
  hive=$1 location=$2 menu=$3 zqv_type=$4
  folder=$(unix_path "$location")
  entry=$(reg_query "$hive\\$uninstall_key") || fail "no entry $hive\\$uninstall_key"
  say "$hive: the entry in the installed programs names $location and version $version"
  expect InstallLocation "$(value "$entry" InstallLocation)" "$location"
  expect DisplayName "$(value "$entry" DisplayName)" "$product"
  expect DisplayVersion "$(value "$entry" DisplayVersion)" "$version"
  expect QuietUninstallString "$(value "$entry" QuietUninstallString)" "\"$location\\Uninstall.exe\" /S"

  say "the folder holds the programs, the licence, the read-me and the uninstaller"
  expect "the installed files" "$(listing "$folder")" "$installed"

  say "the Start menu has '$product', which starts the installed window"
  shortcut=$(unix_path "$menu\\$product.lnk")
  [ -f "$shortcut" ] || fail "no $shortcut"
  grep -qaF "$location\\zqv-patcher.exe" "$shortcut" || fail "$shortcut leads elsewhere"

  say ".zqv files are of type $zqv_type; $progid opens them in the window"
  expect ".zqv's type" "$(value "$(reg_query "$hive\\$classes\\.zqv" /ve)" '(Default)')" "$zqv_type"
  reg_query "$hive\\$classes\\.zqv\\OpenWithProgids" /v "$progid" >/dev/null ||
    fail "$progid is not among .zqv's OpenWithProgids"
  open="\"$location\\zqv-patcher.exe\" \"%1\""
  expect "$progid's open command" \
    "$(value "$(reg_query "$hive\\$classes\\$progid\\shell\\open\\command" /ve)" '(Default)')" "$open"
  expect "the open command in Open with" "$(value "$(reg_query \
    "$hive\\$classes\\Applications\\zqv-patcher.exe\\shell\\open\\command" /ve)" '(Default)')" \
    "$open"
}

# Runs the uninstaller of the installation in $location and $folder silently and checks that
# every file, shortcut and registry key of it is gone from hive $1.
uninstall() {
  hive=$1
  say "the silent uninstaller removes every file, shortcut and key of it"
  # _?= keeps the uninstaller in its folder until it is done, instead of a copy in Temp that
  # returns at once. NSIS reads it up to the end of the command line, unquoted, and Wine quotes
  # an argument with a blank: the folder goes in as words, which Wine joins with blanks.
  set -f
  # shellcheck disable=SC2046
  "$wine" "$folder/Uninstall.exe" /S $(printf '_?=%s' "$location")
  set +f
  # It cannot delete itself while it runs, nor therefore the folder.
  expect "what the uninstaller left" "$(listing "$folder")" Uninstall.exe
  rm "$folder/Uninstall.exe"
  rmdir "$folder"
  [ ! -e "$shortcut" ] || fail "the uninstaller left $shortcut"
  absent "$hive\\$uninstall_key"
  absent "$hive\\$classes\\$progid"
  absent "$hive\\$classes\\Applications\\zqv-patcher.exe"
}

say "silent installation for the current user"
"$wine" "$package.exe" /S
profile="C:\\users\\$(id -un)"
check_installation HKCU "$profile\\AppData\\Local\\Programs\\$product" \
  "$profile\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs" "$progid"

say "the installed window shows 'Tarvosk ZQV Patcher' and closes on Alt+F4"
"$wine" "$folder/zqv-patcher.exe" </dev/null >"$tmp/window.log" 2>&1 &
window_pid=$!
tries=0
until window=$(xdotool search --pid "$window_pid" --name 'Tarvosk ZQV Patcher' 2>/dev/null); do
  if ! kill -0 "$window_pid" 2>/dev/null; then
    status=0
    wait "$window_pid" || status=$?
    window_pid=
    cat "$tmp/window.log" >&2
    fail "zqv-patcher.exe ended with status $status before its window showed"
  fi
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || fail "no window 'Tarvosk ZQV Patcher' after 60 seconds"
  sleep 0.2
done
# Sent to the window itself: nothing else on the display can get the keys.
xdotool key --window "$(printf '%s\n' "$window" | head -n 1)" alt+F4 2>/dev/null
tries=0
while kill -0 "$window_pid" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 50 ] || fail "the window is still open 10 seconds after Alt+F4"
  sleep 0.2
done
status=0
wait "$window_pid" || status=$?
window_pid=
expect "zqv-patcher.exe's exit status" "$status" 0

uninstall HKCU
absent "HKCU\\$classes\\.zqv"

# For the machine, beside another program that has .zqv already: the installer leaves it that
# program's type and only joins "Open with", and the uninstaller leaves the other's values.
say "silent installation for all users, with .zqv taken by another program"
"$wine" reg add "HKLM\\$classes\\.zqv" /ve /d Other.Patch /f >/dev/null
"$wine" reg add "HKLM\\$classes\\.zqv\\OpenWithProgids" /v Other.Patch /t REG_NONE /f >/dev/null
"$wine" "$package.exe" /S /AllUsers
check_installation HKLM "C:\\Program Files\\$product" \
  "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs" Other.Patch
uninstall HKLM
say "the other program's .zqv type and Open with entry stay"
expect ".zqv's type" "$(value "$(reg_query "HKLM\\$classes\\.zqv" /ve)" '(Default)')" Other.Patch
reg_query "HKLM\\$classes\\.zqv\\OpenWithProgids" /v Other.Patch >/dev/null ||
  fail "the other program's OpenWithProgids value is gone"
absent "HKLM\\$classes\\.zqv\\OpenWithProgids" /v "$progid"
"$wine" reg delete "HKLM\\$classes\\.zqv" /f >/dev/null

say "all passed"
