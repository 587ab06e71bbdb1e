#!/usr/bin/env bash
# What two attacks on the front cost the server, on loopback:
#  - COUNT silent sockets (a TCP connect and nothing more, not even a ClientHello) held for a while:
#    the server's CPU use and open descriptors while they are held, at the deadline, and after the
#    clients close;
#  - BODIES connections that each send a 1 MB body with a made-up token: the server's resident
#    memory before, at its peak and after.
#
#   bench/front_attacks.sh [SERVER_BINARY]
#   environment: FW_SILENT=10000, FW_BODIES=1500, FW_HOLD_SECONDS=16
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
server="${1:-$root/build/bin/fablewick-server}"
silent="${FW_SILENT:-10000}"
bodies="${FW_BODIES:-1500}"
hold="${FW_HOLD_SECONDS:-16}"
[ -x "$server" ] || { echo "no server at $server (build the target fablewick-server)"; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$server" init "$work/srv" --port 0 >/dev/null
# Every client here is one address; the deadline short enough to be seen: 5 s idle.
python3 - "$work/srv/server.json" "$silent" <<'PY'
import json, sys
path = sys.argv[1]
s = json.load(open(path))
s.update({"connectionsPerAddress": 0, "maxConnections": int(sys.argv[2]) + 1000, "idleSeconds": 5, "requestSeconds": 5})
json.dump(s, open(path, "w"), indent=2)
PY
ulimit -n "$(( silent + 2000 ))" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
"$server" serve "$work/srv" >"$work/out" 2>"$work/log" &
pid=$!
for _ in $(seq 100); do grep -q listening "$work/out" 2>/dev/null && break; sleep 0.1; done
port="$(sed -n 's/.*listening on https:\/\/[^:]*:\([0-9]*\).*/\1/p' "$work/out")"
[ -n "$port" ] || { echo "server did not start"; cat "$work/log"; exit 1; }

cpu_() { awk '{print $14 + $15}' "/proc/$pid/stat"; }  # clock ticks
fds_() { ls "/proc/$pid/fd" | wc -l; }
rss_() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$pid/status"; }
tick="$(getconf CLK_TCK)"
echo "server $server on port $port, $(nproc) cores"

# Silent sockets: held past the server's deadline (idle 5 s + request 5 s).
fds0="$(fds_)"
python3 - "$port" "$silent" "$hold" >"$work/silent" 2>&1 <<'PY' &
import resource, socket, sys, time
port, count, hold = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 256), hard))
held = []
for _ in range(count):
    try:
        held.append(socket.create_connection(("127.0.0.1", port), timeout=5))
    except OSError as e:
        print("connect failed:", e, flush=True)
        break
print("held", len(held), flush=True)
time.sleep(hold)
for s in held:
    s.close()
print("closed", flush=True)
PY
holder=$!
for _ in $(seq 600); do grep -q held "$work/silent" 2>/dev/null && break; sleep 0.1; done
sleep 1
c0="$(cpu_)"; fds1="$(fds_)"
sleep 3
c1="$(cpu_)"
printf 'silent  %s; fds %d -> %d held; CPU while held %.1f%% of a core\n' "$(grep held "$work/silent")" \
  "$fds0" "$fds1" "$(echo "($c1 - $c0) * 100 / $tick / 3" | bc -l)"
sleep 7
printf 'silent  past the deadline (10 s), clients still holding: fds %d\n' "$(fds_)"
wait "$holder"
sleep 1
printf 'silent  after the clients closed: fds %d, CPU used in all %.2f s\n' "$(fds_)" "$(echo "$(cpu_) / $tick" | bc -l)"

# Strangers' bodies.
rss0="$(rss_ VmRSS)"; hwm0="$(rss_ VmHWM)"
python3 - "$port" "$work/srv/ca.pem" "$bodies" <<'PY'
import socket, ssl, sys, threading
port, ca, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
context = ssl.create_default_context(cafile=ca)
body = b"data=" + b"x" * (1024 * 1024 - 5)
statuses = {}
lock = threading.Lock()
def one(i):
    try:
        s = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=20), server_hostname="127.0.0.1")
        s.sendall(b"POST /api/savedata/choice?api_token=bogus%d HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n" % (i, len(body)))
        try:
            s.sendall(body)
        except OSError:
            pass
        status = s.recv(12)[9:12].decode() or "closed"
    except OSError as e:
        status = type(e).__name__
    with lock:
        statuses[status] = statuses.get(status, 0) + 1
threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
for t in threads: t.start()
for t in threads: t.join()
print("bodies ", count, "connections:", statuses)
PY
sleep 1
printf 'bodies  rss %d KB before (peak so far %d KB), peak %d KB, %d KB after\n' "$rss0" "$hwm0" "$(rss_ VmHWM)" "$(rss_ VmRSS)"
