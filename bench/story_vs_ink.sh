#!/usr/bin/env bash
# Plays the same generated story with `fablewick-story play` and with inkjs, interleaved, and prints
# medians and ratios: per advance, load to the first line, peak memory.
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
# node play.js INKJS STORY.json MAX: loads the story and continues MAX lines (0: to the end).
cat >"$work/play.js" <<'JS'
const fs = require("fs");
const { Story } = require(process.argv[2] + "/dist/ink.js");
const story = new Story(fs.readFileSync(process.argv[3], "utf8"));
const max = Number(process.argv[4]);
let n = 0;
while (story.canContinue && (max === 0 || n < max)) {
  story.Continue();
  n++;
}
console.log(n);
JS

# run NAME CMD...: wall seconds and peak kB of one run, appended to $work/NAME; stdout to $work/out.
run() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>/dev/null
  cat "$work/time" >>"$work/$name"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

printf '%-7s %-28s %14s %14s %8s\n' beats figure fablewick inkjs ratio
for n in $sizes; do
  d=$work/s$n
  mkdir -p "$d"
  "$files" "$n" "$d"
  python3 "$work/to_ink.py" "$d/series.json" >"$d/story.ink"
  node "$work/compile.js" "$inkjs" "$d/story.ink" "$d/story.json"
  : >"$d/empty.txt"
  for ((r = 1; r <= runs; r++)); do
    run s$n.fw_load "$tool" play "$d/series.json" --actions "$d/empty.txt"
    run s$n.ink_load node "$work/play.js" "$inkjs" "$d/story.json" 1
    run s$n.fw_full "$tool" play "$d/series.json" --actions "$d/taps.txt"
    fw_adv=$(grep -cE '^(author|gg|hero) ' "$work/out" || true)
    run s$n.ink_full node "$work/play.js" "$inkjs" "$d/story.json" 0
    ink_adv=$(cat "$work/out")
  done
  fl=$(cut -d' ' -f1 "$work/s$n.fw_load" | median); il=$(cut -d' ' -f1 "$work/s$n.ink_load" | median)
  ff=$(cut -d' ' -f1 "$work/s$n.fw_full" | median); if=$(cut -d' ' -f1 "$work/s$n.ink_full" | median)
  fm=$(cut -d' ' -f2 "$work/s$n.fw_full" | median); im=$(cut -d' ' -f2 "$work/s$n.ink_full" | median)
  awk -v n="$n" -v fl="$fl" -v il="$il" -v ff="$ff" -v if_="$if" -v fm="$fm" -v im="$im" -v fa="$fw_adv" -v ia="$ink_adv" 'BEGIN {
    fpa = (ff - fl) / fa * 1e6; ipa = (if_ - il) / ia * 1e6
    if (fpa < 0) fpa = 0; if (ipa < 0) ipa = 0
    printf "%-7s %-28s %11.1f us %11.1f us %8.2f\n", n, "per advance", fpa, ipa, (ipa > 0 ? fpa / ipa : 0)
    printf "%-7s %-28s %11.0f ms %11.0f ms %8.2f\n", n, "load to the first line", fl * 1000, il * 1000, fl / il
    printf "%-7s %-28s %10.1f MiB %10.1f MiB %8.2f\n", n, "peak memory (whole reading)", fm / 1024, im / 1024, fm / im
    printf "%-7s %-28s %14d %14d\n", n, "advances", fa, ia
  }'
done
echo "medians of $runs interleaved runs; TMPDIR=${TMPDIR:-/tmp}"
