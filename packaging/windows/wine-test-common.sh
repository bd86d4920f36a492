# Shared by the setup's and the MSI's tests under Wine (sourced, not run):
# Wine itself, the tally of checks, the per-user install folder, the
# program's files, and the clinic's data files that no package may touch.

# Debian keeps wine64 and wineserver in /usr/lib/wine, off PATH.
# find_wine TEST_NAME: sets WINE and WINESERVER, or exits 2 saying what is missing.
find_wine() {
  WINE=$(command -v wine64 || true)
  [ -n "$WINE" ] || { [ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64; }
  [ -n "$WINE" ] || WINE=$(command -v wine || true)
  WINESERVER=$(command -v wineserver || true)
  [ -n "$WINESERVER" ] || { [ -x /usr/lib/wine/wineserver ] && WINESERVER=/usr/lib/wine/wineserver; }
  if [ -z "$WINE" ] || [ -z "$WINESERVER" ]; then
    echo "$1: wine64 and wineserver are needed (Debian package wine64)" >&2
    exit 2
  fi
}

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok      $what"
    passed=$((passed + 1))
  else
    echo "FAILED  $what"
    failed=$((failed + 1))
  fi
}

# install_paths: the per-user install folder in $WINEPREFIX, its shortcut,
# the clinic's data files, and FILES, the program's files in the portable
# folder $EXPECTED (the data files are never packaged, even when they were
# left in that folder).
install_paths() {
  WINUSER=$(id -un)
  APPNAME="Kestrova Cloud"
  INSTDIR="$WINEPREFIX/drive_c/users/$WINUSER/AppData/Local/Programs/$APPNAME"
  WIN_INSTDIR="C:\\users\\$WINUSER\\AppData\\Local\\Programs\\$APPNAME"
  SHORTCUT="$WINEPREFIX/drive_c/users/$WINUSER/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$APPNAME.lnk"
  DATAFILES=(audit_log.csv settings.json last_label.png)
  mapfile -t FILES < <(cd "$EXPECTED" && find . -type f ! -name audit_log.csv ! -name settings.json \
                                              ! -name last_label.png -printf '%P\n' | LC_ALL=C sort)
}

reg_value() {  # reg_value KEY NAME: prints the data, fails when there is no such value
  # reg prints "    NAME    REG_TYPE    DATA"; names may hold spaces, so match the whole lead.
  "$WINE" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" 'index($0, "    " name "    REG_") == 1 {
                        rest = substr($0, length(name) + 9); sub(/^REG_[A-Z_]+ */, "", rest); print rest; found = 1 }
                      END { exit !found }'
}

# same_files FROM TO WHAT FILE...: each FILE the same in FROM and TO; the
# ones that are not are named after WHAT.
same_files() {
  local from=$1 to=$2 what=$3 f ok=0
  shift 3
  for f in "$@"; do
    cmp -s "$from/$f" "$to/$f" || { echo "        $what: $f"; ok=1; }
  done
  return $ok
}

all_installed() { same_files "$EXPECTED" "$INSTDIR" "not installed as packaged" "${FILES[@]}"; }

# The clinic's files, as after months of use, and a copy to compare with.
write_data_files() {
  printf 'timestamp,name,dob,source,success,error\r\n2024-05-01T09:12:00,TEST PATIENT,01/02/1945,cloud,yes,\r\n' \
    >"$INSTDIR/audit_log.csv"
  printf '{\n  "com_port": "COM7",\n  "hotkey": "Ctrl+F11"\n}' >"$INSTDIR/settings.json"
  printf 'not really a png\n' >"$INSTDIR/last_label.png"
  mkdir -p "$WINEPREFIX/data-copy"
  local f
  for f in "${DATAFILES[@]}"; do cp "$INSTDIR/$f" "$WINEPREFIX/data-copy/$f"; done
}

data_files_intact() { same_files "$WINEPREFIX/data-copy" "$INSTDIR" "changed or gone" "${DATAFILES[@]}"; }

shortcut_points_at_exe() { [ -f "$SHORTCUT" ] && grep -aq 'kestrova-cloud.exe' "$SHORTCUT"; }
