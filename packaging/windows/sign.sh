#!/usr/bin/env bash
# Authenticode signing of the Windows programs and packages with osslsigncode
# (Debian package osslsigncode).
#
#   packaging/windows/sign.sh [--label NAME] FILE...   signs each FILE (.exe or .msi) in place
#
# (--label names the file in the messages, for a temporary file such as the
# one makensis hands over for its uninstaller.)
#
# scripts/build-windows sources this file and signs the programs before they
# are packed, then the setup exe and the MSI; makensis runs it on the setup's
# uninstaller. The certificate is the clinic's or the vendor's code-signing
# certificate with its private key, as a PKCS#12 file (.pfx or .p12), kept
# outside the repository:
#
#   KESTROVA_SIGN_PFX              path of the PFX file; without it nothing is signed
#   KESTROVA_SIGN_PASSWORD_FILE    a file holding its password (first line), or
#   KESTROVA_SIGN_PASSWORD         the password itself (none: a PFX without one)
#   KESTROVA_SIGN_TIMESTAMP_URL    RFC 3161 timestamp servers, separated by blanks,
#                                  tried in turn (default below); "none" for none
#
# The password never goes on a command line, where other users could read it
# in the process list: osslsigncode reads it from the named file, or from its
# standard input, fed by the shell's own printf. Nothing here prints it. Works
# with Debian 12's osslsigncode (2.5) and later ones.
#
# A signature with a timestamp stays valid after the certificate expires; one
# without stops being valid then. When no timestamp server answers (no
# internet on the build machine, say), the file stays signed without one and a
# note says so: a timestamp can be added later with osslsigncode add.

SIGN_DEFAULT_TIMESTAMP_URLS="http://timestamp.digicert.com http://timestamp.sectigo.com"
# Bound on one timestamp request, so that a server that never answers cannot stall a build.
SIGN_TIMESTAMP_TIMEOUT_S=60
# Set by sign_files: "yes" when every file got a timestamp, "no" when one did not.
SIGN_TIMESTAMPED=yes
# Why later files get no timestamp, once no server answered; a build hands it
# on to the signing runs it starts (makensis's), so that none waits again.
SIGN_NO_TIMESTAMP_WHY=${KESTROVA_SIGN_NO_TIMESTAMP_WHY:-}
SIGN_LABEL=""

sign_configured() { [ -n "${KESTROVA_SIGN_PFX:-}" ]; }

# sign_check: the settings are usable (the files exist and can be read), or a
# message saying which is not and a failure.
sign_check() {
  command -v osslsigncode >/dev/null || { echo "sign: osslsigncode is needed (Debian package osslsigncode)" >&2; return 1; }
  [ -f "$KESTROVA_SIGN_PFX" ] && [ -r "$KESTROVA_SIGN_PFX" ] ||
    { echo "sign: KESTROVA_SIGN_PFX names no readable file: $KESTROVA_SIGN_PFX" >&2; return 1; }
  if [ -n "${KESTROVA_SIGN_PASSWORD_FILE:-}" ]; then
    [ -f "$KESTROVA_SIGN_PASSWORD_FILE" ] && [ -r "$KESTROVA_SIGN_PASSWORD_FILE" ] ||
      { echo "sign: KESTROVA_SIGN_PASSWORD_FILE names no readable file: $KESTROVA_SIGN_PASSWORD_FILE" >&2; return 1; }
  fi
}

# _sign_one FILE DESCRIPTION: signs FILE into FILE.signing with SHA-256, no timestamp.
_sign_one() {
  local args=(sign -pkcs12 "$KESTROVA_SIGN_PFX" -h sha256 -n "$2" -in "$1" -out "$1.signing")
  if [ -n "${KESTROVA_SIGN_PASSWORD_FILE:-}" ]; then
    osslsigncode "${args[@]}" -readpass "$KESTROVA_SIGN_PASSWORD_FILE"
  elif [ -n "${KESTROVA_SIGN_PASSWORD:-}" ]; then
    # /dev/stdin rather than "-": Debian 12's osslsigncode (2.5) reads a password only from a file.
    printf "%s" "$KESTROVA_SIGN_PASSWORD" | osslsigncode "${args[@]}" -readpass /dev/stdin
  else
    osslsigncode "${args[@]}"
  fi
}

# _timestamp_one FILE: adds a timestamp to the signed FILE.signing, or fails.
_timestamp_one() {
  local url urls=() args=()
  read -ra urls <<<"$1"
  for url in "${urls[@]}"; do args+=(-ts "$url"); done
  timeout "$SIGN_TIMESTAMP_TIMEOUT_S" osslsigncode add "${args[@]}" -in "$2.signing" -out "$2.stamped"
}

# sign_files FILE...: signs each file in place; fails when one cannot be
# signed (a wrong password, a damaged file), never for want of a timestamp.
sign_files() {
  sign_check || return 1
  local urls=${KESTROVA_SIGN_TIMESTAMP_URL-$SIGN_DEFAULT_TIMESTAMP_URLS} f desc log shown
  [ "$urls" != none ] && [ -n "$urls" ] || SIGN_NO_TIMESTAMP_WHY="KESTROVA_SIGN_TIMESTAMP_URL is none"
  log=$(mktemp)
  for f in "$@"; do
    case "$f" in
      *setup.exe|*.msi) desc="Kestrova Cloud Setup" ;;
      *) desc="Kestrova Cloud" ;;
    esac
    shown=${SIGN_LABEL:-$(basename "$f")}
    rm -f "$f.signing" "$f.stamped"
    if ! _sign_one "$f" "$desc" >"$log" 2>&1; then
      echo "sign: could not sign $shown ($f):" >&2
      sed 's/^/sign:   /' "$log" >&2
      rm -f "$f.signing" "$log"
      return 1
    fi
    if [ -n "$SIGN_NO_TIMESTAMP_WHY" ]; then
      SIGN_TIMESTAMPED=no
      echo "sign: $shown signed WITHOUT a timestamp ($SIGN_NO_TIMESTAMP_WHY)"
    elif _timestamp_one "$urls" "$f" >"$log" 2>&1; then
      mv "$f.stamped" "$f.signing"
      echo "sign: $shown signed and timestamped"
    else
      SIGN_TIMESTAMPED=no
      rm -f "$f.stamped"
      echo "sign: NOTE: no timestamp server answered ($urls):"
      { grep -m 3 -iE 'fail|error|refused|known' "$log" || true; } | sed 's/^/sign:   /'
      echo "sign: $shown is signed WITHOUT a timestamp: its signature stops being valid when the" \
           "certificate expires. Sign again where a timestamp server is reachable, or add one later with" \
           "osslsigncode add -ts URL -in FILE -out FILE2."
      # Later files would only wait for the same servers again.
      SIGN_NO_TIMESTAMP_WHY="no timestamp server answered"
    fi
    mv "$f.signing" "$f"
  done
  rm -f "$log"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  if [ "${1:-}" = --label ] && [ $# -ge 2 ]; then
    SIGN_LABEL=$2
    shift 2
  fi
  if [ $# -eq 0 ]; then
    echo "usage: $0 FILE... (with KESTROVA_SIGN_PFX and its password set, see the top of this file)" >&2
    exit 2
  fi
  sign_configured || { echo "sign: KESTROVA_SIGN_PFX is not set: nothing to sign with" >&2; exit 2; }
  sign_files "$@"
fi
