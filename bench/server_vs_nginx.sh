#!/usr/bin/env bash
# getplayerdata of fablewick-server against Debian's nginx serving a static JSON of the same size,
# both over TLS with one throwaway certificate on loopback, loaded by wrk in interleaved rounds:
# the medians of requests per second and of p99 latency for each, and their ratio.
#
#   bench/server_vs_nginx.sh [SERVER_BINARY] [SECONDS] [ROUNDS]
#   environment: FW_CONNS=64 (wrk connections), FW_WRK_THREADS=8, FW_THREADS (the server's front
#   workers), FW_NGINX_WORKERS=auto, FW_PERF=FILE (records the server with perf during its rounds)
#
# Both log every request to a file (the server to its stderr, nginx its access log), and both keep
# connections alive; nginx keeps its defaults otherwise.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
server="${1:-$root/build/bin/fablewick-server}"
seconds="${2:-8}"
rounds="${3:-5}"
conns="${FW_CONNS:-64}"
wrk_threads="${FW_WRK_THREADS:-8}"
library="$root/tests/gameserver/fixtures/library"
nginx=""
for p in /usr/sbin/nginx /usr/bin/nginx; do [ -x "$p" ] && nginx="$p" && break; done
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)"; exit 1; }
[ -n "$nginx" ] || { echo "nginx is missing (scripts/setup installs nginx-light)"; exit 1; }
[ -x "$server" ] || { echo "no server at $server (build the target fablewick-server)"; exit 1; }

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
"$server" serve "$srv" >"$work/srv.out" 2>"$work/srv.log" &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 100); do grep -q listening "$work/srv.out" 2>/dev/null && break; sleep 0.1; done
base="$(sed -n 's/.*listening on //p' "$work/srv.out")"
[ -n "$base" ] || { echo "the server did not start"; cat "$work/srv.log"; exit 1; }

# A player with data: an account, a series started, the day's reward taken (so that every
# measured request is a read).
curl_() { curl -sf --cacert "$tls/ca.pem" "$@"; }
token="$(curl_ "$base/api/gettoken/bench-device" | sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')"
curl_ "$base/api/startserie/101?api_token=$token" >/dev/null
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
worker_processes ${FW_NGINX_WORKERS:-auto};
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
"$nginx" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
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
echo "fablewick $base, nginx $nginx_base; wrk -t$wrk_threads -c$conns, ${seconds}s, $rounds rounds interleaved," \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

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
measure() {
  local out rps p99 errors t0 t1 requests cpu
  t0="$(ticks "$2")"
  out="$(wrk -t"$wrk_threads" -c"$conns" -d"${seconds}s" --latency "$1$path")"
  t1="$(ticks "$2")"
  requests="$(awk '/requests in/ {print $1}' <<<"$out")"
  cpu="$(awk -v t=$((t1 - t0)) -v hz="$hz" -v n="$requests" 'BEGIN {printf "%.1f", n ? t * 1e6 / hz / n : 0}')"
  rps="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
         print (u == "us" ? v / 1000 : u == "s" ? v * 1000 : v)}' <<<"$out")"
  errors="$(awk '/Non-2xx|Socket errors/ {printf "%s ", $0}' <<<"$out")"
  echo "$rps $p99 $cpu ${errors:-}"
}

perf_pid=""
fw_rps=() fw_p99=() fw_cpu=() ng_rps=() ng_p99=() ng_cpu=()
for round in $(seq "$rounds"); do
  # Alternate which goes first, so that neither always runs on a machine warmed by the other.
  order=(fablewick nginx)
  ((round % 2 == 0)) && order=(nginx fablewick)
  for who in "${order[@]}"; do
    if [ "$who" = fablewick ]; then
      if [ -n "${FW_PERF:-}" ]; then
        perf record -F 1999 --call-graph dwarf,16384 -o "$FW_PERF.$round" -p "$server_pid" -- sleep "$seconds" >/dev/null 2>&1 &
        perf_pid=$!
      fi
      read -r rps p99 cpu errors <<<"$(measure "$base" "$server_pid")"
      if [ -n "$perf_pid" ]; then wait "$perf_pid" || true; perf_pid=""; fi
      fw_rps+=("$rps") fw_p99+=("$p99") fw_cpu+=("$cpu")
    else
      read -r rps p99 cpu errors <<<"$(measure "$nginx_base" "$nginx_pid")"
      ng_rps+=("$rps") ng_p99+=("$p99") ng_cpu+=("$cpu")
    fi
    printf 'round %d  %-9s %12s req/s  p99 %7s ms  cpu %6s us/req  %s\n' "$round" "$who" "$rps" "$p99" "$cpu" \
      "${errors:-}"
  done
done

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
frps="$(median "${fw_rps[@]}")" fp99="$(median "${fw_p99[@]}")" fcpu="$(median "${fw_cpu[@]}")"
nrps="$(median "${ng_rps[@]}")" np99="$(median "${ng_p99[@]}")" ncpu="$(median "${ng_cpu[@]}")"
echo "median   fablewick $frps req/s p99 $fp99 ms cpu $fcpu us/req | nginx $nrps req/s p99 $np99 ms cpu $ncpu us/req"
awk -v f="$frps" -v n="$nrps" -v fp="$fp99" -v np="$np99" -v fc="$fcpu" -v nc="$ncpu" \
  'BEGIN {printf "ratio    fablewick/nginx: requests/s %.2fx, p99 %.2fx, cpu per request %.2fx\n", f / n, fp / np, fc / nc}'
echo "server peak resident memory $(awk '$1 == "VmHWM:" {print $2}' "/proc/$server_pid/status") KB"
