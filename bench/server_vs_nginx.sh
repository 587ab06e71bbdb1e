#!/usr/bin/env bash
# getplayerdata of fablewick-server against Debian's nginx serving a static JSON of the same size,
# both over TLS with one throwaway certificate on loopback, loaded by wrk in interleaved rounds:
# the medians of requests per second and of p99 latency for each, and their ratio; then the
# server's durable savedata/choice at the same connection counts, against its own reads.
# The server and nginx run pinned to the same cores (FW_CORES), wrk on the others.
#
#   bench/server_vs_nginx.sh [SERVER_BINARY] [SECONDS] [ROUNDS]
#   environment: FW_CONNS="1 64 256" (wrk connections), FW_CORES (the cores both servers may use;
#   default the first half of this process's), FW_WRK_THREADS=8, FW_THREADS (the server's front
#   workers), FW_NGINX_WORKERS (default: as many as FW_CORES has), FW_PERF=FILE (records the server
#   with perf during its rounds)
#
# Both log every request to a file (the server to its stderr, nginx its access log), and both keep
# connections alive; nginx keeps its defaults otherwise.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
server="${1:-$root/build/bin/fablewick-server}"
seconds="${2:-8}"
rounds="${3:-5}"
conn_list="${FW_CONNS:-1 64 256}"
wrk_threads="${FW_WRK_THREADS:-8}"
library="$root/tests/gameserver/fixtures/library"
nginx=""
for p in /usr/sbin/nginx /usr/bin/nginx; do [ -x "$p" ] && nginx="$p" && break; done
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)"; exit 1; }
[ -n "$nginx" ] || { echo "nginx is missing (scripts/setup installs nginx-light)"; exit 1; }
[ -x "$server" ] || { echo "no server at $server (build the target fablewick-server)"; exit 1; }

# The cores the servers get and those left to wrk: the first half and the rest, unless told.
mapfile -t allowed < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
half=$(( ${#allowed[@]} > 1 ? ${#allowed[@]} / 2 : 1 ))
cores="${FW_CORES:-$(IFS=,; echo "${allowed[*]:0:$half}")}"
load_cores="$(IFS=,; echo "${allowed[*]:$half}")"
[ -n "$load_cores" ] || load_cores="$cores"
ncores="$(python3 -c 'import sys
n = 0
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    n += int(b or a) - int(a) + 1
print(n)' "$cores")"
wrk_() { taskset -c "$load_cores" wrk "$@"; }

work="$(mktemp -d)"
chmod 755 "$work"  # nginx's workers may run as another user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A throwaway CA and a certificate for 127.0.0.1 signed by it (P-256, as `init` makes them).
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=bench CA" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$tls/key.pem" -out "$tls/leaf.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$tls/ext"
openssl x509 -req -in "$tls/leaf.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/ext" -out "$tls/cert.pem" 2>/dev/null
chmod 644 "$tls"/*.pem

# The game server on a free port with that certificate, the fixture book imported.
srv="$work/srv"
"$server" init "$srv" --port "$(free_port)" >/dev/null
"$server" import "$srv" "$library" >/dev/null
python3 - "$srv/server.json" "$tls" <<PY
import json, sys
path, tls = sys.argv[1], sys.argv[2]
s = json.load(open(path))
s.update({"certFile": tls + "/cert.pem", "keyFile": tls + "/key.pem", "listenAddress": "127.0.0.1",
          "connectionsPerAddress": 0, "writeBurst": 0})
if "${FW_THREADS:-}": s["threads"] = int("${FW_THREADS:-0}")
json.dump(s, open(path, "w"), indent=2)
PY
taskset -c "$cores" "$server" serve "$srv" >"$work/srv.out" 2>"$work/srv.log" &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 100); do grep -q listening "$work/srv.out" 2>/dev/null && break; sleep 0.1; done
base="$(sed -n 's/.*listening on //p' "$work/srv.out")"
[ -n "$base" ] || { echo "the server did not start"; cat "$work/srv.log"; exit 1; }

# A player with data: an account, a series started, the day's reward taken (so that every
# measured request is a read).
curl_() { curl -sf --cacert "$tls/ca.pem" "$@"; }
token="$(curl_ "$base/api/gettoken/bench-device" | sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')"
session="$(curl_ "$base/api/startserie/101?api_token=$token" | sed 's/.*"SessionId":\([0-9]*\).*/\1/')"
curl_ "$base/api/addcoins?api_token=$token&count=5" >/dev/null || true
curl_ "$base/api/getplayerdata/?api_token=$token" >/dev/null
path="/api/getplayerdata/?api_token=$token"
www="$work/www/api/getplayerdata"
mkdir -p "$www"
curl_ "$base$path" >"$www/index.json"
chmod -R a+rX "$work/www"

# nginx on another free port: the same certificate, that answer as a static file.
nginx_port="$(free_port)"
cat >"$work/nginx.conf" <<CONF
$([ "$(id -u)" = 0 ] && echo "user root;")
daemon off;
worker_processes ${FW_NGINX_WORKERS:-$ncores};
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx-access.log;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $tls/cert.pem;
    ssl_certificate_key $tls/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
    location /api/getplayerdata/ {
      default_type "application/json; charset=utf-8";
      index index.json;
    }
  }
}
CONF
taskset -c "$cores" "$nginx" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
nginx_pid=$!
pids+=("$nginx_pid")
nginx_base="https://127.0.0.1:$nginx_port"
for _ in $(seq 100); do curl_ -o /dev/null "$nginx_base$path" 2>/dev/null && break; sleep 0.1; done
# The answer counts down to the next free star, so only its size is compared.
[ "$(curl_ "$base$path" | wc -c)" = "$(curl_ "$nginx_base$path" | wc -c)" ] ||
  { echo "nginx does not give an answer of the server's size"; cat "$work/nginx-error.log"; exit 1; }

size="$(wc -c <"$www/index.json")"
headers() { curl_ -s -D - -o /dev/null "$1$path" | wc -c; }
echo "getplayerdata: $size bytes of JSON (headers: fablewick $(headers "$base") B, nginx $(headers "$nginx_base") B)"
echo "fablewick $base, nginx $nginx_base; ${seconds}s runs, $rounds rounds interleaved; both servers on cores" \
  "$cores, wrk on $load_cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

# CPU time in clock ticks used so far by the process and its children (nginx's workers).
ticks() {
  local total=0 p
  for p in "$1" $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
hz="$(getconf CLK_TCK)"

# One wrk run: "requests/s p99-in-ms cpu-us-per-request errors". The CPU per request holds better
# than the rate on a machine busy with other work.
#   measure BASE PID CONNS [wrk args...]   (default: GET the player data)
measure() {
  local out rps p99 errors t0 t1 requests cpu base=$1 pid=$2 conns=$3
  shift 3
  [ $# -gt 0 ] || set -- "$base$path"
  local threads=$(( conns < wrk_threads ? conns : wrk_threads ))
  t0="$(ticks "$pid")"
  out="$(wrk_ -t"$threads" -c"$conns" -d"${seconds}s" --latency "$@")"
  t1="$(ticks "$pid")"
  requests="$(awk '/requests in/ {print $1}' <<<"$out")"
  cpu="$(awk -v t=$((t1 - t0)) -v hz="$hz" -v n="$requests" 'BEGIN {printf "%.1f", n ? t * 1e6 / hz / n : 0}')"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
         print (u == "us" ? v / 1000 : u == "s" ? v * 1000 : v)}' <<<"$out")"
  errors="$(awk '/Non-2xx|Socket errors|non-2xx or errors: [1-9]/ {printf "%s ", $0}' <<<"$out")"
  echo "$rps $p99 $cpu ${errors:-}"
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
perf_pid=""
summary=()
for conns in $conn_list; do
  fw_rps=() fw_p99=() fw_cpu=() ng_rps=() ng_p99=() ng_cpu=() wr_rps=() wr_p99=()
  for round in $(seq "$rounds"); do
    # Alternate which goes first, so that neither always runs on a machine warmed by the other.
    order=(fablewick nginx)
    ((round % 2 == 0)) && order=(nginx fablewick)
    for who in "${order[@]}" writes; do
      if [ "$who" = fablewick ]; then
        if [ -n "${FW_PERF:-}" ]; then
          perf record -F 1999 --call-graph dwarf,16384 -o "$FW_PERF.$conns.$round" -p "$server_pid" -- sleep "$seconds" >/dev/null 2>&1 &
          perf_pid=$!
        fi
        read -r rps p99 cpu errors <<<"$(measure "$base" "$server_pid" "$conns")"
        if [ -n "$perf_pid" ]; then wait "$perf_pid" || true; perf_pid=""; fi
        fw_rps+=("$rps") fw_p99+=("$p99") fw_cpu+=("$cpu")
      elif [ "$who" = nginx ]; then
        read -r rps p99 cpu errors <<<"$(measure "$nginx_base" "$nginx_pid" "$conns")"
        ng_rps+=("$rps") ng_p99+=("$p99") ng_cpu+=("$cpu")
      else
        read -r rps p99 cpu errors <<<"$(FW_PATH="/api/savedata/choice?api_token=$token" FW_SESSION="$session" \
          measure "$base" "$server_pid" "$conns" -s "$root/bench/server_save.lua" "$base/api/savedata/choice")"
        wr_rps+=("$rps") wr_p99+=("$p99")
      fi
      printf 'c%-4s round %d  %-9s %12s req/s  p99 %7s ms  cpu %6s us/req  %s\n' "$conns" "$round" "$who" "$rps" \
        "$p99" "$cpu" "${errors:-}"
    done
  done
  frps="$(median "${fw_rps[@]}")" fp99="$(median "${fw_p99[@]}")" fcpu="$(median "${fw_cpu[@]}")"
  nrps="$(median "${ng_rps[@]}")" np99="$(median "${ng_p99[@]}")" ncpu="$(median "${ng_cpu[@]}")"
  wrps="$(median "${wr_rps[@]}")" wp99="$(median "${wr_p99[@]}")"
  summary+=("$(awk -v c="$conns" -v f="$frps" -v n="$nrps" -v fp="$fp99" -v np="$np99" -v fc="$fcpu" -v nc="$ncpu" \
    -v w="$wrps" -v wp="$wp99" 'BEGIN {
    printf "%5d conns  reads: fablewick %9.0f req/s p99 %6.2f ms %5.1f us/req | nginx %9.0f req/s p99 %6.2f ms %5.1f us/req | ratio %.2fx rps, %.2fx p99\n", c, f, fp, fc, n, np, nc, f / n, fp / np
    printf "%5d conns  writes: savedata/choice %9.0f req/s p99 %6.2f ms, %.2fx the server'"'"'s reads", c, w, wp, w / f }')")
done

echo "== medians of $rounds rounds =="
printf '%s\n' "${summary[@]}"
echo "server peak resident memory $(awk '$1 == "VmHWM:" {print $2}' "/proc/$server_pid/status") KB"
