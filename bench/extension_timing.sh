#!/usr/bin/env bash
# How fast the browser extension tells the program, in headless Chromium (or
# Firefox ESR, the extension installed by policy) with the real extension and an in-process receiver (the browser tests of
# tests/extension, run RUNS times, each printing its "[ extension ]" figures):
#   - a page's text held after the page loads             goal: 2000 ms
#   - a patient changed in place held after the change    goal: 2000 ms
#   - after a tab moves on, the stand-in (or the next
#     patient) held instead of the patient before         goal: 100 ms
#   - the next patient held after the tab moves on        goal: 2000 ms
# Goals are on the median; min and max are shown. Run it on a quiet machine.
#
#   bash bench/extension_timing.sh [RUNS] [chromium|firefox]    # default 5, chromium; exits 1 over a goal
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
case "${2:-chromium}" in
  chromium) BROWSER=Chromium PROGRAM=chromium ;;
  firefox) BROWSER=Firefox PROGRAM=firefox-esr ;;
  *) echo "the browser is chromium or firefox" >&2; exit 2 ;;
esac
BIN=build/tests/extension/extension_browser_tests
[ -x "$BIN" ] || { echo "build the tests first (bash scripts/build)" >&2; exit 2; }
command -v "$PROGRAM" >/dev/null || { echo "$PROGRAM is not installed (apt-get install $PROGRAM)" >&2; exit 2; }

LINES=$(mktemp)
trap 'rm -f "$LINES"' EXIT
for ((i = 1; i <= RUNS; i++)); do
  "$BIN" --gtest_filter="Browsers/Extension.PatientPageIsHeldAndCaptured/$BROWSER:Browsers/Extension.PatientChangedInPlaceIsHeld/$BROWSER:Moves/TabMovesOn.*/${BROWSER}_*" \
    2>/dev/null | grep '^\[ extension \]' >>"$LINES" || { echo "run $i: a browser test failed" >&2; exit 2; }
done

status=0
figure() {  # NAME GOAL_MS PATTERN
  local values
  values=$(grep -E "$3" "$LINES" | sed -E 's/.*: ([0-9]+) ms.*/\1/' | sort -n)
  [ -n "$values" ] || { echo "$1: no figures"; status=1; return; }
  local n min med max
  n=$(printf '%s\n' "$values" | wc -l)
  min=$(printf '%s\n' "$values" | head -1)
  max=$(printf '%s\n' "$values" | tail -1)
  med=$(printf '%s\n' "$values" | sed -n "$(((n + 1) / 2))p")
  local verdict="goal met"
  if ((med > $2)); then verdict="GOAL MISSED"; status=1; fi
  printf '%-58s n=%-3s min %5s  median %5s  max %5s ms   %s (%s ms)\n' "$1" "$n" "$min" "$med" "$max" "$verdict" "$2"
}
figure "page load -> text held" 2000 'page load -> snapshot held'
figure "in-page patient change -> held" 2000 'in-page patient change -> snapshot held'
figure "tab moves on -> stand-in or next patient held" 100 'switch -> stand-in or next patient held'
figure "tab moves on -> next patient held" 2000 'switch -> next patient held'
exit $status
