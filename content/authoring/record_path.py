#!/usr/bin/env python3
"""Records a scripted reading for content/<book>/paths/ by playing a series with fablewick-story.

usage: record_path.py TOOL DOC.json --answers 1,2,1 [--name NAME] [--coins N] [--note TEXT]

Taps through the series; at each menu it takes the next answer of --answers, names the heroine
NAME at the name entry and confirms every dressing room as it opens. Prints the action script
(with the "# coins N" line the content tests read) once the tool reports "end".
"""
import argparse
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("doc")
    ap.add_argument("--answers", default="")
    ap.add_argument("--name", default="Вера")
    ap.add_argument("--coins", type=int, default=0)
    ap.add_argument("--note", default="")
    a = ap.parse_args()
    answers = [int(x) for x in a.answers.split(",") if x]
    actions = []
    with tempfile.NamedTemporaryFile("w+", suffix=".txt") as script:
        for _ in range(2000):
            script.seek(0)
            script.truncate()
            script.write("\n".join(actions) + "\n")
            script.flush()
            run = subprocess.run([a.tool, "play", a.doc, "--coins", str(a.coins), "--actions", script.name],
                                 capture_output=True, text=True)
            events = [e for e in run.stdout.splitlines() if not e.startswith("report") and e != "waiting"]
            if run.returncode != 0:
                sys.exit(f"the tool stopped: {run.stderr.strip()} (last event: {events[-1:]})")
            if events and events[-1] == "end":
                break
            last = events[-1] if events else ""
            if last.startswith("choices"):
                if not answers:
                    sys.exit(f"out of answers at: {last}")
                actions.append(f"choose {answers.pop(0)}")
            elif last.startswith("name-entry"):
                actions.append(f"name {a.name}")
            elif last.startswith("dressing"):
                actions.append("dress")
            else:
                actions.append("tap")
        else:
            sys.exit("the series did not end")
    if a.note:
        print(f"# {a.note}")
    if a.coins:
        print(f"# coins {a.coins}")
    print("\n".join(actions))


if __name__ == "__main__":
    main()
