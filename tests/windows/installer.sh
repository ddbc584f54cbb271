#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows packages, made by `cpack` from this build and tried in the build's Wine prefix: the
# zip holds the two programs, the licence and the read-me; the installer installs them silently
# for the current user without a Start-menu entry nor association but with the folder added to a
# Path that was set already, and with /AllUsers for the machine, with the defaults and a desktop
# shortcut; zqv-patch --help points to the read-me; the installed window opens, and while it runs
# the uninstaller refuses and changes nothing; once it is closed the uninstaller takes away all
# the installation made, and nothing else: of the Path just its entry, and the undo steps only
# with /RemoveUndo.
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

# The shortcuts' paths have blanks: a list of them has one a line.
nl='
'
default_ifs=$IFS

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
# licence, the read-me and the uninstaller; its Start-menu entry in folder $3 and its desktop
# shortcut in folder $4 for the window ("": none); the type of .zqv files, $5 ("": the
# installation has no association, so no file type nor "Open with" entry); and the entry in the
# installed programs. Leaves the folder in $location and $folder, the shortcuts in $shortcuts.
check_installation() {
  hive=$1 location=$2 menu=$3 desktop=$4 zqv_type=$5
  folder=$(unix_path "$location")
  entry=$(reg_query "$hive\\$uninstall_key") || fail "no entry $hive\\$uninstall_key"
  say "$hive: the entry in the installed programs names $location and version $version"
  expect InstallLocation "$(value "$entry" InstallLocation)" "$location"
  expect DisplayName "$(value "$entry" DisplayName)" "$product"
  expect DisplayVersion "$(value "$entry" DisplayVersion)" "$version"
  expect QuietUninstallString "$(value "$entry" QuietUninstallString)" "\"$location\\Uninstall.exe\" /S"

  say "the folder holds the programs, the licence, the read-me and the uninstaller"
  expect "the installed files" "$(listing "$folder")" "$installed"

  say "shortcuts '$product' to the installed window: Start menu '$menu', desktop '$desktop'"
  shortcuts=
  for place in "$menu" "$desktop"; do
    [ -n "$place" ] || continue
    shortcut=$(unix_path "$place\\$product.lnk")
    [ -f "$shortcut" ] || fail "no $shortcut"
    grep -qaF "$location\\zqv-patcher.exe" "$shortcut" || fail "$shortcut leads elsewhere"
    shortcuts="$shortcuts$shortcut$nl"
  done
  [ -n "$menu" ] || [ ! -e "$(unix_path "$start_menu\\$product.lnk")" ] ||
    fail "a Start-menu entry was made though not asked for"
  [ -n "$desktop" ] || [ ! -e "$(unix_path "$user_desktop\\$product.lnk")" ] ||
    fail "a desktop shortcut was made though not asked for"

  if [ -z "$zqv_type" ]; then
    say "no association: neither $progid nor .zqv nor an Open with entry"
    absent "$hive\\$classes\\$progid"
    absent "$hive\\$classes\\.zqv"
    absent "$hive\\$classes\\Applications\\zqv-patcher.exe"
    return
  fi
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

# The silent uninstaller of the installation in $location and $folder, with the switches given,
# its exit status in $status. _?= keeps it in its folder until it is done, instead of a copy in
# Temp that returns at once. NSIS reads it up to the end of the command line, unquoted, and Wine
# quotes an argument with a blank: the folder goes in as words, which Wine joins with blanks.
run_uninstaller() {
  status=0
  set -f
  # shellcheck disable=SC2046
  "$wine" "$folder/Uninstall.exe" /S "$@" $(printf '_?=%s' "$location") || status=$?
  set +f
}

# Runs the uninstaller of the installation in $location and $folder silently, with the switches
# given, and checks that every file, shortcut and registry key of it is gone from hive $1.
uninstall() {
  hive=$1
  shift
  say "the silent uninstaller${*:+ with $*} removes every file, shortcut and key of it"
  run_uninstaller "$@"
  expect "the uninstaller's exit status" "$status" 0
  # It cannot delete itself while it runs, nor therefore the folder.
  expect "what the uninstaller left" "$(listing "$folder")" Uninstall.exe
  rm "$folder/Uninstall.exe"
  rmdir "$folder"
  IFS=$nl
  for shortcut in $shortcuts; do
    [ ! -e "$shortcut" ] || fail "the uninstaller left $shortcut"
  done
  IFS=$default_ifs
  absent "$hive\\$uninstall_key"
  absent "$hive\\$classes\\$progid"
  absent "$hive\\$classes\\Applications\\zqv-patcher.exe"
}

# The user's Path as reg query shows it: its type, four blanks, its text.
user_path() {
  reg_query 'HKCU\Environment' /v Path | sed -n 's/^    Path    //p'
}

profile="C:\\users\\$(id -un)"
start_menu="$profile\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"
# Wine links the user's desktop to the home folder: the desktop shortcut is tried on the machine's.
user_desktop="$profile\\Desktop"
# A step zqv-patch kept: only /RemoveUndo takes it.
undo_step=$(unix_path "$profile\\AppData\\Local\\zqv-patcher\\undo")/installer-test.step
mkdir -p "$(dirname "$undo_step")"
echo step >"$undo_step"

say "silent installation for the current user: no Start menu, no association, on the Path"
# A Path the user had: the installer adds to it and keeps its type.
"$wine" reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d '%USERPROFILE%\bin;C:\Tools' /f \
  >/dev/null
"$wine" "$package.exe" /S /NoStartMenu /NoAssociation /AddToPath
check_installation HKCU "$profile\\AppData\\Local\\Programs\\$product" "" "" ""
expect "the user's Path" "$(user_path)" "REG_EXPAND_SZ    %USERPROFILE%\\bin;C:\\Tools;$location"

say "zqv-patch --help ends pointing to the read-me installed beside it"
expect "the last line of zqv-patch --help" \
  "$("$wine" "$folder/zqv-patch.exe" --help | tr -d '\r' | tail -n 1)" \
  "See README.txt beside zqv-patch.exe for more."

say "the installed window shows 'Tarvosk ZQV Patcher'"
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
say "while it runs, the silent uninstaller fails and leaves the installation whole"
run_uninstaller
[ "$status" -ne 0 ] || fail "the uninstaller succeeded while the window ran"
expect "the files left" "$(listing "$folder")" "$installed"
reg_query "HKCU\\$uninstall_key" >/dev/null || fail "the uninstaller removed its entry"
IFS=$nl
for shortcut in $shortcuts; do
  [ -f "$shortcut" ] || fail "the uninstaller removed $shortcut"
done
IFS=$default_ifs
expect "the user's Path" "$(user_path)" "REG_EXPAND_SZ    %USERPROFILE%\\bin;C:\\Tools;$location"

say "the window closes on Alt+F4"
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

# Moved to the front since, with entries added on either side, one of them the folder's own
# subfolder: only the exact entry goes.
"$wine" reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /f \
  /d "$location;%USERPROFILE%\\bin;$location\\more;C:\\Tools;D:\\Later" >/dev/null
uninstall HKCU
expect "the user's Path" "$(user_path)" \
  "REG_EXPAND_SZ    %USERPROFILE%\\bin;$location\\more;C:\\Tools;D:\\Later"
[ -f "$undo_step" ] || fail "the undo steps are gone without /RemoveUndo"

# For the machine, beside another program that has .zqv already: the installer leaves it that
# program's type and only joins "Open with", and the uninstaller leaves the other's values.
say "silent installation for all users, with a desktop shortcut, with .zqv taken by another program"
"$wine" reg add "HKLM\\$classes\\.zqv" /ve /d Other.Patch /f >/dev/null
"$wine" reg add "HKLM\\$classes\\.zqv\\OpenWithProgids" /v Other.Patch /t REG_NONE /f >/dev/null
path_before=$(user_path)
"$wine" "$package.exe" /S /AllUsers /DesktopShortcut
check_installation HKLM "C:\\Program Files\\$product" \
  "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs" "C:\\users\\Public\\Desktop" \
  Other.Patch
expect "the user's Path" "$(user_path)" "$path_before"
uninstall HKLM /RemoveUndo
[ ! -e "$(dirname "$undo_step")" ] || fail "/RemoveUndo left the undo steps"
"$wine" reg delete 'HKCU\Environment' /v Path /f >/dev/null
say "the other program's .zqv type and Open with entry stay"
expect ".zqv's type" "$(value "$(reg_query "HKLM\\$classes\\.zqv" /ve)" '(Default)')" Other.Patch
reg_query "HKLM\\$classes\\.zqv\\OpenWithProgids" /v Other.Patch >/dev/null ||
  fail "the other program's OpenWithProgids value is gone"
absent "HKLM\\$classes\\.zqv\\OpenWithProgids" /v "$progid"
"$wine" reg delete "HKLM\\$classes\\.zqv" /f >/dev/null

say "all passed"
