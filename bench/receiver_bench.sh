#!/usr/bin/env bash
# Load on the snapshot receiver over loopback with 32 concurrent connections:
# GET /ping (requests/s, p99 latency) and POST /snapshot with a 190 KB text.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=build/bench/receiver_bench_server
[ -x "$BIN" ] || { echo "build first: bash scripts/build" >&2; exit 1; }
DURATION=${DURATION:-10s}

"$BIN" > /tmp/kestrova-bench-port.$$ &
SERVER=$!
trap 'kill $SERVER 2>/dev/null; rm -f /tmp/kestrova-bench-port.$$ /tmp/kestrova-bench-post.$$.lua' EXIT
for _ in $(seq 50); do [ -s /tmp/kestrova-bench-port.$$ ] && break; sleep 0.1; done
PORT=$(cat /tmp/kestrova-bench-port.$$)
URL="http://127.0.0.1:$PORT"

echo "== GET /ping, 32 connections, $DURATION"
wrk -t2 -c32 -d"$DURATION" --latency "$URL/ping"

# A 190 KB page text inside the snapshot JSON.
cat > /tmp/kestrova-bench-post.$$.lua <<'LUA'
local line = "Patient: BRANNOCK, Ruth   DOB: 04/09/1941   URN 12345 Allergies: nil known\n"
local text = string.rep(line, math.floor(190000 / #line))
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"kind":"kestrova-snapshot","url":"https://pms.example/p/1","title":"Ruth","focused":true,"text":"'
  .. text:gsub("\n", "\\n") .. '"}'
LUA
echo
echo "== POST /snapshot (190 KB), 32 connections, $DURATION"
wrk -t2 -c32 -d"$DURATION" --latency -s /tmp/kestrova-bench-post.$$.lua "$URL/snapshot"
