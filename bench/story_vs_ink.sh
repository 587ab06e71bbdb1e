#!/usr/bin/env bash
# Plays the same generated story with `fablewick-story play` and with inkjs, interleaved, and prints
# min / median / max and the ratio of the medians: per advance, load to the first line, peak memory.
# Times are taken on the monotonic clock in nanoseconds (bench/run_timed.py). inkjs's per advance is
# timed inside node on a second reading of the story, after a first one has warmed its JIT; its
# load is the whole process to its first line, as the tool's is.
#
#   bench/story_vs_ink.sh [BUILD_DIR] [RUNS]      (defaults: build, 5)
#
# Sizes: 2 000 and 20 000 beats (STORY_SIZES="2000 20000" to change). inkjs (npm) is installed into a
# temporary folder. The tool keeps its data folder under TMPDIR: run once with TMPDIR=/dev/shm to
# see the figures without the disk's sync of each report.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-5}
sizes=${STORY_SIZES:-"2000 20000"}
tool=$build/bin/fablewick-story
files=$build/bin/bench_story_files
for f in "$tool" "$files"; do [[ -x $f ]] || { echo "missing $f (build the targets first)" >&2; exit 2; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
npm install --silent --no-audit --no-fund --prefix "$work/ink" inkjs@2.4.0 >/dev/null
inkjs=$work/ink/node_modules/inkjs

# The series document as ink: every beat one line, the same texts, effects and conditions.
cat >"$work/to_ink.py" <<'PY'
import json, re, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
steps = doc["Steps"]
index = {}
for i, s in enumerate(steps):
    index.setdefault(s["Id"], i)
names = {v["Name"]: v["Default"] for v in doc["Variables"]}
def var(ref):
    return ref.split(".", 1)[1]
def cond(text):
    text = re.sub(r"[A-Za-z]+\.([A-Za-z]+)", r"\1", text)
    text = re.sub(r"!\((\w+)\)", r"not \1", text).replace(" | ", " || ")
    for name in re.findall(r"[A-Za-z]+", text):
        if name not in ("not",): names.setdefault(name, "0")
    return text
def line(s):
    text = s["Text"].replace("NameGG", "{name}")
    if s["Type"] == 1 and s["Title"]: text = s["Title"] + ". " + text
    if s["Hero"] == "1": text = "Алиса: " + text
    return text
def effects(s):
    out = []
    for part in filter(None, s["Out"].split(";")):
        ref, value = part.split("=", 1)
        name = var(ref)
        names.setdefault(name, "0")
        out.append(f"~ {name} += {value[1:]}" if value.startswith("+") else f"~ {name} = {value}")
    return out
body, taken = [], set()
for i, s in enumerate(steps):
    if i in taken: continue
    if len(s["Conns"]) >= 2 and not s["Text"]:
        body.append("{")
        for c in s["Conns"]:
            f = steps[index[c]]
            taken.add(index[c])
            body.append(f"- {cond(f['In']) if f['In'] else 'true'}:")
            body.append("  " + line(f))
            body.extend("  " + e for e in effects(f))
        body.append("}")
        continue
    if s["Text"]:
        body.append(line(s))
    body.extend(effects(s))
head = []
for name, value in names.items():
    head.append(f'VAR {name} = "{value}"' if name == "name" else f"VAR {name} = {int(value) if value.lstrip('-').isdigit() else 0}")
print("\n".join(head + body + ["-> END"]))
PY

cat >"$work/compile.js" <<'JS'
const fs = require("fs");
const ink = require(process.argv[2] + "/dist/ink-full.js");
const options = new ink.CompilerOptions(null, [], false, (message) => console.error(message), null);
const story = new ink.Compiler(fs.readFileSync(process.argv[3], "utf8"), options).Compile();
fs.writeFileSync(process.argv[4], story.ToJson());
JS
# node play.js INKJS STORY.json MAX: loads the story and continues MAX lines (0: to the end); with
# MAX 0 it first reads the story once to warm the JIT, then prints the lines and the nanoseconds the
# second reading took.
cat >"$work/play.js" <<'JS'
const fs = require("fs");
const { Story } = require(process.argv[2] + "/dist/ink.js");
const json = fs.readFileSync(process.argv[3], "utf8");
const max = Number(process.argv[4]);
function read(story) {
  let n = 0;
  while (story.canContinue && (max === 0 || n < max)) {
    story.Continue();
    n++;
  }
  return n;
}
if (max !== 0) {
  console.log(read(new Story(json)));
} else {
  read(new Story(json));
  const story = new Story(json);
  const start = process.hrtime.bigint();
  const n = read(story);
  console.log(n, Number(process.hrtime.bigint() - start));
}
JS

# run NAME CMD...: wall nanoseconds and peak kB of one run, appended to $work/NAME; stdout to $work/out.
run() {
  local name=$1; shift
  python3 "$here/bench/run_timed.py" "$work/out" "$@" >>"$work/$name"
}
# stats COLUMN FILE: "min median max" of a column.
stats() {
  cut -d' ' -f"$1" "$2" | sort -n | awk '{a[NR]=$1} END {
    m = (NR % 2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2); print a[1], m, a[NR] }'
}

printf '%-7s %-22s %30s %30s %7s\n' beats figure "fablewick min/median/max" "inkjs min/median/max" ratio
for n in $sizes; do
  d=$work/s$n
  mkdir -p "$d"
  "$files" "$n" "$d"
  python3 "$work/to_ink.py" "$d/series.json" >"$d/story.ink"
  node "$work/compile.js" "$inkjs" "$d/story.ink" "$d/story.json"
  : >"$d/empty.txt"
  : >"$work/s$n.fw_adv"; : >"$work/s$n.ink_adv"
  for ((r = 1; r <= runs; r++)); do
    run s$n.fw_load "$tool" play "$d/series.json" --actions "$d/empty.txt"
    load_ns=$(tail -n 1 "$work/s$n.fw_load" | cut -d' ' -f1)
    run s$n.ink_load node "$work/play.js" "$inkjs" "$d/story.json" 1
    run s$n.fw_full "$tool" play "$d/series.json" --actions "$d/taps.txt"
    fw_adv=$(grep -cE '^(author|gg|hero) ' "$work/out" || true)
    full_ns=$(tail -n 1 "$work/s$n.fw_full" | cut -d' ' -f1)
    echo "$(( (full_ns - load_ns) / fw_adv ))" >>"$work/s$n.fw_adv"
    run s$n.ink_full node "$work/play.js" "$inkjs" "$d/story.json" 0
    read -r ink_adv ink_ns <"$work/out"
    echo "$(( ink_ns / ink_adv ))" >>"$work/s$n.ink_adv"
  done
  # row FIGURE UNIT DIVISOR FW_FILE IA_FILE COLUMN
  row() {
    read -r a b c <<<"$(stats "$6" "$4")"
    read -r x y z <<<"$(stats "$6" "$5")"
    awk -v n="$n" -v f="$1" -v u="$2" -v d="$3" -v a="$a" -v b="$b" -v c="$c" -v x="$x" -v y="$y" -v z="$z" 'BEGIN {
      fw = sprintf("%.1f/%.1f/%.1f %s", a / d, b / d, c / d, u)
      ik = sprintf("%.1f/%.1f/%.1f %s", x / d, y / d, z / d, u)
      printf "%-7s %-22s %30s %30s %7.2f\n", n, f, fw, ik, (y > 0 ? b / y : 0) }'
  }
  row "per advance" us 1000 "$work/s$n.fw_adv" "$work/s$n.ink_adv" 1
  row "load to the first line" ms 1000000 "$work/s$n.fw_load" "$work/s$n.ink_load" 1
  row "peak memory" MiB 1024 "$work/s$n.fw_full" "$work/s$n.ink_full" 2
  printf '%-7s %-22s %30d %30d\n' "$n" advances "$fw_adv" "$ink_adv"
done
echo "$runs interleaved runs; ratio of the medians; TMPDIR=${TMPDIR:-/tmp}"
