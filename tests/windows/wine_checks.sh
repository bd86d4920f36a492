#!/usr/bin/env bash
# The Windows program under Wine, on a private X server, checked from Linux:
#   1. kestrova-cloud.exe starts and its main window appears (screenshot kept);
#   2. the receiver answers curl on loopback; an extension origin may post,
#      a "null" origin may not;
#   3. kestrova-inspect.exe prints through a Wine COM port onto the printer
#      simulator, raster for raster as the Linux build; a silent printer gives
#      the clear error within its bound;
#   4. kestrova-inspect.exe banner gives the same JSON as the Linux build;
#   5. the hotkey registers, and a Ctrl+F12 from xdotool opens the popup:
#      first with no snapshot (the screen reader fails at once, as Wine has
#      no UI Automation, and the program lives on), then with a posted one.
#
#   tests/windows/wine_checks.sh PROGRAM_DIR LINUX_BUILD_DIR [ARTIFACT_DIR]
# PROGRAM_DIR is the portable folder (kestrova-cloud.exe and its DLLs);
# LINUX_BUILD_DIR holds the Linux kestrova-inspect (the simulator and the
# reference renderer). Exits 1 when a check fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program_src=$(cd "$1" && pwd)
linux_build=$(cd "$2" && pwd)
artifacts=${3:-$PWD/wine-artifacts}
mkdir -p "$artifacts"
WINE=${WINE:-/usr/lib/wine/wine64}
INSPECT=$linux_build/kestrova-inspect

work=$(mktemp -d /tmp/kestrova-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "wine: ok      $*"; }
fail() { echo "wine: FAILED  $*"; failures=$((failures + 1)); }
# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
  local until=$((SECONDS + $1)); shift
  while ((SECONDS < until)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.5; done
  return 1
}

# press_for_popup: Ctrl+F12 to the main window until the popup shows; prints its id.
press_for_popup() {
  local main attempt
  main=$(xdotool search --name '^Kestrova Cloud cloud-' | head -1)
  for attempt in 1 2 3; do
    [ -n "$main" ] && xdotool windowactivate "$main" 2>/dev/null
    xdotool key --clearmodifiers ctrl+F12
    if wait_for 15 xdotool search --name '^Kestrova Cloud - check details$'; then
      xdotool search --name '^Kestrova Cloud - check details$' | head -1
      return 0
    fi
  done
  return 1
}
close_popup() {
  xdotool key --window "$1" Escape 2>/dev/null || true
  wait_for 10 bash -c "! xdotool search --name '^Kestrova Cloud - check details$'"
}

# A private X server on a free display.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "wine: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

echo "wine: making a Wine prefix"
start=$SECONDS
"$WINE" wineboot -i >"$work/wineboot.log" 2>&1
echo "wine: prefix ready after $((SECONDS - start)) s"

# The program keeps its files beside the executable: a writable copy.
program=$work/program
cp -r "$program_src" "$program"

# --- 1 and 5: the main window, the hotkey --------------------------------
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$program" && KESTROVA_RECEIVER_PORT=$port exec "$WINE" kestrova-cloud.exe >"$work/cloud.log" 2>&1) &
pids+=($!)
if wait_for 60 xdotool search --name '^Kestrova Cloud cloud-'; then
  pass "1. the main window appeared: $(xdotool search --name '^Kestrova Cloud cloud-' getwindowname | head -1)"
  sleep 2
  python3 "$here/../support/xshot.py" "$artifacts/wine-main-window.png" && echo "wine:         screenshot $artifacts/wine-main-window.png"
else
  fail "1. no main window within 60 s"; cat "$work/cloud.log"
fi

# --- 5, first: no snapshot, so the capture reads the screen -------------
# Wine has no UI Automation server: the reader must fail as a capture that
# found nothing (the popup opens for typing), not take the program down.
if popup=$(press_for_popup); then
  sleep 1
  python3 "$here/../support/xshot.py" "$artifacts/wine-popup-screen-reading.png"
  close_popup "$popup"
  # The capture's worker ends after the popup is up; the program must outlive it.
  sleep 3
  said=$(grep -m1 'Could not read a patient\|capture' "$work/cloud.log" | tr -d '\r')
  if grep -q "Unhandled\|timed out" "$work/cloud.log" || ! xdotool search --name '^Kestrova Cloud cloud-' >/dev/null; then
    fail "5. after the screen-reading capture the program fell over or waited out its time-out"; tail -20 "$work/cloud.log"
  else
    pass "5. with no snapshot the screen reader failed cleanly at once: the popup opened for typing ($said)"
  fi
else
  fail "5. with no snapshot, Ctrl+F12 did not open the popup"; tail -20 "$work/cloud.log"
fi

# --- 2: the receiver from Linux ------------------------------------------
url=http://127.0.0.1:$port
if wait_for 20 curl -sf "$url/ping" && [ "$(curl -s "$url/ping")" = kestrova ]; then
  pass "2. curl $url/ping answers kestrova"
else
  fail "2. no answer to $url/ping"
fi
body='{"kind":"kestrova-snapshot","text":"Patient: BRANNOCK, Ruth  DOB: 04/09/1941","url":"https://pms.example/p/1","title":"Ruth","focused":true}'
extension=$(curl -s -o /dev/null -w '%{http_code}' -H 'Origin: chrome-extension://jbagcjekhlgjniofcgllfhklfpcpcklp' \
  -H 'Content-Type: text/plain' --data-binary "$body" "$url/snapshot")
null_origin=$(curl -s -o /dev/null -w '%{http_code}' -H 'Origin: null' -H 'Content-Type: text/plain' \
  --data-binary "$body" "$url/snapshot")
if [ "$extension" = 200 ] && [ "$null_origin" = 403 ]; then
  pass "2. a post from the extension's origin is taken (200), one from origin null refused (403)"
else
  fail "2. posts answered $extension (extension origin, want 200) and $null_origin (origin null, want 403)"
fi

# The posted page is fresh in the store, so the hotkey's capture finds it
# without the screen. Wine has no UI Automation server; the popup must open
# either way.
if grep -q "\[F12 Hotkey\] Registered Ctrl+F12 successfully" "$work/cloud.log"; then
  pass "5. the console says: $(grep -m1 'Registered Ctrl+F12' "$work/cloud.log" | tr -d '\r')"
else
  fail "5. the hotkey did not register"; cat "$work/cloud.log"
fi
if popup=$(press_for_popup); then
  # The window's title says a popup is up, not whose: the program's own
  # line for the capture names the patient it pre-filled.
  captured=$(grep -a -m1 '\[Cloud\] Captured: ' "$work/cloud.log" | tr -d '\r')
  if [[ "$captured" == *"Captured: Ruth Brannock DOB 04/09/1941 via extension"* ]]; then
    pass "5. xdotool Ctrl+F12 opened the popup with the posted patient ($captured)"
  else
    fail "5. the popup opened, but not with the posted patient: ${captured:-no capture line}"; tail -20 "$work/cloud.log"
  fi
  sleep 1
  python3 "$here/../support/xshot.py" "$artifacts/wine-popup.png"
  close_popup "$popup"
else
  fail "5. xdotool Ctrl+F12 did not open the popup"; tail -20 "$work/cloud.log"
fi

# --- 3: printing through a Wine COM port ---------------------------------
jobs=$work/jobs; mkdir -p "$jobs"
"$INSPECT" simulate-printer --out "$jobs" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
wait_for 10 test -s "$work/sim.out"
device=$(head -1 "$work/sim.out")
ln -sfn "$device" "$WINEPREFIX/dosdevices/com5"
now="2026-12-15 09:05"
label=(--name "Ruth Brannock" --dob 04/09/1941 --clinic "Harbourside Family Practice" --notes Fasting --now "$now")
out=$(cd "$program" && timeout 60 "$WINE" kestrova-inspect.exe print --port COM5 "${label[@]}" 2>"$work/print.err" | tr -d '\r')
if echo "$out" | grep -q '"ok": *true' && wait_for 10 test -s "$jobs/job-1.png"; then
  pass "3. kestrova-inspect.exe print --port COM5 printed on the simulator: $(echo $out)"
  "$INSPECT" label "${label[@]}" --out "$work/linux.png" >/dev/null 2>&1
  cp "$jobs/job-1.png" "$artifacts/wine-printed.png"; cp "$work/linux.png" "$artifacts/linux-rendered.png"
  # Same size and the same text in the same places. Not pixel for pixel: the
  # Linux build draws glyphs with FreeType, the Windows build with the Windows
  # font engine (Wine's here), and the two shade glyph edges differently, so
  # edge pixels fall either side of the black threshold. Every black pixel must
  # have a black pixel within 2 px in the other raster, but for stray edge
  # pixels (at most 0.5% of the ink; one changed letter leaves about 4%).
  python3 "$here/pngdiff.py" "$jobs/job-1.png" "$work/linux.png" >"$work/exact.txt"
  if python3 "$here/pngdiff.py" "$jobs/job-1.png" "$work/linux.png" --near 2 --allow 0.005 >"$work/diff.txt"; then
    pass "3. the printed raster matches the Linux build's: $(tail -1 "$work/exact.txt"); $(tail -1 "$work/diff.txt")"
  else
    fail "3. the printed raster differs from the Linux build's: $(tr '\n' ' ' <"$work/diff.txt")"
  fi
else
  fail "3. the print on COM5 failed: $out $(cat "$work/print.err")"
fi
"$INSPECT" simulate-printer --silent --out "$jobs" >"$work/silent.out" 2>/dev/null &
pids+=($!)
wait_for 10 test -s "$work/silent.out"
ln -sfn "$(head -1 "$work/silent.out")" "$WINEPREFIX/dosdevices/com6"
t0=$(date +%s.%N)
out=$(cd "$program" && timeout 60 "$WINE" kestrova-inspect.exe print --port COM6 --name "Ruth Brannock" 2>/dev/null | tr -d '\r')
took=$(python3 -c "import time; print(round(time.time() - $t0, 1))")
# 3.6 s for the first command by the printing rules; Wine's start-up on top.
if echo "$out" | grep -q 'The printer did not answer.' && python3 -c "import sys; sys.exit(0 if $took < 12 else 1)"; then
  pass "3. a silent printer on COM6: \"The printer did not answer.\" after $took s (process start included)"
else
  fail "3. a silent printer on COM6 gave: $out after $took s"
fi

# --- 4: the recogniser gives the same answer -----------------------------
fixture=$here/../tools/fixtures/clinic_page.txt
linux_json=$("$INSPECT" --today 2026-06-15 banner "$fixture" 2>/dev/null)
wine_json=$(cd "$program" && "$WINE" kestrova-inspect.exe --today 2026-06-15 banner "Z:$fixture" 2>/dev/null | tr -d '\r')
if [ -n "$linux_json" ] && [ "$linux_json" = "$wine_json" ]; then
  pass "4. banner on $(basename "$fixture") gives the same JSON as the Linux build"
else
  fail "4. banner differs: Linux $linux_json / Wine $wine_json"
fi

cp "$work/cloud.log" "$artifacts/wine-cloud.log" 2>/dev/null
echo "wine: $failures check(s) failed"
exit $((failures > 0))
