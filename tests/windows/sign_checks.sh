#!/usr/bin/env bash
# What packaging/windows/sign.sh promises the clinic's IT, on a copy of a
# Windows program and of an MSI, with throwaway keys:
#
#   tests/windows/sign_checks.sh PROGRAM.exe PACKAGE.msi
#
# the password read from a file or from the environment and never put on
# osslsigncode's command line (a stand-in osslsigncode first on PATH records
# every command line), a timestamp where the server answers, a signed file
# and a note where none does or none is wanted, and a wrong password or a
# missing certificate that stops with a message and leaves the file as it
# was. Needs osslsigncode, openssl and python3.
set -uo pipefail
if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -f "$2" ]; then
  echo "usage: $0 PROGRAM.exe PACKAGE.msi" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
sign=$here/../../packaging/windows/sign.sh
# shellcheck source=throwaway_signing.sh
source "$here/throwaway_signing.sh"

work=$(mktemp -d)
TSA_PID=""
cleanup() {
  [ -z "$TSA_PID" ] || kill "$TSA_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
make_throwaway_keys "$work/keys" || exit 1
start_tsa "$work/keys" || exit 1
password=$(cat "$work/keys/password")

# Every osslsigncode command line, as the process list would show it.
real=$(command -v osslsigncode) || { echo "sign_checks: osslsigncode is needed" >&2; exit 2; }
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' "$work/argv.log" "$real" >"$work/bin/osslsigncode"
chmod +x "$work/bin/osslsigncode"

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok      $what"; passed=$((passed + 1)); else echo "FAILED  $what"; failed=$((failed + 1)); fi
}

verified() {  # verified FILE: the signature verifies against the throwaway CA
  osslsigncode verify -CAfile "$work/keys/ca.pem" -TSA-CAfile "$work/keys/ca.pem" -in "$1" >"$work/verify.log" 2>&1
}
timestamped() { grep -q '^Timestamp Server Signature verification: ok' "$work/verify.log"; }
not_timestamped() { grep -q '^Timestamp is not available' "$work/verify.log"; }
said() { grep -q -- "$1" "$work/out.log"; }
unchanged() { cmp -s "$1" "$2"; }
password_never_shown() { ! grep -qF -- "$password" "$work/all-out.log" "$work/argv.log"; }

# password | timestamp server | exit | what the signed files carry | a line the output must have
#   password: file (a file, with a line feed after it, as editors leave it),
#   env, wrong (in the environment), missing-pfx
#   timestamp: tsa (the throwaway server), down (a port with nothing on it), none
ROWS=(
  "file|tsa|0|timestamped|signed and timestamped"
  "env|tsa|0|timestamped|signed and timestamped"
  "env|down|0|not_timestamped|no timestamp server answered"
  "env|none|0|not_timestamped|WITHOUT a timestamp (KESTROVA_SIGN_TIMESTAMP_URL is none)"
  "wrong|tsa|1|unchanged|could not sign"
  "missing-pfx|tsa|1|unchanged|names no readable file"
)
# A port that was free a moment ago: nothing answers there.
down_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '%s\n' "$password" >"$work/password-file"
for row in "${ROWS[@]}"; do
  IFS='|' read -r pw ts want_rc want_state want_line <<<"$row"
  env=(PATH="$work/bin:$PATH" KESTROVA_SIGN_PFX="$work/keys/sign.pfx")
  case $pw in
    file) env+=(KESTROVA_SIGN_PASSWORD_FILE="$work/password-file") ;;
    env) env+=(KESTROVA_SIGN_PASSWORD="$password") ;;
    wrong) env+=(KESTROVA_SIGN_PASSWORD="not-$password") ;;
    missing-pfx) env=(PATH="$work/bin:$PATH" KESTROVA_SIGN_PFX="$work/keys/none.pfx" KESTROVA_SIGN_PASSWORD="$password") ;;
  esac
  case $ts in
    tsa) env+=(KESTROVA_SIGN_TIMESTAMP_URL="$TSA_URL") ;;
    down) env+=(KESTROVA_SIGN_TIMESTAMP_URL="http://127.0.0.1:$down_port") ;;
    none) env+=(KESTROVA_SIGN_TIMESTAMP_URL=none) ;;
  esac
  cp "$1" "$work/program.exe"
  cp "$2" "$work/package.msi"
  env -u KESTROVA_SIGN_PASSWORD -u KESTROVA_SIGN_PASSWORD_FILE "${env[@]}" \
    bash "$sign" "$work/program.exe" "$work/package.msi" >"$work/out.log" 2>&1
  rc=$?
  cat "$work/out.log" >>"$work/all-out.log"
  what="password $pw, timestamp server $ts"
  check "$what: exits $want_rc" test "$([ "$rc" -eq 0 ] && echo 0 || echo 1)" = "$want_rc"
  [ "$rc" -eq "$want_rc" ] || [ "$want_rc" -ne 0 ] || sed 's/^/        /' "$work/out.log"
  check "$what: says \"$want_line\"" said "$want_line"
  for f in program.exe package.msi; do
    original=$1
    [ "$f" = package.msi ] && original=$2
    case $want_state in
      timestamped) check "$what: $f verifies, with its timestamp" eval 'verified "$work/$f" && timestamped' ;;
      not_timestamped) check "$what: $f verifies, without a timestamp" eval 'verified "$work/$f" && not_timestamped' ;;
      unchanged) check "$what: $f is left as it was" unchanged "$original" "$work/$f" ;;
    esac
  done
  check "$what: no temporary file left beside the files" test -z "$(find "$work" -maxdepth 1 -name '*.signing' -o -maxdepth 1 -name '*.stamped')"
done
check "the password is never on a command line or in the output" password_never_shown

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
