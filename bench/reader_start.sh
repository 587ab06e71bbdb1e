#!/usr/bin/env bash
# The reader's cold start against a local game server with the sample library: each run is a new
# installation (an empty picture cache), timed frame by frame to the reader's first step; then its
# memory on the reader screen. Prints every run and the medians.
#
#   bench/reader_start.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
#
# The game server runs on a free loopback port with its own CA; its data and the readers' data
# folders live in a temporary folder (TMPDIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
bench=$build/bin/bench_reader_start
server=$build/bin/fablewick-server
for f in "$bench" "$server"; do [[ -x $f ]] || { echo "missing $f (build the targets first)" >&2; exit 2; }; done
[[ -d $build/content ]] || { echo "missing $build/content (ninja -C $build content)" >&2; exit 2; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$server" init "$work/server" --port 0 >/dev/null
"$server" import "$work/server" "$build/content" >/dev/null
"$server" serve "$work/server" >"$work/server.log" 2>&1 &
server_pid=$!
url=""
for _ in $(seq 1 100); do
  url=$(sed -n 's/^fablewick-server: listening on \(https:[^ ]*\)$/\1/p' "$work/server.log" | head -n 1)
  [[ -n $url ]] && break
  sleep 0.1
done
[[ -n $url ]] || { echo "the game server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
sed -e "s#\"serverUrl\": *\"[^\"]*\"#\"serverUrl\": \"$url\"#" "$work/server/client-settings.json" >"$work/reader.json"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for i in $(seq 1 "$runs"); do
  rm -rf "$work/reader-data"
  # A new home too: the device id (and so the account) is new each run.
  HOME="$work/home-$i" "$bench" "$work/reader.json" "$work/reader-data" >"$work/run-$i.txt" 2>"$work/run-$i.log" ||
    { echo "run $i failed:" >&2; tail -20 "$work/run-$i.log" >&2; exit 1; }
  echo "--- run $i"
  cat "$work/run-$i.txt"
done
echo "--- medians of $runs runs"
for key in "worst frame" "frames over 50 ms" "time to the first step" "peak memory (VmHWM)" \
  "memory on the reader screen (VmRSS)"; do
  value=$(cat "$work"/run-*.txt | sed -n "s/^$key: \([0-9.]*\).*/\1/p" | median)
  echo "$key: $value"
done
