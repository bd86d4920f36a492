#!/usr/bin/env bash
# Times the browser extension's page reader (extension/extract.js) in headless
# Chromium on bench/extension_extract.html: a record page of about 200 KB of
# text with three frames, an open and a closed shadow root, form fields and
# hidden copies, its history drawn once as a <table> and once with <div>s.
# One "read" is the whole tab: the top document and its three frames.
# Goal: a median read of at most 30 ms, after a change to the page.
#
#   bash bench/extension_extract.sh      # prints the figures; exits 1 over the goal
set -euo pipefail
cd "$(dirname "$0")/.."
GOAL_MS=${GOAL_MS:-30}
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || { echo "chromium is not installed (apt-get install chromium)" >&2; exit 2; }

PROFILE=$(mktemp -d /tmp/kestrova-extract-bench.XXXXXX)
trap 'rm -rf "$PROFILE"' EXIT

status=0
for layout in table divs; do
  query=""
  [ "$layout" = divs ] && query="?divs"
  # --dump-dom prints the page once it has loaded; the page times the reader
  # in its load event and writes the figures into itself.
  OUT=$(timeout 120 "$CHROMIUM" --headless=new --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$PROFILE" --allow-file-access-from-files \
    --dump-dom "file://$PWD/bench/extension_extract.html$query" 2>/dev/null)
  RESULT=$(printf '%s\n' "$OUT" | sed -n '/<pre id="result">/,/<\/pre>/p' | sed -e 's/<[^>]*>//g')
  [ -n "$RESULT" ] || { echo "the benchmark page gave no result" >&2; exit 2; }
  echo "== history as $layout"
  echo "$RESULT"
  case "$RESULT" in *"checks ok"*) ;; *) echo "the reader's output is wrong" >&2; status=1 ;; esac
  AFTER=$(printf '%s\n' "$RESULT" | awk '$1 == "after_change_median_ms" { print $2 }')
  if awk -v m="$AFTER" -v g="$GOAL_MS" 'BEGIN { exit !(m <= g) }'; then
    echo "goal met: median read after a change ${AFTER} ms <= ${GOAL_MS} ms"
  else
    echo "GOAL MISSED: median read after a change ${AFTER} ms > ${GOAL_MS} ms"
    status=1
  fi
done
exit $status
