#!/usr/bin/env bash
# fablewick-server on its two storage backends, with wrk on loopback: one SQLite server, one
# PostgreSQL server, and two PostgreSQL servers on one database (each wrk half of the connections;
# requests per second summed, the worse p99 shown). getplayerdata and savedata/choice at 64 and
# 256 connections.
#
#   bench/server_backends.sh [SERVER_BINARY] [SECONDS]
#
# Starts a throwaway PostgreSQL cluster of its own (scripts/postgres) and stops it at the end.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
server="${1:-$root/build/bin/fablewick-server}"
seconds="${2:-10}"
library="$root/tests/gameserver/fixtures/library"
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)"; exit 1; }
[ -x "$server" ] || { echo "no server at $server (build the target fablewick-server)"; exit 1; }

work="$(mktemp -d)"
pg_dir="$(mktemp -d /tmp/fw-pg-XXXXXX)"
pids=()
stop_servers() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_servers
  "$root/scripts/postgres" stop "$pg_dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cluster="$("$root/scripts/postgres" start "$pg_dir")"

# make_server NAME [DATABASE] [KEYS_FROM]: a data folder on a free port, the fixture book imported.
make_server() {
  local dir="$work/$1"
  "$server" init "$dir" --port 0 >/dev/null
  if [ -n "${2:-}" ]; then
    sed -i "s#\"database\": *\"\"#\"database\": \"$2\"#" "$dir/server.json"
  fi
  if [ -n "${3:-}" ]; then  # boxes of one deployment share the public keys
    for key in storePublicKey signInPublicKey; do
      value=$(sed -n "s/.*\"$key\": *\"\([^\"]*\)\".*/\1/p" "$work/$3/server.json")
      sed -i "s#\"$key\": *\"[^\"]*\"#\"$key\": \"$value\"#" "$dir/server.json"
    done
  fi
  # One bench account makes every request: no per-account limit.
  sed -i -e 's/"writeBurst": *[0-9]*/"writeBurst": 0/' -e 's/"tokensPerAddressPerMinute": *[0-9]*/"tokensPerAddressPerMinute": 0/' "$dir/server.json"
  "$server" import "$dir" "$library" >/dev/null
}

# serve NAME: starts it; its base URL goes into $work/NAME/base.
serve() {
  local dir="$work/$1"
  "$server" serve "$dir" >"$dir/out" 2>"$dir/access.log" &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$dir/out" 2>/dev/null && break; sleep 0.1; done
  sed -n 's/.*listening on //p' "$dir/out" >"$dir/base"
  [ -s "$dir/base" ] || { echo "$1 did not start"; cat "$dir/access.log"; exit 1; }
}
base_of() { cat "$work/$1/base"; }

# wrk_run CONNS [wrk args...] URL: "req/s p99_ms refused"
wrk_run() {
  local conns="$1"; shift
  local threads=$(( conns < 8 ? conns : 8 ))
  local out
  out="$(wrk -t"$threads" -c"$conns" -d"${seconds}s" --latency "$@")"
  local rps p99
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v=v*1000}; print v}' <<<"$out")"
  local bad
  bad="$(awk '/Non-2xx/ {print $NF}' <<<"$out")"
  echo "$rps $p99 ${bad:-0}"
}

# measure LABEL BASE... : both calls at 64 and 256 connections, shared across the bases; the
# requests go round 512 accounts.
measure() {
  local label="$1"; shift
  local bases=("$@") n=$#
  local ca="$work/$label-a/ca.pem"
  local accounts="" token session
  for a in $(seq 1 512); do
    token="$(curl -sf --cacert "$ca" "${bases[0]}/api/gettoken/bench-$label-$a" | sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')"
    session="$(curl -sf --cacert "$ca" "${bases[0]}/api/startserie/101?api_token=$token" | sed 's/.*"SessionId":\([0-9]*\).*/\1/')"
    accounts="$accounts$token:$session,"
  done
  for call in getplayerdata savedata/choice; do
    for c in 64 256; do
      local per=$(( c / n )) runs=() i=0
      for base in "${bases[@]}"; do
        FW_ACCOUNTS="$accounts" FW_CALL="$call" FW_OFFSET=$((i * 256)) wrk_run "$per" -s "$root/bench/server_players.lua" "$base" >"$work/r$i" &
        runs+=($!)
        i=$((i + 1))
      done
      wait "${runs[@]}"
      awk -v label="$label" -v call="$call" -v c="$c" '{rps += $1; if ($2 > p99) p99 = $2; bad += $3}
        END {printf "%-12s %-16s %4d conns  %10.0f req/s  p99 %7.2f ms  %s\n", label, call, c, rps, p99,
             bad ? bad " refused" : ""}' "$work"/r*
      rm -f "$work"/r*
    done
  done
}

echo "fablewick-server backends: ${seconds}s per run, $(nproc) cores"
make_server sqlite-a
serve sqlite-a
measure sqlite "$(base_of sqlite-a)"
stop_servers

make_server postgresql-a "${cluster%/*}/postgres"
serve postgresql-a
measure postgresql "$(base_of postgresql-a)"
stop_servers

psql "$cluster" -qc "CREATE DATABASE shared" >/dev/null
make_server two-a "${cluster%/*}/shared"
make_server two-b "${cluster%/*}/shared" two-a
serve two-a
serve two-b
measure two "$(base_of two-a)" "$(base_of two-b)"
stop_servers
