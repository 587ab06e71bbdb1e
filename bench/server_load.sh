#!/usr/bin/env bash
# Load test of fablewick-server on loopback with wrk: requests per second and 99th-percentile
# latency of getplayerdata and of savedata/choice at 1, 64 and 256 connections; then the memory
# that 1 000 idle TCP and 1 000 idle TLS connections cost the server, and how long a fresh client
# waits for an answer while they are held.
#
#   bench/server_load.sh [SERVER_BINARY] [SECONDS]
#   environment: FW_SYNCHRONOUS=NORMAL, FW_THREADS=N (front workers), FW_PARTS="read write idle",
#   FW_CONNS="1 64 256"
#
# Makes a throwaway data folder (its own CA), imports the test fixture book, serves on a free
# port, runs wrk, stops the server. curl validates the certificate against that CA; wrk itself
# does not check certificates.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
server="${1:-$root/build/bin/fablewick-server}"
seconds="${2:-10}"
library="$root/tests/gameserver/fixtures/library"
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)"; exit 1; }
[ -x "$server" ] || { echo "no server at $server (build the target fablewick-server)"; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" init "$work/srv" --port 0 >/dev/null
"$server" import "$work/srv" "$library" >/dev/null
# FW_SYNCHRONOUS=NORMAL measures the cheaper (crash-safe, not power-cut-safe) commit. Every client
# here is one address and one account, so the per-address limit and the write rate limit are off;
# FW_THREADS sets the front's workers.
python3 - "$work/srv/server.json" <<PY
import json, sys
path = sys.argv[1]
s = json.load(open(path))
s.update({"synchronous": "${FW_SYNCHRONOUS:-FULL}", "connectionsPerAddress": 0, "writeBurst": 0})
if "${FW_THREADS:-}": s["threads"] = int("${FW_THREADS:-0}")
json.dump(s, open(path, "w"), indent=2)
PY
"$server" serve "$work/srv" >"$work/out" 2>"$work/access.log" &
pid=$!
for _ in $(seq 100); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
base="$(sed -n 's/.*listening on //p' "$work/out")"
[ -n "$base" ] || { echo "server did not start"; cat "$work/access.log"; exit 1; }

curl_() { curl -sf --cacert "$work/srv/ca.pem" "$@"; }
token="$(curl_ "$base/api/gettoken/bench-device" | sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')"
session="$(curl_ "$base/api/startserie/101?api_token=$token" | sed 's/.*"SessionId":\([0-9]*\).*/\1/')"
echo "server $base, session $session, ${seconds}s per run, $(nproc) cores, synchronous=${FW_SYNCHRONOUS:-FULL}"

run() {  # name connections [wrk args...]
  local name="$1" conns="$2"; shift 2
  local threads=$(( conns < 8 ? conns : 8 ))
  local out
  out="$(wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency "$@")"
  local rps p99 errors
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  errors="$(grep -E 'Non-2xx|Socket errors|non-2xx or errors' <<<"$out" | tr '\n' ' ' || true)"
  printf '%-22s %3d conns  %10s req/s  p99 %8s  %s\n' "$name" "$conns" "$rps" "$p99" "$errors"
}

parts=" ${FW_PARTS:-read write idle} "  # which of the three to run
conns="${FW_CONNS:-1 64 256}"
[[ "$parts" == *" read "* ]] && for c in $conns; do
  run getplayerdata "$c" "$base/api/getplayerdata/?api_token=$token"
done
[[ "$parts" == *" write "* ]] && for c in $conns; do
  FW_PATH="/api/savedata/choice?api_token=$token" FW_SESSION="$session" \
    run savedata/choice "$c" -s "$root/bench/server_save.lua" "$base/api/savedata/choice"
done

# Idle connections: the server's resident memory and threads before and while they are held.
port="${base##*:}"
status_() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$pid/status"; }
idle="${FW_IDLE:-1000}"
[[ "$parts" == *" idle "* ]] && for mode in tcp tls; do
  tls=()
  [ "$mode" = tls ] && tls=(--tls "$work/srv/ca.pem")
  rss0="$(status_ VmRSS)"
  coproc HOLD { python3 "$root/bench/hold_connections.py" 127.0.0.1 "$port" "$idle" "${tls[@]}" --seconds 60 2>&1; }
  read -r line <&"${HOLD[0]}" || line="holder failed"
  while [[ "$line" != held* && "$line" != "holder failed" ]]; do read -r line <&"${HOLD[0]}" || line="holder failed"; done
  sleep 0.5
  rss1="$(status_ VmRSS)"
  threads="$(status_ Threads)"
  fresh="$(curl -s -o /dev/null -w '%{time_total}s' --max-time 10 --cacert "$work/srv/ca.pem" \
             "$base/api/getplayerdata/?api_token=$token")" || fresh="no answer in 10s"
  held="${line#held }"
  per=$(( held > 0 ? (rss1 - rss0) * 1024 / held : 0 ))
  printf 'idle %-4s %5s held  rss +%6d KB (%5d B each)  threads %4s  fresh client %s\n' \
    "$mode" "$held" "$(( rss1 - rss0 ))" "$per" "$threads" "$fresh"
  if [ -n "${HOLD[1]:-}" ]; then eval "exec ${HOLD[1]}>&-"; fi
  wait "${HOLD_PID:-}" 2>/dev/null || true
  sleep 0.5
done
echo "peak resident memory $(status_ VmHWM) KB"

