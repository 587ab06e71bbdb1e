"""A small authoring language for series documents.

Steps are written in reading order; each step falls through to the next one written unless it
branches, jumps (goto) or ends the series. The result is a ListStory document with every key of
every record present, written one record per line so that diffs stay readable.

Run build_documents.py to regenerate the documents; the build itself only copies the JSON.
"""
import json
import re

LAYERS = ("face", "emotion", "decoration", "dress", "hair")
SET_TYPES = {"Choices": 1, "Stats": 2, "Relationship": 3, "Names": 4, "Process": 5}


class Var:
    """own=True marks a variable as the series' own: it starts from its default in every series
    instead of taking the value reached in the book's series before (Global -1; 0 carries)."""

    def __init__(self, id, set, name, title="", default="0", icon="", images=None, own=False):
        self.rec = {"Id": id, "Global": -1 if own else 0, "Set": set, "Name": name, "Title": title,
                    "Type": SET_TYPES.get(set, 6 if set.startswith("Outfit") else 0),
                    "Default": default, "Icon": icon, "Images": images or []}


def outfit_images(pic, hero_file, layer, values, titles=None, faces=None):
    """Options of one outfit layer; emotions are drawn per face (emotion2face1)."""
    out = []
    if layer == "emotion":
        for e in values:
            for f in faces:
                name = f"emotion{e}face{f}"
                out.append({"Name": name, "Image": f"{pic}/{hero_file}_{name}.png", "Title": ""})
        return out
    for i, v in enumerate(values):
        name = f"{layer}{v}"
        out.append({"Name": name, "Image": f"{pic}/{hero_file}_{name}.png",
                    "Title": (titles[i] if titles else "")})
    return out


class Series:
    def __init__(self, book_dir, heroes, backgrounds, items, variables, icons=()):
        self.pic = f"{book_dir}/pictures"
        self.heroes = heroes            # list of dicts: key, id, type, title, file
        self.hero_by_key = {h["key"]: h for h in heroes}
        self.heroine = next(h for h in heroes if h["type"] == 1)
        self.backgrounds = backgrounds  # list of (id, file) ; file without extension
        self.bg_ids = {f: i for i, f in backgrounds}
        self.items = items              # list of (id, file)
        self.item_ids = {f: i for i, f in items}
        self.variables = [v.rec for v in variables]
        self.icons = list(icons)
        self.steps = []
        self.pending = []   # steps whose Conns wait for the next step written
        self.labels = {}
        self.next_labels = []
        self.nid = 1

    # ----- writing steps -------------------------------------------------------------------
    def label(self, name):
        self.next_labels.append(name)

    def _add(self, type=0, text="", who=None, title="", In="", out="", cost=0, bg=None,
             item="", outfits=None, emo=None, label=None, fall=True):
        hero = ""
        if who is not None:
            hero = str(self.hero_by_key[who]["id"])
        if emo is None and who is not None and type in (0, 1, 9):
            emo = 0  # a speaker without a stated emotion looks neutral again
        if emo is not None:
            key = who if who is not None else "GG"
            piece = f"Outfit{key}.emotion={emo}"
            out = piece if not out else out + ";" + piece
        step = {"Id": self.nid, "Type": type, "Title": title, "Text": text, "Color": "",
                "In": In, "Out": out, "Cost": cost, "Hero": hero,
                "Bg": self.bg_ids[bg] if bg else 0, "Conns": [], "Outfits": outfits or [],
                "Item": item}
        self.nid += 1
        for p in self.pending:
            p["Conns"].append(step["Id"])
        self.pending = []
        if label:
            self.next_labels.append(label)
        for l in self.next_labels:
            assert l not in self.labels, l
            self.labels[l] = step["Id"]
        self.next_labels = []
        self.steps.append(step)
        if fall:
            self.pending.append(step)
        return step

    def n(self, text, **kw):
        return self._add(text=text, **kw)

    def say(self, who, text, **kw):
        return self._add(text=text, who=who, **kw)

    def gg(self, text, **kw):
        return self._add(text=text, who="GG", **kw)

    def title(self, title, text, who=None, **kw):
        return self._add(type=1, title=title, text=text, who=who, **kw)

    def name(self, **kw):
        return self._add(type=3, **kw)

    def item(self, file, caption, **kw):
        return self._add(type=5, item=str(self.item_ids[file]), text=caption, **kw)

    def scene(self, bg, **kw):
        return self._add(type=6, bg=bg, **kw)

    def dressing(self, offers, bg=None, **kw):
        outfits = [{"VarId": v, "Title": t, "Value": val, "Cost": c} for v, t, val, c in offers]
        return self._add(type=2, who="GG", outfits=outfits, bg=bg, **kw)

    def end(self, text, **kw):
        return self._add(type=9, text=text, fall=False, **kw)

    def goto(self, label):
        last = self.steps[-1]
        assert last in self.pending
        self.pending.remove(last)
        last["Conns"] = [label]

    def choice(self, who, text, answers, **kw):
        """A branch point whose followers are answers; who is a character key, "GG" or None."""
        step = self._add(text=text, who=who, fall=False, **kw)
        answer_steps = []
        for a in answers:
            a = dict(a)
            to = a.pop("to", None)
            s = self._add(text=a.pop("text"), out=a.pop("out", ""), cost=a.pop("cost", 0),
                          In=a.pop("In", ""), fall=False)
            assert not a, a
            answer_steps.append((s, to))
        step["Conns"] = [s["Id"] for s, _ in answer_steps]
        # answers without a target fall through to the next step written
        self.pending = []
        for s, to in answer_steps:
            if to:
                s["Conns"] = [to]
            else:
                self.pending.append(s)
        return step

    def branch(self, who, text, targets, **kw):
        """A branch point whose followers are steps written elsewhere (usually with In)."""
        step = self._add(text=text, who=who, fall=False, **kw)
        step["Conns"] = list(targets)
        return step

    # ----- output ---------------------------------------------------------------------------
    def resolve(self):
        for s in self.steps:
            s["Conns"] = [self.labels[c] if isinstance(c, str) else c for c in s["Conns"]]
        assert not self.pending or all(p["Type"] == 9 for p in self.pending), \
            f"steps left without a follower: {[p['Id'] for p in self.pending]}"

    def document(self):
        self.resolve()
        self.check()
        heroes = [{"Id": h["id"], "Type": h["type"], "Title": h["title"], "Name": h["key"],
                   "Color": h.get("color", ""), "Image": f"{self.pic}/{h['file']}_face1.png"}
                  for h in self.heroes]
        return {
            "Variables": self.variables,
            "Icons": self.icons,
            "Steps": self.steps,
            "Heroes": heroes,
            "Backgrounds": [{"Id": i, "Image": f"{self.pic}/{f}.png"} for i, f in self.backgrounds],
            "Items": [{"Id": i, "Image": f"{self.pic}/{f}.png"} for i, f in self.items],
        }

    # ----- checks of the containment rules ---------------------------------------------------
    def check(self):
        names = [v["Name"] for v in self.variables]
        plain = [v for v in self.variables if not v["Set"].startswith("Outfit")]
        ids = [s["Id"] for s in self.steps]
        assert len(ids) == len(set(ids))
        for s in self.steps:
            for c in s["Conns"]:
                assert c in ids, (s["Id"], c)
            if s["Type"] != 9:
                assert s["Conns"], s["Id"]
        # no story variable's name may hide inside another's, or effects assign the wrong one
        for a in plain:
            assert a["Name"] and not re.search(r"[^A-Za-z]", a["Name"]), a["Name"]
            for b in self.variables:
                if a is not b and a["Name"] in b["Name"]:
                    raise AssertionError(f"{a['Name']} inside {b['Name']}")
        for v in plain:
            for layer in LAYERS:
                assert layer not in v["Name"], v["Name"]
        for h in self.heroes:
            for v in self.variables:
                if h["key"] in v["Set"]:
                    assert v["Set"] == "Outfit" + h["key"], (h["key"], v["Set"])
        for s in self.steps:
            if s["In"]:
                mentioned = set(re.findall(r"\.([A-Za-z]+)", s["In"]))
                found = {n for n in names if n in s["In"]}
                assert found <= mentioned | set(LAYERS), (s["Id"], s["In"], found)
            if s["Out"]:
                body = re.sub(r'print\(".*"\)', "", s["Out"]).replace("//fade", "")
                for piece in filter(None, body.split(";")):
                    assert " " not in piece, (s["Id"], piece)
                    cls, rest = piece.split(".", 1)
                    key, _ = rest.split("=", 1)
                    if key in LAYERS:
                        continue
                    hits = [v for v in self.variables if v["Name"] in key and v["Set"] != "Relationship"]
                    if cls == "Relationship":
                        hits = [v for v in self.variables if v["Name"] in key and v["Set"] == "Relationship"]
                    assert hits and hits[0]["Name"] == key, (s["Id"], piece)


def dump(doc, path):
    """One record per line: compact, yet readable in a diff."""
    def line(rec):
        return json.dumps(rec, ensure_ascii=False, separators=(",", ":"))
    parts = []
    for key in ("Variables", "Icons", "Steps", "Heroes", "Backgrounds", "Items"):
        recs = doc[key]
        if recs:
            body = ",\n".join("  " + line(r) for r in recs)
            parts.append(f'"{key}":[\n{body}\n]')
        else:
            parts.append(f'"{key}":[]')
    with open(path, "w", encoding="utf-8") as f:
        f.write("{" + ",\n".join(parts) + "}\n")
