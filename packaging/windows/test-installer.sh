#!/usr/bin/env bash
# Runs the Windows setup under Wine, in a throwaway prefix, and checks what a
# clinic would rely on: a silent per-user install of every file of the
# portable folder, the Start-menu shortcut, the Apps & features entry, the
# optional start with Windows, no install over a running program, and an
# uninstall that removes the program but keeps the audit log and settings.
#
#   packaging/windows/test-installer.sh dist/KestrovaCloud-2.4.0-setup.exe <portable folder> [2.4.0]
#
# The portable folder is the SRCDIR the setup was made from (or the unzipped
# portable package): every file in it must be installed. With a version, the
# Apps & features entry must show it. With SIGN_CA=FILE (a CA certificate in
# PEM) the installed uninstaller must be signed, and timestamped if at all, by
# certificates of that CA (osslsigncode). Needs Debian's wine64; no display (silent installs show no
# window).
set -uo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then
  echo "usage: $0 SETUP_EXE PORTABLE_FOLDER [VERSION]" >&2
  exit 2
fi
SETUP=$(realpath "$1")
EXPECTED=$(realpath "$2")
VERSION=${3:-}

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine-test-common.sh
source "$here/wine-test-common.sh"
find_wine test-installer

WINEPREFIX=$(mktemp -d)
# No menu entries written into the real home folder.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
cleanup() {
  "$WINESERVER" -k 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

echo "test-installer: $SETUP"
echo "test-installer: expecting the files of $EXPECTED"
echo "test-installer: Wine prefix $WINEPREFIX"
"$WINE" wineboot -i >/dev/null 2>&1
"$WINESERVER" -w

install_paths
UNINSTKEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrovaCloud'
RUNKEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
mapfile -t DIRS < <(cd "$EXPECTED" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r)

run_setup() {  # run_setup SWITCH... ; returns the setup's exit code
  "$WINE" "$SETUP" /S "$@" >/dev/null 2>&1
  local rc=$?
  "$WINESERVER" -w
  return $rc
}

# A silent uninstaller copies itself to the temp folder and returns at once;
# wineserver -w waits for that copy too. This is the way Windows runs it.
run_uninstaller() {
  "$WINE" "$WIN_INSTDIR\\Uninstall.exe" /S >/dev/null 2>&1
  "$WINESERVER" -w
}

# _?= runs the uninstaller in place and waits, so its exit code is seen. NSIS
# wants the path unquoted, and Wine quotes an argument with a space in it:
# the path goes over as separate words, which Windows joins with spaces.
run_uninstaller_in_place() {
  local words
  read -ra words <<<"_?=$WIN_INSTDIR"
  "$WINE" "$WIN_INSTDIR\\Uninstall.exe" /S "${words[@]}" >/dev/null 2>&1
}

none_left() {
  local f d ok=0
  for f in "${FILES[@]}" Uninstall.exe; do
    [ ! -e "$INSTDIR/$f" ] || { echo "        left behind: $f"; ok=1; }
  done
  for d in "${DIRS[@]}"; do
    [ ! -d "$INSTDIR/$d" ] || { echo "        folder left behind: $d"; ok=1; }
  done
  return $ok
}

run_value_is_exe() { [ "$(reg_value "$RUNKEY" "$APPNAME")" = "\"$WIN_INSTDIR\\kestrova-cloud.exe\"" ]; }
no_run_value() { ! reg_value "$RUNKEY" "$APPNAME" >/dev/null; }
uninst_value_is() { [ "$(reg_value "$UNINSTKEY" "$1")" = "$2" ]; }
uninst_value_set() { [ -n "$(reg_value "$UNINSTKEY" "$1")" ]; }
no_uninst_key() { ! "$WINE" reg query "$UNINSTKEY" >/dev/null 2>&1; }

# --- a first install, defaults only -------------------------------------------
check "silent install exits 0" run_setup
check "every packaged file is installed, byte for byte (${#FILES[@]} files)" all_installed
check "the uninstaller is installed" test -f "$INSTDIR/Uninstall.exe"
if [ -n "${SIGN_CA:-}" ]; then
  check "the uninstaller is signed by a certificate of $SIGN_CA" \
    eval 'osslsigncode verify -CAfile "$SIGN_CA" -TSA-CAfile "$SIGN_CA" -in "$INSTDIR/Uninstall.exe" >/dev/null 2>&1'
fi
check "Start-menu shortcut to kestrova-cloud.exe" shortcut_points_at_exe
# Apps & features reads these; "?" stands for any non-empty data.
UNINST_ROWS=(
  "DisplayName|$APPNAME"
  "Publisher|Kestrova"
  "DisplayVersion|${VERSION:-?}"
  "InstallLocation|$WIN_INSTDIR"
  "UninstallString|\"$WIN_INSTDIR\\Uninstall.exe\""
  "NoModify|0x1"
  "NoRepair|0x1"
)
for row in "${UNINST_ROWS[@]}"; do
  name=${row%%|*}
  want=${row#*|}
  if [ "$want" = "?" ]; then
    check "Apps & features: $name is set" uninst_value_set "$name"
  else
    check "Apps & features: $name = $want" uninst_value_is "$name" "$want"
  fi
done
check "not started with Windows unless asked" no_run_value

# With none of the clinic's files in it, nothing is left at all.
run_uninstaller
check "uninstall of an unused install removes every file and folder" none_left
check "... and the install folder itself" test ! -e "$INSTDIR"

# --- reinstalls over the clinic's files, and "Start with Windows" ----------------
# The folder already holds an audit log, as after months of use.
mkdir -p "$INSTDIR"
write_data_files
# Each row runs the setup again over the last one: switch | Run value afterwards.
STARTUP_ROWS=(
  "/STARTWITHWINDOWS|set"
  "|set"                     # a plain upgrade keeps what the user chose
  "/NOSTARTWITHWINDOWS|unset"
  "|unset"
  "/STARTWITHWINDOWS|set"    # left on, so the uninstaller must remove it
)
for row in "${STARTUP_ROWS[@]}"; do
  switch=${row%%|*}
  want=${row##*|}
  # shellcheck disable=SC2086
  check "setup /S ${switch:-(no switch)} exits 0" run_setup $switch
  if [ "$want" = set ]; then
    check "  ... Run value starts kestrova-cloud.exe" run_value_is_exe
  else
    check "  ... no Run value" no_run_value
  fi
  check "  ... audit log, settings and last label untouched" data_files_intact
done

# --- a running program ----------------------------------------------------------
# Wine's cmd.exe stands in for the program: waiting on its input, it keeps
# kestrova-cloud.exe open the way the running program does.
cp "$INSTDIR/kestrova-cloud.exe" "$WINEPREFIX/real-exe"
cp "$WINEPREFIX/drive_c/windows/system32/cmd.exe" "$INSTDIR/kestrova-cloud.exe"
mkfifo "$WINEPREFIX/stdin"
"$WINE" "$WIN_INSTDIR\\kestrova-cloud.exe" <"$WINEPREFIX/stdin" >/dev/null 2>&1 &
holder=$!
sleep 600 >"$WINEPREFIX/stdin" &
feeder=$!
for _ in $(seq 60); do
  pgrep -f '^C:.*kestrova-cloud[.]exe' >/dev/null && break
  sleep 1
done
sleep 2
"$WINE" "$SETUP" /S >/dev/null 2>&1
check "setup over a running program fails" test $? -ne 0
check "  ... and leaves the running exe alone" cmp -s "$WINEPREFIX/drive_c/windows/system32/cmd.exe" "$INSTDIR/kestrova-cloud.exe"
run_uninstaller_in_place
check "uninstall of a running program fails" test $? -ne 0
kill "$feeder" 2>/dev/null
"$WINESERVER" -k
wait "$holder" "$feeder" 2>/dev/null
cp "$WINEPREFIX/real-exe" "$INSTDIR/kestrova-cloud.exe"
check "  ... and deletes nothing" all_installed

# --- uninstall with the clinic's files present --------------------------------------
run_uninstaller
check "uninstall removes every installed file and folder" none_left
check "uninstall keeps audit_log.csv, settings.json and last_label.png" data_files_intact
check "uninstall removes the Start-menu shortcut" test ! -e "$SHORTCUT"
check "uninstall removes the Apps & features entry" no_uninst_key
check "uninstall removes the Run value" no_run_value

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
