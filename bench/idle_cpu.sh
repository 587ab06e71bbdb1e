#!/usr/bin/env bash
# Idle CPU of the reader in a real window: starts Xvfb on a free display, runs bench_idle_cpu
# there (the game server with the sample library on loopback, the library and a reader step left
# alone for SECONDS each), and adds what the X server spent meanwhile.
#   bench/idle_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-10}"
cmake --build "$build" --target bench_idle_cpu >/dev/null

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "idle_cpu: no free display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
x0=$(ticks "$xvfb")
start=$(date +%s.%N)
DISPLAY="$display" "$build/bin/bench_idle_cpu" "$seconds" 2>/dev/null | grep -v '^\[' || true
x1=$(ticks "$xvfb")
end=$(date +%s.%N)
awk -v t="$(getconf CLK_TCK)" -v x="$((x1 - x0))" -v s="$start" -v e="$end" \
  'BEGIN { printf "Xvfb over the whole run (%.0f s, driving included): %.2f s of cpu\n", e - s, x / t }'
