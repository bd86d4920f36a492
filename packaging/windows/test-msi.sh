#!/usr/bin/env bash
# Runs the Windows Installer package under Wine, in a throwaway prefix, and
# checks what a clinic's IT provider relies on: a silent per-user install of
# every file of the portable folder with the Start-menu shortcut and the Apps &
# features entry, a program that starts from where it was installed, upgrades
# that replace the installed version and never a newer one, no install over
# the setup exe's, and a silent uninstall that removes the program but keeps
# the audit log and settings.
#
#   packaging/windows/test-msi.sh dist/KestrovaCloud-2.4.msi <portable folder> [2.4.0]
#
# The portable folder is the one the package was made from: every file in it
# must be installed. With a version, the package and Apps & features must show
# it. Needs Debian's wine64, Xvfb and xdotool (the program's window), msiinfo
# (msitools); with wixl it also builds a newer package for the upgrade.
set -uo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then
  echo "usage: $0 PACKAGE_MSI PORTABLE_FOLDER [VERSION]" >&2
  exit 2
fi
MSI=$(realpath "$1")
EXPECTED=$(realpath "$2")
VERSION=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=wine-test-common.sh
source "$here/wine-test-common.sh"
find_wine test-msi
for tool in msiinfo Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "test-msi: $tool is needed (Debian: msitools, xvfb, xdotool)" >&2; exit 2; }
done

# winemenubuilder would copy the Start-menu shortcut into this Linux user's
# own menus; the prefix is thrown away, so are its shortcuts.
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
xvfb=""
cleanup() {
  "$WINESERVER" -k 2>/dev/null
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

echo "test-msi: $MSI"
echo "test-msi: expecting the files of $EXPECTED"
echo "test-msi: Wine prefix $WINEPREFIX"
"$WINE" wineboot -i >/dev/null 2>&1
"$WINESERVER" -w

install_paths
# The setup exe's Apps & features key (UNINSTKEY in installer.nsi).
SETUPEXE_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KestrovaCloud'

msi_property() {  # msi_property PACKAGE NAME: the value in the package's Property table
  msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}
# Windows Installer keeps a product under its code "packed": the first three
# groups reversed, then each byte's two digits swapped.
packed_code() {
  local g=${1//[\{\}-]/} out="" i
  for i in 7 6 5 4 3 2 1 0 11 10 9 8 15 14 13 12; do out+=${g:i:1}; done
  for ((i = 16; i < 32; i += 2)); do out+=${g:i+1:1}${g:i:1}; done
  echo "$out"
}

PRODUCT=$(msi_property "$MSI" ProductCode)
PRODUCT_VERSION=$(msi_property "$MSI" ProductVersion)

# msiexec is a Windows program: it takes the package by its Windows path.
run_msiexec() {  # run_msiexec /i|/x PACKAGE ; returns msiexec's exit code
  local rc
  "$WINE" msiexec "$1" "Z:${2//\//\\}" /qn >/dev/null 2>&1
  rc=$?
  "$WINESERVER" -w
  return $rc
}
msi_install() { run_msiexec /i "$1"; }
msi_uninstall() { run_msiexec /x "$1"; }
msi_install_fails() { ! run_msiexec /i "$1"; }

key_exists() { "$WINE" reg query "$1" >/dev/null 2>&1; }
# Apps & features lists a Windows Installer product under its code. Wine
# keeps that key under HKLM even for a per-user product: both hives are asked.
arp_key() {  # arp_key PRODUCTCODE: prints the product's Apps & features key
  local hive
  for hive in HKCU HKLM; do
    key_exists "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" &&
      { echo "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1"; return 0; }
  done
  return 1
}
arp_value_is() { local key; key=$(arp_key "$1") && [ "$(reg_value "$key" "$2")" = "$3" ]; }
no_arp_entry() { ! arp_key "$1" >/dev/null; }
# A per-user product is registered in the user's hive, a per-machine one in HKLM.
registered_for_user() {
  key_exists "HKCU\\Software\\Microsoft\\Installer\\Products\\$(packed_code "$1")" &&
    ! key_exists "HKLM\\Software\\Classes\\Installer\\Products\\$(packed_code "$1")"
}
not_registered() {
  ! key_exists "HKCU\\Software\\Microsoft\\Installer\\Products\\$(packed_code "$1")" &&
    ! key_exists "HKLM\\Software\\Classes\\Installer\\Products\\$(packed_code "$1")"
}
# Word Count bit 8 of the summary: elevated privileges are not required.
needs_no_elevation() {
  local words
  words=$(msiinfo suminfo "$MSI" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
  [ -n "$words" ] && (((words & 8) != 0))
}


nothing_installed() { [ ! -e "$INSTDIR/kestrova-cloud.exe" ] && [ ! -e "$SHORTCUT" ]; }

# Nothing in the folder but the clinic's data files.
only_data_files_left() {
  local path ok=0 rel
  while IFS= read -r -d '' path; do
    rel=${path#"$INSTDIR/"}
    case " ${DATAFILES[*]} " in *" $rel "*) continue ;; esac
    echo "        left behind: $rel"
    ok=1
  done < <(find "$INSTDIR" -mindepth 1 -print0 2>/dev/null)
  return $ok
}




# The installed program on a private X server, as the shortcut starts it: true
# once its main window is up. Then it is stopped.
starts_from_install() {
  if [ -z "$xvfb" ]; then
    exec 3<>"$WINEPREFIX/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 20); do [ -s "$WINEPREFIX/display" ] && break; sleep 0.5; done
    DISPLAY=:$(head -1 "$WINEPREFIX/display")
    export DISPLAY
  fi
  # A port of its own for the extension's receiver: 8471 may be taken here.
  local port program ok=1
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  (cd "$INSTDIR" && KESTROVA_RECEIVER_PORT=$port exec "$WINE" "$WIN_INSTDIR\\kestrova-cloud.exe" \
     >"$WINEPREFIX/program.log" 2>&1) &
  program=$!
  for _ in $(seq 120); do
    if xdotool search --name "^$APPNAME cloud-" >/dev/null 2>&1; then ok=0; break; fi
    kill -0 "$program" 2>/dev/null || break
    sleep 0.5
  done
  if [ $ok -eq 0 ]; then
    echo "        window: $(xdotool search --name "^$APPNAME cloud-" getwindowname 2>/dev/null | head -1)"
  else
    echo "        no main window within 60 s; the program said:"
    tail -5 "$WINEPREFIX/program.log" | sed 's/^/        /'
  fi
  kill "$program" 2>/dev/null
  "$WINESERVER" -k 2>/dev/null
  wait "$program" 2>/dev/null
  "$WINESERVER" -w
  return $ok
}

# --- the package itself -----------------------------------------------------------
check "the package asks for no elevation" needs_no_elevation
[ -z "$VERSION" ] || check "the package's version is $VERSION" test "$PRODUCT_VERSION" = "$VERSION"

# --- not over the setup exe's install ---------------------------------------------
# Its Apps & features key is what the package looks for.
"$WINE" reg add "$SETUPEXE_KEY" /v InstallLocation /d "$WIN_INSTDIR" /f >/dev/null 2>&1
check "install for a user who has the setup exe's install fails" msi_install_fails "$MSI"
check "  ... and installs nothing" nothing_installed
"$WINE" reg delete "$SETUPEXE_KEY" /f >/dev/null 2>&1

# --- a first install ------------------------------------------------------------------
check "silent install exits 0" msi_install "$MSI"
check "every packaged file is installed, byte for byte (${#FILES[@]} files)" all_installed
check "Start-menu shortcut to kestrova-cloud.exe" shortcut_points_at_exe
check "registered for this user, not for the machine" registered_for_user "$PRODUCT"
# Apps & features reads these.
ARP_ROWS=(
  "DisplayName|$APPNAME"
  "Publisher|Kestrova"
  "DisplayVersion|$PRODUCT_VERSION"
  "InstallLocation|$WIN_INSTDIR\\"
  "NoModify|0x1"
  "NoRepair|0x1"
)
for row in "${ARP_ROWS[@]}"; do
  check "Apps & features: ${row%%|*} = ${row#*|}" arp_value_is "$PRODUCT" "${row%%|*}" "${row#*|}"
done
check "the program starts from the install folder" starts_from_install

# With none of the clinic's files in it, nothing is left at all.
check "uninstall of an unused install exits 0" msi_uninstall "$MSI"
check "  ... and removes the install folder" test ! -e "$INSTDIR"

# --- reinstalls and upgrades over the clinic's files --------------------------------
check "silent install exits 0" msi_install "$MSI"
write_data_files
check "the same package again exits 0" msi_install "$MSI"
check "  ... audit log, settings and last label untouched" data_files_intact
check "  ... every packaged file still installed" all_installed
installed=$MSI
# Packages built again from the same folder, each installed over the last: a
# rebuild of the same version (a new product code) and the next version. The
# one installed must make way each time, never stay beside it.
if command -v wixl >/dev/null; then
  IFS=. read -r major minor build <<<"$PRODUCT_VERSION"
  newer_version=$major.$minor.$((build + 1))
  for row in "$PRODUCT_VERSION|rebuild" "$newer_version|newer"; do
    version=${row%%|*}
    package=$WINEPREFIX/${row#*|}.msi
    if ! bash "$here/make-msi.sh" "$EXPECTED" "$version" "$package" >"$WINEPREFIX/make-msi.log" 2>&1; then
      check "make-msi.sh builds $version" false
      sed 's/^/        /' "$WINEPREFIX/make-msi.log"
      continue
    fi
    old_product=$(msi_property "$installed" ProductCode)
    product=$(msi_property "$package" ProductCode)
    check "a ${row#*|} $version over the installed one exits 0" msi_install "$package"
    check "  ... Apps & features shows it, $version" arp_value_is "$product" DisplayVersion "$version"
    check "  ... the one before is gone from Apps & features" no_arp_entry "$old_product"
    check "  ... and from the user's products" not_registered "$old_product"
    check "  ... audit log, settings and last label untouched" data_files_intact
    check "  ... every packaged file installed" all_installed
    installed=$package
  done
  if [ "$installed" != "$MSI" ]; then
    product=$(msi_property "$installed" ProductCode)
    check "$PRODUCT_VERSION over $newer_version fails" msi_install_fails "$MSI"
    check "  ... and leaves $newer_version installed" arp_value_is "$product" DisplayVersion "$newer_version"
    check "  ... with every packaged file" all_installed
  fi
else
  echo "skip    upgrades (no wixl to build a package)"
fi

# --- uninstall with the clinic's files present --------------------------------------
installed_product=$(msi_property "$installed" ProductCode)
check "silent uninstall exits 0" msi_uninstall "$installed"
check "  ... leaves nothing in the folder but the clinic's files" only_data_files_left
check "  ... keeps audit_log.csv, settings.json and last_label.png unchanged" data_files_intact
check "  ... removes the Start-menu shortcut" test ! -e "$SHORTCUT"
check "  ... removes the Apps & features entry" no_arp_entry "$installed_product"
check "  ... and the product's registration" not_registered "$installed_product"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
