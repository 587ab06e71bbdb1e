"""Backgrounds, items, stat icons and the book covers of the sample library.

Flat shapes with soft gradients; the same light palette per book. Random details (stars, snow,
book spines) use fixed seeds so that a rerun writes the same files.
"""
import math
import os
import random
import re

import figures as F

BW, BH = 1080, 1920


def svg(body, defs="", w=BW, h=BH):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
            f'<defs>{defs}</defs>{body}</svg>\n')


def lin(gid, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join(f'<stop offset="{o}" stop-color="{c}"' + (f' stop-opacity="{a}"' if a is not None else "") + "/>"
                for o, c, a in ((st + (None,))[:3] for st in stops))
    return f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{s}</linearGradient>'


def rad(gid, stops, cx=0.5, cy=0.5, r=0.5):
    s = "".join(f'<stop offset="{o}" stop-color="{c}"' + (f' stop-opacity="{a}"' if a is not None else "") + "/>"
                for o, c, a in ((st + (None,))[:3] for st in stops))
    return f'<radialGradient id="{gid}" cx="{cx}" cy="{cy}" r="{r}">{s}</radialGradient>'


def glow_defs(gid, color):
    return rad(gid, [(0, color, 0.9), (0.35, color, 0.35), (1, color, 0)])


def stars(seed, n, x0, y0, x1, y1, color="#FFFFFF"):
    r = random.Random(seed)
    return "".join(f'<circle cx="{r.uniform(x0, x1):.0f}" cy="{r.uniform(y0, y1):.0f}" r="{r.choice((1.5, 2, 2.5, 3.5))}" '
                   f'fill="{color}" opacity="{r.uniform(0.4, 1):.2f}"/>' for _ in range(n))


def snow(seed, n, w, h, big=False):
    r = random.Random(seed)
    return "".join(f'<circle cx="{r.uniform(0, w):.0f}" cy="{r.uniform(0, h):.0f}" '
                   f'r="{r.uniform(3, 9 if big else 6):.1f}" fill="#fff" opacity="{r.uniform(0.5, 0.95):.2f}"/>'
                   for _ in range(n))


def cloud(x, y, s, color="#fff", op=0.8):
    return (f'<g fill="{color}" opacity="{op}" transform="translate({x},{y}) scale({s})">'
            '<ellipse cx="0" cy="0" rx="120" ry="46"/><ellipse cx="-70" cy="10" rx="80" ry="36"/>'
            '<ellipse cx="80" cy="12" rx="90" ry="34"/><ellipse cx="10" cy="-30" rx="70" ry="40"/></g>')


def house(x, y, w, h, wall, roof, lit="#FFE7A3", dark="#3B4A5E", windows_lit=True):
    win = lit if windows_lit else dark
    roof_h = w * 0.45
    out = [f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{wall}"/>',
           f'<path d="M{x - 10},{y} L{x + w / 2},{y - roof_h} L{x + w + 10},{y} Z" fill="{roof}"/>']
    cols = max(1, int(w // 60))
    for i in range(cols):
        wx = x + (i + 0.5) * w / cols - 14
        out.append(f'<rect x="{wx:.0f}" y="{y + h * 0.25:.0f}" width="28" height="38" rx="4" fill="{win}"/>')
    return "".join(out)


def gulls(items):
    return "".join(f'<path d="M{x},{y} q{12 * s},{-14 * s} {24 * s},0 q{12 * s},{-14 * s} {24 * s},0" fill="none" '
                   f'stroke="#3B4A5E" stroke-width="{4 * s}" stroke-linecap="round"/>' for x, y, s in items)


def lighthouse(x, base, h, lit=True, beam=False, scale=1.0):
    """A white tower with red bands, centred on x, standing on y=base."""
    s = scale
    top = base - h
    w0, w1 = 150 * s, 96 * s
    tower = f'M{x - w0 / 2},{base} L{x - w1 / 2},{top} L{x + w1 / 2},{top} L{x + w0 / 2},{base} Z'
    out = [f'<path d="{tower}" fill="url(#towerg)"/>']
    for k in (0.18, 0.52):
        y0, y1 = base - h * k, base - h * (k + 0.14)
        wa = w0 + (w1 - w0) * k
        wb = w0 + (w1 - w0) * (k + 0.14)
        out.append(f'<path d="M{x - wa / 2},{y0} L{x - wb / 2},{y1} L{x + wb / 2},{y1} L{x + wa / 2},{y0} Z" '
                   f'fill="#C8434B"/>')
    out.append(f'<rect x="{x - 12 * s}" y="{base - h * 0.4}" width="{24 * s}" height="{34 * s}" rx="{10 * s}" '
               f'fill="#2E3A4E"/>')
    out.append(f'<rect x="{x - 70 * s}" y="{top - 12 * s}" width="{140 * s}" height="{14 * s}" fill="#2E3A4E"/>')
    out.append(f'<rect x="{x - 40 * s}" y="{top - 80 * s}" width="{80 * s}" height="{68 * s}" '
               f'fill="{"#FFE9A8" if lit else "#6F7F96"}"/>')
    for i in range(5):
        out.append(f'<rect x="{x - 40 * s + i * 20 * s - 2 * s}" y="{top - 80 * s}" width="{4 * s}" height="{68 * s}" '
                   f'fill="#2E3A4E"/>')
    out.append(f'<path d="M{x - 52 * s},{top - 80 * s} Q{x},{top - 150 * s} {x + 52 * s},{top - 80 * s} Z" '
               f'fill="#C8434B"/>')
    out.append(f'<circle cx="{x}" cy="{top - 138 * s}" r="{8 * s}" fill="#2E3A4E"/>')
    if lit:
        out.insert(0, f'<circle cx="{x}" cy="{top - 46 * s}" r="{260 * s}" fill="url(#lampglow)"/>')
    if beam:
        out.insert(0, f'<path d="M{x},{top - 46 * s} L{x + 1400 * s},{top - 330 * s} L{x + 1400 * s},{top + 180 * s} Z" '
                      f'fill="url(#beam)"/>')
    return "".join(out)


LIGHTHOUSE_DEFS = (lin("towerg", [(0, "#FFFFFF"), (0.7, "#E9EEF3"), (1, "#C9D3DE")], 0, 0, 1, 0)
                   + glow_defs("lampglow", "#FFE29A")
                   + lin("beam", [(0, "#FFF3C4", 0.75), (1, "#FFF3C4", 0)], 0, 0, 1, 0))


def waves(y0, y1, color, seed, n=40, w=BW, op=0.35):
    r = random.Random(seed)
    out = []
    for _ in range(n):
        x = r.uniform(-40, w)
        y = r.uniform(y0, y1)
        ln = r.uniform(30, 110) * (0.5 + (y - y0) / max(1, (y1 - y0)))
        out.append(f'<path d="M{x:.0f},{y:.0f} q{ln / 2:.0f},-8 {ln:.0f},0" fill="none" stroke="{color}" '
                   f'stroke-width="{3 + 3 * (y - y0) / max(1, y1 - y0):.1f}" stroke-linecap="round" opacity="{op}"/>')
    return "".join(out)


def books_shelf(gid, seed, width=420):
    """One shelf of book spines, to be reused with <use>."""
    r = random.Random(seed)
    colors = ["#8E3B46", "#3E5F7E", "#D9A441", "#4E7D5B", "#6C5B7B", "#C0504D", "#2E4A63", "#B5835A", "#E3C9A6"]
    x, out = 0, []
    while x < width - 30:
        bw = r.uniform(18, 34)
        bh = r.uniform(110, 150)
        c = r.choice(colors)
        if r.random() < 0.12:
            out.append(f'<rect x="{x:.0f}" y="{150 - bh + 20:.0f}" width="{bh * 0.9:.0f}" height="{bw:.0f}" '
                       f'transform="rotate(-12 {x:.0f} 150)" fill="{c}"/>')
            x += bw + 26
            continue
        out.append(f'<rect x="{x:.0f}" y="{150 - bh:.0f}" width="{bw:.0f}" height="{bh:.0f}" rx="3" fill="{c}"/>'
                   f'<rect x="{x + 4:.0f}" y="{150 - bh + 16:.0f}" width="{bw - 8:.0f}" height="6" fill="#fff" '
                   f'opacity="0.35"/>')
        x += bw + 2
    return f'<g id="{gid}">{"".join(out)}</g>'


# ----- book 1 ------------------------------------------------------------------------------

def bg_harbor():
    d = (lin("sky", [(0, "#9CC3E4"), (0.45, "#DCE8F0"), (0.62, "#FBE3CF")])
         + lin("sea", [(0, "#7FA8C9"), (1, "#3E6F96")]) + lin("pier", [(0, "#8C6A4E"), (1, "#5E4330")])
         + glow_defs("sun", "#FFF1C9") + lin("fog", [(0, "#fff", 0), (0.5, "#fff", 0.6), (1, "#fff", 0)]))
    b = ['<rect width="1080" height="1920" fill="url(#sky)"/>',
         '<circle cx="760" cy="900" r="320" fill="url(#sun)"/><circle cx="760" cy="900" r="70" fill="#FFF6DF"/>',
         cloud(260, 380, 1.4), cloud(820, 560, 1.0, op=0.6), cloud(520, 250, 0.8, op=0.5),
         '<path d="M0,1010 C180,940 320,960 480,1000 C640,930 860,920 1080,990 L1080,1060 L0,1060 Z" fill="#A9BCCD"/>',
         '<path d="M0,1060 L0,820 C80,800 140,830 200,860 C260,850 330,880 380,940 L460,1060 Z" fill="#7C8FA6"/>']
    # houses climbing the hill on the left
    for x, y, w, h, wall, roof in ((20, 900, 110, 120, "#F2D6A2", "#B8574E"), (140, 930, 90, 110, "#E8A87C", "#6C5B7B"),
                                   (240, 960, 100, 100, "#C9DDE8", "#C8434B"), (330, 990, 80, 80, "#F6EFE4", "#3E5F7E")):
        b.append(house(x, y, w, h, wall, roof, windows_lit=False))
    b += ['<rect x="0" y="1060" width="1080" height="860" fill="url(#sea)"/>',
          waves(1080, 1900, "#DCEBF5", 3, 80),
          '<rect x="0" y="1000" width="1080" height="160" fill="url(#fog)"/>',
          # a moored boat
          '<path d="M620,1300 L900,1300 L860,1360 L660,1360 Z" fill="#F6EFE4"/>'
          '<path d="M650,1330 L880,1330 L860,1360 L660,1360 Z" fill="#C8434B"/>'
          '<rect x="730" y="1240" width="70" height="60" rx="6" fill="#E9EEF3"/>'
          '<rect x="745" y="1255" width="18" height="18" fill="#7FA8C9"/><rect x="770" y="1255" width="18" height="18" '
          'fill="#7FA8C9"/><path d="M760,1240 L760,1120" stroke="#5E4330" stroke-width="6"/>',
          gulls([(200, 560, 1.2), (280, 610, 0.9), (900, 420, 1.0), (640, 700, 0.7)]),
          # the pier in perspective
          '<path d="M-200,1920 L380,1480 L700,1480 L1280,1920 Z" fill="url(#pier)"/>']
    for i in range(1, 9):
        t = i / 9
        x0 = 380 + (-200 - 380) * 1 + (0) if False else None  # noqa: F841 (kept simple below)
        b.append(f'<path d="M{380 - 580 * t:.0f},{1480 + 440 * t:.0f} L{700 + 580 * t:.0f},{1480 + 440 * t:.0f}" '
                 f'stroke="#4A3424" stroke-width="{2 + 4 * t:.0f}" opacity="0.6"/>')
    b += ['<rect x="140" y="1560" width="60" height="200" rx="10" fill="#3B2C22"/>'
          '<ellipse cx="170" cy="1560" rx="38" ry="16" fill="#5E4330"/>',
          '<rect x="880" y="1560" width="60" height="200" rx="10" fill="#3B2C22"/>'
          '<ellipse cx="910" cy="1560" rx="38" ry="16" fill="#5E4330"/>',
          '<path d="M170,1600 C400,1700 700,1700 910,1600" fill="none" stroke="#D9C3A0" stroke-width="8"/>']
    return svg("".join(b), d)


def window_view(x, y, w, h, sky, sea, frame="#F6EFE4", arch=False):
    """A window with sea and sky behind it; arch gives a rounded top."""
    clip_id = f"win{x}{y}"
    shape = (f'M{x},{y + h} L{x},{y + w / 2} A{w / 2},{w / 2} 0 0 1 {x + w},{y + w / 2} L{x + w},{y + h} Z' if arch
             else f'M{x},{y} h{w} v{h} h{-w} Z')
    defs = f'<clipPath id="{clip_id}"><path d="{shape}"/></clipPath>'
    body = (f'<g clip-path="url(#{clip_id})"><rect x="{x}" y="{y}" width="{w}" height="{h}" fill="url(#{sky})"/>'
            f'<rect x="{x}" y="{y + h * 0.62}" width="{w}" height="{h * 0.38}" fill="url(#{sea})"/>'
            f'{waves(y + h * 0.65, y + h, "#fff", x + y, 10, op=0.3).replace("M-", "M")}</g>'
            f'<path d="{shape}" fill="none" stroke="{frame}" stroke-width="22"/>'
            f'<path d="M{x + w / 2},{y + (w / 2 if arch else 0)} V{y + h} M{x},{y + h * 0.55} H{x + w}" '
            f'stroke="{frame}" stroke-width="12"/>')
    return defs, body


def pendant_lamp(x, y, cord_top=0, color="#E9B949"):
    return (f'<path d="M{x},{cord_top} V{y}" stroke="#3B2C22" stroke-width="4"/>'
            f'<circle cx="{x}" cy="{y + 60}" r="200" fill="url(#lampwarm)"/>'
            f'<path d="M{x - 60},{y + 50} Q{x},{y - 30} {x + 60},{y + 50} Z" fill="{color}"/>'
            f'<ellipse cx="{x}" cy="{y + 52}" rx="22" ry="10" fill="#FFF4CF"/>')


def bg_cafe():
    d = (lin("wall", [(0, "#F3E3CB"), (1, "#E2C9A6")]) + lin("wsky", [(0, "#A9CBE6"), (1, "#F4E2D0")])
         + lin("wsea", [(0, "#7FA8C9"), (1, "#4F7FA6")]) + lin("floor", [(0, "#9C7352"), (1, "#6B4A33")])
         + lin("counter", [(0, "#8C5A3C"), (1, "#5E3A26")]) + glow_defs("lampwarm", "#FFD98A"))
    wd, wb = window_view(150, 420, 560, 700, "wsky", "wsea")
    b = ['<rect width="1080" height="1920" fill="url(#wall)"/>',
         '<rect x="0" y="1240" width="1080" height="260" fill="#C9A27E"/>',
         ''.join(f'<rect x="{x}" y="1270" width="150" height="200" rx="8" fill="none" stroke="#B08A66" '
                 f'stroke-width="6"/>' for x in range(20, 1080, 180)),
         wb,
         # shelves with jars on the right
         '<rect x="780" y="520" width="260" height="16" fill="#8C5A3C"/><rect x="780" y="760" width="260" height="16" '
         'fill="#8C5A3C"/>',
         ''.join(f'<rect x="{x}" y="{y - h}" width="46" height="{h}" rx="10" fill="{c}" opacity="0.9"/>'
                 f'<rect x="{x + 4}" y="{y - h - 12}" width="38" height="14" rx="4" fill="#8C5A3C"/>'
                 for x, y, h, c in ((800, 520, 90, "#F2C14E"), (860, 520, 70, "#D9704E"), (920, 520, 100, "#7FB77E"),
                                    (980, 520, 80, "#E8D5B5"), (810, 760, 80, "#C0504D"), (880, 760, 110, "#F6EFE4"),
                                    (950, 760, 90, "#A0764B"))),
         pendant_lamp(300, 200), pendant_lamp(640, 260), pendant_lamp(940, 180),
         '<rect x="0" y="1500" width="1080" height="420" fill="url(#floor)"/>',
         ''.join(f'<path d="M{x},1500 L{x + (x - 540) * 0.6:.0f},1920" stroke="#5A3E2B" stroke-width="4" '
                 f'opacity="0.5"/>' for x in range(0, 1081, 120)),
         # counter with a coffee machine
         '<rect x="640" y="1180" width="460" height="420" fill="url(#counter)"/>'
         '<rect x="620" y="1160" width="480" height="30" rx="6" fill="#D9B98F"/>',
         '<rect x="760" y="1010" width="170" height="150" rx="16" fill="#B8C2CC"/>'
         '<rect x="780" y="1030" width="130" height="40" rx="8" fill="#6F7F96"/>'
         '<rect x="830" y="1080" width="30" height="40" fill="#3B4A5E"/><rect x="815" y="1130" width="60" height="30" '
         'rx="4" fill="#F6EFE4"/>',
         # a table in the front with two cups
         '<ellipse cx="330" cy="1580" rx="280" ry="60" fill="#F6EFE4"/><rect x="316" y="1600" width="28" '
         'height="300" fill="#3B2C22"/><ellipse cx="330" cy="1900" rx="120" ry="20" fill="#3B2C22"/>',
         '<path d="M230,1530 h70 v40 q-35,20 -70,0 Z" fill="#5B7FA6"/><path d="M300,1540 q24,2 0,24" fill="none" '
         'stroke="#5B7FA6" stroke-width="8"/>',
         '<path d="M380,1540 h64 v34 q-32,18 -64,0 Z" fill="#C8434B"/>',
         '<path d="M250,1500 q10,-20 0,-40 M275,1500 q10,-20 0,-40" fill="none" stroke="#fff" stroke-width="5" '
         'opacity="0.7" stroke-linecap="round"/>',
         # a plant
         '<path d="M60,1240 h120 l-16,120 h-88 Z" fill="#C0504D"/>',
         ''.join(f'<path d="M120,1240 q{dx},-120 {dx * 1.6:.0f},-{h}" fill="none" stroke="#4E7D5B" stroke-width="14" '
                 f'stroke-linecap="round"/>' for dx, h in ((-40, 200), (0, 260), (40, 220), (-70, 150), (70, 160)))]
    return svg("".join(b), d + wd)


def bg_lighthouse():
    d = (lin("sky", [(0, "#3E3A6E"), (0.45, "#B06A8E"), (0.75, "#F2A65A"), (1, "#FBD58A")])
         + lin("sea", [(0, "#5E6FA0"), (1, "#2E3A5E")]) + lin("rock", [(0, "#4A4E6A"), (1, "#2A2C40")])
         + lin("grass", [(0, "#5E8C5A"), (1, "#3A5E3E")]) + LIGHTHOUSE_DEFS)
    b = ['<rect width="1080" height="1920" fill="url(#sky)"/>', stars(11, 50, 0, 0, 1080, 600),
         cloud(200, 700, 1.2, "#F7C6A3", 0.5), cloud(850, 820, 0.9, "#F7C6A3", 0.4),
         '<rect x="0" y="1150" width="1080" height="770" fill="url(#sea)"/>', waves(1160, 1900, "#F2C6A0", 5, 60, op=0.3),
         '<path d="M1080,1920 L1080,1120 C960,1080 860,1110 780,1180 C700,1160 640,1200 600,1280 C520,1300 420,1380 '
         '380,1500 C300,1560 200,1700 160,1920 Z" fill="url(#rock)"/>',
         '<path d="M1080,1180 C980,1140 880,1160 800,1220 C730,1210 680,1250 640,1310 C700,1300 760,1290 820,1300 '
         'C900,1280 1000,1280 1080,1300 Z" fill="url(#grass)"/>',
         lighthouse(860, 1260, 700, lit=True),
         '<rect x="640" y="1140" width="150" height="130" fill="#F6EFE4"/><path d="M630,1140 L715,1070 L800,1140 Z" '
         'fill="#C8434B"/><rect x="680" y="1170" width="36" height="44" rx="4" fill="#FFE7A3"/>',
         '<path d="M420,1920 C480,1700 560,1500 700,1300" fill="none" stroke="#D9C3A0" stroke-width="26" '
         'stroke-linecap="round" opacity="0.6"/>',
         gulls([(220, 500, 1.1), (320, 460, 0.8)])]
    return svg("".join(b), d)


def bg_shop():
    d = (lin("wall", [(0, "#5E4A3A"), (1, "#3E3026")]) + lin("wood", [(0, "#8C5A3C"), (1, "#5E3A26")])
         + lin("floor", [(0, "#7A5238"), (1, "#4A3020")]) + lin("wsky", [(0, "#F2B880"), (1, "#F7DDB8")])
         + lin("wsea", [(0, "#6E8FB8"), (1, "#3E5F8E")]) + glow_defs("lampwarm", "#FFD98A")
         + books_shelf("shelfA", 1) + books_shelf("shelfB", 2) + books_shelf("shelfC", 3))
    wd, wb = window_view(400, 360, 280, 520, "wsky", "wsea", frame="#D9B98F", arch=True)
    b = ['<rect width="1080" height="1920" fill="url(#wall)"/>',
         '<circle cx="540" cy="560" r="420" fill="url(#lampwarm)" opacity="0.5"/>', wb]
    for x in (0, 690):
        b.append(f'<rect x="{x}" y="160" width="390" height="1360" fill="url(#wood)"/>')
        for i, y in enumerate(range(200, 1400, 200)):
            shelf = ("shelfA", "shelfB", "shelfC")[(i + x) % 3]
            b.append(f'<use href="#{shelf}" x="{x + 16}" y="{y}" transform="scale(0.9)" '
                     f'transform-origin="{x + 16} {y}"/>'.replace('transform="scale(0.9)" ', ''))
            b.append(f'<rect x="{x}" y="{y + 150}" width="390" height="16" fill="#3B2C22"/>')
    b += ['<rect x="0" y="1520" width="1080" height="400" fill="url(#floor)"/>',
          '<ellipse cx="540" cy="1760" rx="420" ry="90" fill="#8E3B46" opacity="0.85"/>'
          '<ellipse cx="540" cy="1760" rx="340" ry="64" fill="none" stroke="#D9A441" stroke-width="8"/>',
          # the counter with the open ledger and Agata's glasses
          '<rect x="250" y="1330" width="580" height="260" fill="url(#wood)"/><rect x="230" y="1310" width="620" '
          'height="34" rx="6" fill="#A87650"/>',
          '<path d="M420,1300 L540,1280 L660,1300 L660,1310 L540,1296 L420,1310 Z" fill="#F6EFE4"/>'
          '<path d="M540,1282 V1298" stroke="#B08A66" stroke-width="3"/>',
          '<circle cx="700" cy="1296" r="16" fill="none" stroke="#8C6A3E" stroke-width="4"/><circle cx="736" '
          'cy="1296" r="16" fill="none" stroke="#8C6A3E" stroke-width="4"/>',
          pendant_lamp(540, 140, color="#C0A062")]
    return svg("".join(b), d + wd)


def bg_festival_wide():
    w, h = 1440, 1280
    d = (lin("sky", [(0, "#141B3C"), (0.6, "#2E3A6E"), (1, "#5E4A7E")]) + lin("sea", [(0, "#2A3460"), (1, "#141B3C")])
         + glow_defs("lantern", "#FFC46B") + glow_defs("lampglow", "#FFE29A")
         + lin("towerg", [(0, "#C9D3DE"), (1, "#8E9AAE")], 0, 0, 1, 0)
         + lin("beam", [(0, "#FFF3C4", 0.6), (1, "#FFF3C4", 0)], 0, 0, 1, 0))
    r = random.Random(7)
    b = [f'<rect width="{w}" height="{h}" fill="url(#sky)"/>', stars(21, 90, 0, 0, w, 560),
         '<circle cx="980" cy="360" r="54" fill="#F6EFD8"/><circle cx="1000" cy="348" r="54" fill="#1F2850" '
         'opacity="0.9"/>',
         f'<path d="M0,600 C200,560 360,580 520,610 L520,700 L0,700 Z" fill="#232C55"/>']
    for x in range(0, 720, 64):
        hh = r.uniform(60, 140)
        b.append(f'<rect x="{x}" y="{700 - hh:.0f}" width="58" height="{hh:.0f}" fill="#1C2347"/>')
        for k in range(int(hh // 40)):
            if r.random() < 0.6:
                b.append(f'<rect x="{x + 12 + (k % 2) * 20}" y="{700 - hh + 14 + k * 36:.0f}" width="12" height="16" '
                         f'fill="#FFD98A"/>')
    b += [f'<rect x="0" y="700" width="{w}" height="{h - 700}" fill="url(#sea)"/>',
          '<path d="M1080,730 C1140,690 1200,670 1260,672 C1330,676 1390,700 1440,690 V740 H1080 Z" fill="#1C2347"/>',
          lighthouse(1260, 690, 300, lit=True, scale=0.45)]
    for _ in range(70):
        x, y = r.uniform(0, w), r.uniform(730, h)
        s = 0.4 + (y - 700) / 580 * 1.3
        b.append(f'<circle cx="{x:.0f}" cy="{y:.0f}" r="{60 * s:.0f}" fill="url(#lantern)"/>'
                 f'<rect x="{x - 9 * s:.0f}" y="{y - 16 * s:.0f}" width="{18 * s:.0f}" height="{22 * s:.0f}" '
                 f'rx="{4 * s:.0f}" fill="#FFD27A"/>'
                 f'<path d="M{x:.0f},{y + 8 * s:.0f} l0,{40 * s:.0f}" stroke="#FFC46B" stroke-width="{5 * s:.1f}" '
                 f'opacity="0.35"/>')
    # strings of bulbs over the embankment
    for y0, sag in ((60, 120), (140, 90)):
        pts = []
        for i in range(0, 25):
            t = i / 24
            x = t * w
            y = y0 + sag * 4 * t * (1 - t)
            pts.append((x, y))
        b.append('<path d="M' + " L".join(f"{x:.0f},{y:.0f}" for x, y in pts) + '" fill="none" stroke="#0E1330" '
                 'stroke-width="3"/>')
        b += [f'<circle cx="{x:.0f}" cy="{y + 12:.0f}" r="26" fill="url(#lantern)"/><circle cx="{x:.0f}" '
              f'cy="{y + 12:.0f}" r="8" fill="#FFE7A3"/>' for x, y in pts[1:-1]]
    b.append(f'<path d="M0,1180 L{w},1180 L{w},{h} L0,{h} Z" fill="#0E1330" opacity="0.85"/>')
    b.append(''.join(f'<rect x="{x}" y="1120" width="14" height="70" fill="#0E1330"/>' for x in range(40, w, 140)))
    b.append(f'<path d="M0,1130 H{w}" stroke="#0E1330" stroke-width="10"/>')
    return svg("".join(b), d, w, h)


def lens(cx, cy, w, h):
    out = [f'<rect x="{cx - w / 2}" y="{cy - h / 2}" width="{w}" height="{h}" rx="{w / 2.4}" fill="url(#glass)"/>']
    for i in range(1, 9):
        y = cy - h / 2 + i * h / 9
        out.append(f'<path d="M{cx - w / 2 + 8},{y:.0f} Q{cx},{y + 24:.0f} {cx + w / 2 - 8},{y:.0f}" fill="none" '
                   f'stroke="#FFFFFF" stroke-opacity="0.45" stroke-width="5"/>')
    out.append(f'<ellipse cx="{cx}" cy="{cy}" rx="{w * 0.18}" ry="{h * 0.14}" fill="#FFF6D6" opacity="0.8"/>')
    return "".join(out)


def bg_lamproom():
    d = (lin("sky", [(0, "#F4B9A0"), (0.5, "#F9D9B5"), (1, "#BFD7EA")]) + lin("sea", [(0, "#8EB4D6"), (1, "#4F7FA6")])
         + lin("glass", [(0, "#D9F0F6", 0.85), (0.5, "#9CC9DA", 0.7), (1, "#E6F6FA", 0.85)], 0, 0, 1, 0)
         + lin("brass", [(0, "#E8C872"), (1, "#A87E2E")], 0, 0, 1, 0) + lin("floor", [(0, "#5E6A7E"), (1, "#2E3646")]))
    b = ['<rect width="1080" height="1920" fill="url(#sky)"/>',
         cloud(200, 400, 1.1, op=0.6), cloud(860, 300, 0.8, op=0.5),
         '<rect x="0" y="900" width="1080" height="700" fill="url(#sea)"/>', waves(920, 1580, "#fff", 9, 50, op=0.3),
         # window frame of the lamp room
         '<rect x="0" y="0" width="1080" height="120" fill="#2E3A4E"/>',
         ''.join(f'<rect x="{x}" y="120" width="22" height="1480" fill="#2E3A4E"/>' for x in (0, 260, 529, 798, 1058)),
         '<rect x="0" y="720" width="1080" height="18" fill="#2E3A4E"/>',
         '<rect x="0" y="1560" width="1080" height="360" fill="url(#floor)"/>',
         ''.join(f'<path d="M{x},1560 L{x + (x - 540) * 0.8:.0f},1920" stroke="#1E2432" stroke-width="5"/>'
                 for x in range(0, 1081, 90)),
         '<path d="M0,1520 H1080" stroke="#A87E2E" stroke-width="14"/>'
         + ''.join(f'<path d="M{x},1520 V1600" stroke="#A87E2E" stroke-width="8"/>' for x in range(40, 1080, 110)),
         # the great lens on its brass pedestal
         '<path d="M400,1560 L680,1560 L640,1320 L440,1320 Z" fill="url(#brass)"/>',
         '<rect x="380" y="1290" width="320" height="40" rx="10" fill="#8E6A2A"/>',
         lens(540, 940, 420, 700),
         '<rect x="380" y="570" width="320" height="34" rx="10" fill="url(#brass)"/>',
         '<path d="M700,1400 L800,1350 L820,1380 L720,1430 Z" fill="#8E6A2A"/><circle cx="812" cy="1362" r="18" '
         'fill="#C8434B"/>']
    return svg("".join(b), d)


def bg_storm():
    d = (lin("sky", [(0, "#1A1E2E"), (0.6, "#3A4458"), (1, "#56627A")]) + lin("sea", [(0, "#2A3A4E"), (1, "#121A26")])
         + lin("rock", [(0, "#2A2C3A"), (1, "#12131C")]) + LIGHTHOUSE_DEFS)
    r = random.Random(4)
    b = ['<rect width="1080" height="1920" fill="url(#sky)"/>',
         cloud(300, 240, 2.2, "#2A3042", 0.9), cloud(860, 380, 1.8, "#323A50", 0.9), cloud(540, 620, 1.6, "#262C3C", 0.8),
         '<path d="M760,300 L700,560 L760,560 L680,860 L830,500 L770,500 L840,300 Z" fill="#EAF2FF" opacity="0.9"/>',
         '<rect x="0" y="1100" width="1080" height="820" fill="url(#sea)"/>']
    for k in range(6):
        y = 1120 + k * 140
        amp = 26 + k * 12
        pts = [(x, y + amp * math.sin(x / (90 + 10 * k) + k * 1.7) + 0.4 * amp * math.sin(x / 37 + k))
               for x in range(-40, 1141, 20)]
        path = "M" + " L".join(f"{x},{yy:.0f}" for x, yy in pts)
        # each swell is lit at its crest and dark in its trough
        d += (f'<linearGradient id="swell{k}" gradientUnits="userSpaceOnUse" x1="0" y1="{y - amp}" x2="0" '
              f'y2="{y + 190}"><stop offset="0" stop-color="#5A7894"/><stop offset="1" stop-color="#16202E"/>'
              f'</linearGradient>')
        b.append(f'<path d="{path} L1140,1960 L-40,1960 Z" fill="url(#swell{k})"/>')
        b.append(f'<path d="{path}" fill="none" stroke="#DCE6F0" stroke-width="{5 + k}" opacity="0.55" '
                 f'stroke-linejoin="round"/>')
        crests = [p for p in pts[1:-1] if p[1] < y - amp * 0.8]
        b += [f'<circle cx="{x}" cy="{yy:.0f}" r="{8 + k * 2}" fill="#EEF4FA" opacity="0.6"/>' for x, yy in crests[::2]]
    b += ['<path d="M0,1920 L0,1200 C80,1180 160,1220 220,1300 C280,1320 330,1380 360,1460 L420,1920 Z" '
          'fill="url(#rock)"/>',
          lighthouse(170, 1260, 620, lit=True, beam=True, scale=0.85)]
    b.append(''.join(f'<path d="M{r.uniform(0, 1100):.0f},{r.uniform(0, 1900):.0f} l-40,110" stroke="#C9D6E6" '
                     f'stroke-width="3" opacity="{r.uniform(0.2, 0.5):.2f}"/>' for _ in range(160)))
    return svg("".join(b), d)


# ----- book 2 ------------------------------------------------------------------------------

def leaf(x, y, ang, s, color):
    return (f'<path d="M0,0 C40,-60 140,-70 220,0 C140,70 40,60 0,0 Z" fill="{color}" '
            f'transform="translate({x},{y}) rotate({ang}) scale({s})"/>'
            f'<path d="M0,0 L210,0" stroke="#fff" stroke-opacity="0.25" stroke-width="4" '
            f'transform="translate({x},{y}) rotate({ang}) scale({s})"/>')


def palm(x, y, s, color):
    return "".join(leaf(x, y, a, s, color) for a in (-160, -130, -100, -70, -40, -15))


def bg_greenhouse(night):
    if night:
        sky = [(0, "#0F1A36"), (0.6, "#1F3A5E"), (1, "#2E5A6E")]
        plants = ("#1E4A3E", "#2A6A50", "#3A7E5E")
        floor = ("#2A3A3E", "#141E22")
    else:
        sky = [(0, "#F4B9A0"), (0.5, "#F9D9B5"), (1, "#CFE6D8")]
        plants = ("#3A7E5E", "#4E9A6A", "#7FB77E")
        floor = ("#7E8A7A", "#4E5A4E")
    d = (lin("sky", sky) + lin("floor", [(0, floor[0]), (1, floor[1])]) + glow_defs("moon", "#F6F2D8")
         + glow_defs("bud", "#E6E0FF"))
    b = ['<rect width="1080" height="1920" fill="url(#sky)"/>']
    if night:
        b += [stars(31, 70, 0, 0, 1080, 900), '<circle cx="760" cy="360" r="200" fill="url(#moon)"/>'
              '<circle cx="760" cy="360" r="70" fill="#F6F2D8"/>']
    else:
        b += ['<circle cx="300" cy="900" r="300" fill="url(#moon)"/>', cloud(760, 300, 1.0, op=0.6)]
    # iron frame of the glass house
    frame = "#2E3A3E" if night else "#F6F2EA"
    b.append(f'<path d="M40,1920 V700 C40,260 1040,260 1040,700 V1920" fill="none" stroke="{frame}" stroke-width="26"/>')
    b.append(f'<path d="M240,1920 V640 C240,420 840,420 840,640 V1920" fill="none" stroke="{frame}" stroke-width="12"/>')
    b.append("".join(f'<path d="M{x},1920 V{700 if x in (40, 1040) else 520}" stroke="{frame}" stroke-width="10"/>'
                     for x in (140, 340, 440, 540, 640, 740, 940)))
    b.append("".join(f'<path d="M40,{y} H1040" stroke="{frame}" stroke-width="8"/>' for y in (900, 1140, 1380)))
    b.append(f'<path d="M540,260 V1920" stroke="{frame}" stroke-width="14"/>')
    b.append('<rect x="0" y="1560" width="1080" height="360" fill="url(#floor)"/>')
    b += [palm(80, 1500, 1.6, plants[0]), palm(1000, 1480, 1.6, plants[0]), palm(160, 1650, 1.2, plants[1]),
          palm(920, 1680, 1.3, plants[1]), leaf(300, 1780, -30, 1.4, plants[2]), leaf(780, 1780, -150, 1.4, plants[2]),
          ''.join(leaf(60, y, a, 0.9, plants[1]) for y, a in ((900, -20), (1100, 10), (1300, -40))),
          ''.join(leaf(1020, y, 180 + a, 0.9, plants[1]) for y, a in ((860, 20), (1060, -10), (1260, 40)))]
    # the little iron table with the orchid in its pot
    b += ['<ellipse cx="540" cy="1460" rx="170" ry="30" fill="#3E4A4E"/><path d="M440,1470 L420,1700 M640,1470 '
          'L660,1700 M540,1480 V1700" stroke="#3E4A4E" stroke-width="12"/>',
          '<path d="M490,1450 L590,1450 L575,1360 L505,1360 Z" fill="#C07A5A"/>',
          '<path d="M540,1360 C530,1300 520,1260 540,1200" fill="none" stroke="#4E7D5B" stroke-width="8"/>',
          leaf(540, 1370, -20, 0.5, "#4E9A6A"), leaf(540, 1370, -160, 0.5, "#4E9A6A")]
    if night:
        b.append('<circle cx="540" cy="1190" r="90" fill="url(#bud)"/><ellipse cx="540" cy="1190" rx="18" ry="28" '
                 'fill="#EDE6FF"/>')
    else:
        b.append('<circle cx="540" cy="1190" r="140" fill="url(#bud)"/>'
                 + ''.join(f'<ellipse cx="540" cy="1160" rx="22" ry="50" fill="#F4EEFF" transform="rotate({a} 540 1190)"/>'
                           for a in (0, 72, 144, 216, 288))
                 + '<circle cx="540" cy="1190" r="16" fill="#F2C14E"/>')
    # hanging pots
    b += [f'<path d="M{x},260 V{y}" stroke="{frame}" stroke-width="4"/><path d="M{x - 40},{y} h80 l-12,50 h-56 Z" '
          f'fill="#C07A5A"/>' + leaf(x, y + 10, 120, 0.5, plants[2]) + leaf(x, y + 10, 60, 0.5, plants[2])
          for x, y in ((300, 640), (780, 600))]
    return svg("".join(b), d)


# ----- book 3 ------------------------------------------------------------------------------

def stall(x, y, w, c1, c2, lit):
    stripes = "".join(f'<path d="M{x + i * w / 8:.0f},{y} L{x + (i + 1) * w / 8:.0f},{y} L{x + (i + 1) * w / 8 + 6:.0f},'
                      f'{y + 90} L{x + i * w / 8 + 6:.0f},{y + 90} Z" fill="{c1 if i % 2 else c2}"/>' for i in range(8))
    scallop = "".join(f'<circle cx="{x + (i + 0.5) * w / 8 + 6:.0f}" cy="{y + 90}" r="{w / 16:.0f}" '
                      f'fill="{c1 if i % 2 else c2}"/>' for i in range(8))
    body = (f'<rect x="{x + 10}" y="{y + 90}" width="{w - 20}" height="260" fill="#8C5A3C"/>'
            f'<rect x="{x + 30}" y="{y + 120}" width="{w - 60}" height="120" fill="{"#FFE3A3" if lit else "#5E3A26"}"/>'
            f'<rect x="{x}" y="{y + 240}" width="{w}" height="28" fill="#A87650"/>'
            f'<path d="M{x},{y} L{x + w / 2},{y - 80} L{x + w},{y} Z" fill="#F6F2EA"/>')
    goods = "".join(f'<circle cx="{x + 50 + i * (w - 100) / 5:.0f}" cy="{y + 226}" r="16" fill="{g}"/>'
                    for i, g in enumerate(("#C0504D", "#F2C14E", "#A0764B", "#7FB77E", "#D9704E", "#F6EFE4")))
    return body + stripes + scallop + goods


def fir(x, y, s, lit):
    out = [f'<rect x="{x - 14 * s}" y="{y - 40 * s}" width="{28 * s}" height="{60 * s}" fill="#5E3A26"/>']
    for i in range(4):
        yy = y - 40 * s - i * 110 * s
        ww = (260 - i * 50) * s
        out.append(f'<path d="M{x - ww / 2},{yy} L{x},{yy - 170 * s} L{x + ww / 2},{yy} Z" fill="#2E6A4E"/>'
                   f'<path d="M{x - ww / 2},{yy} Q{x},{yy - 20 * s} {x + ww / 2},{yy}" fill="#fff" opacity="0.85"/>')
    if lit:
        r = random.Random(int(x))
        out += [f'<circle cx="{x + r.uniform(-90, 90) * s * (1 - k / 14):.0f}" cy="{y - 60 * s - k * 30 * s:.0f}" '
                f'r="{8 * s:.0f}" fill="{r.choice(("#FFD98A", "#F26B7A", "#9CC9F0"))}"/>' for k in range(14)]
    out.append(f'<path d="M{x},{y - 520 * s} l{12 * s},{30 * s} l{-30 * s},{-18 * s} h{36 * s} l{-30 * s},{18 * s} Z" '
               f'fill="#F2C14E"/>')
    return "".join(out)


def bg_fair(night):
    sky = [(0, "#0E1A3A"), (1, "#3A4A7E")] if night else [(0, "#9CC3E4"), (1, "#EAF2F8")]
    d = lin("sky", sky) + lin("snowg", [(0, "#F4F8FC"), (1, "#D6E2EE")]) + glow_defs("warm", "#FFD98A")
    b = ['<rect width="1080" height="1920" fill="url(#sky)"/>']
    if night:
        b.append(stars(41, 60, 0, 0, 1080, 700))
    # the old town behind the square, with onion domes
    town = "#2A3460" if night else "#B8C8DC"
    town2 = "#222A50" if night else "#A6B8D0"
    lit = "#FFD98A" if night else "#7E90AE"
    b += [f'<rect x="360" y="560" width="360" height="660" fill="{town}"/>',
          ''.join(f'<rect x="{x - 40}" y="{y}" width="80" height="{900 - y}" fill="{town}"/>'
                  f'<path d="M{x - 56},{y} C{x - 56},{y - 70} {x},{y - 90} {x},{y - 150} C{x},{y - 90} {x + 56},{y - 70} '
                  f'{x + 56},{y} Z" fill="{"#D9A441" if x == 540 else ("#3E8C7E" if night else "#5EA89A")}"/>'
                  f'<path d="M{x},{y - 150} v-40 M{x - 14},{y - 176} h28" stroke="#D9A441" stroke-width="6"/>'
                  for x, y in ((420, 520), (540, 440), (660, 520))),
          ''.join(f'<path d="M{x},{y + 60} v-36 a16,16 0 0 1 32,0 v36 Z" fill="{lit}"/>'
                  for x in (400, 460, 524, 588, 650) for y in (640, 760)),
          ''.join(house(x, 880 + (i % 2) * 40, 150, 340, town2, "#C8434B" if i % 2 else "#3E5F7E", lit, lit,
                        windows_lit=True) for i, x in enumerate((0, 180, 740, 920))),
          '<path d="M0,1100 H1080 V1220 H0 Z" fill="' + town2 + '"/>']
    b += ['<path d="M0,1180 C300,1140 760,1150 1080,1180 V1920 H0 Z" fill="url(#snowg)"/>']
    b += [fir(540, 1460, 1.3, night)]
    b += [stall(-60, 1240, 470, "#C0504D", "#F6F2EA", night), stall(690, 1240, 450, "#3E8C7E", "#F6F2EA", night)]
    # a street lamp and the snowdrifts in front
    b += ['<rect x="860" y="1020" width="14" height="760" fill="#2E3A4E"/><path d="M840,1020 h54 l-10,-50 h-34 Z" '
          'fill="#2E3A4E"/><rect x="848" y="980" width="38" height="36" fill="' + ("#FFE7A3" if night else "#DCE6F0")
          + '"/>' + ('<circle cx="867" cy="1000" r="160" fill="url(#warm)"/>' if night else ''),
          '<path d="M0,1600 C200,1560 360,1620 540,1600 C720,1580 880,1640 1080,1600 V1920 H0 Z" fill="#E6EEF6"/>',
          '<path d="M0,1600 C200,1560 360,1620 540,1600 C720,1580 880,1640 1080,1600" fill="none" stroke="#C9D8E8" '
          'stroke-width="10"/>',
          ''.join(f'<ellipse cx="{x}" cy="{y}" rx="14" ry="7" fill="#C9D8E8"/>' for x, y in
                  ((480, 1700), (520, 1740), (470, 1790), (515, 1840), (468, 1890)))]
    if night:
        b += ['<circle cx="170" cy="1360" r="260" fill="url(#warm)"/><circle cx="920" cy="1360" r="240" '
              'fill="url(#warm)"/>']
        pts = [(t * 1080, 300 + 140 * 4 * t * (1 - t)) for t in (i / 20 for i in range(21))]
        b.append('<path d="M' + " L".join(f"{x:.0f},{y:.0f}" for x, y in pts) + '" fill="none" stroke="#0E1330" '
                 'stroke-width="3"/>')
        b += [f'<circle cx="{x:.0f}" cy="{y + 10:.0f}" r="10" fill="{("#FFD98A", "#F26B7A", "#9CC9F0")[i % 3]}"/>'
              for i, (x, y) in enumerate(pts[1:-1])]
    b += [snow(51 if night else 52, 180, 1080, 1920, big=True)]
    return svg("".join(b), d)


# ----- dressing rooms and covers ------------------------------------------------------------

def wardrobe(palette):
    wall, wall2, wood, rug, accent = palette
    d = (lin("wall", [(0, wall), (1, wall2)]) + lin("wood", [(0, wood), (1, "#3B2C22")], 0, 0, 1, 0)
         + lin("mirror", [(0, "#EAF4FA"), (0.5, "#C9DCEA"), (1, "#EAF4FA")], 0, 0, 1, 1)
         + glow_defs("lampwarm", "#FFE3A8"))
    hangers = "".join(
        f'<path d="M{x},560 q0,-20 12,-20 M{x + 12},540 l-50,50 h100 Z" fill="none" stroke="#B8C2CC" stroke-width="5"/>'
        f'<path d="M{x - 40},592 h104 l24,{h} h-152 Z" fill="{c}"/>'
        for x, h, c in ((170, 300, "#6FA3D8"), (300, 360, accent), (430, 280, "#E9D8C4"), (560, 340, "#7FB77E")))
    b = ['<rect width="1080" height="1920" fill="url(#wall)"/>',
         ''.join(f'<path d="M{x},0 V1500" stroke="#fff" stroke-opacity="0.18" stroke-width="40"/>' for x in range(60, 1080, 160)),
         '<circle cx="540" cy="200" r="520" fill="url(#lampwarm)" opacity="0.7"/>',
         # the rail with hanging clothes
         '<path d="M80,520 H680" stroke="#A87E2E" stroke-width="14" stroke-linecap="round"/>', hangers,
         # the tall mirror
         '<rect x="730" y="360" width="290" height="960" rx="145" fill="url(#wood)"/>'
         '<rect x="756" y="386" width="238" height="908" rx="119" fill="url(#mirror)"/>'
         '<path d="M800,520 L880,440 M800,620 L940,480" stroke="#fff" stroke-width="14" opacity="0.6" '
         'stroke-linecap="round"/>',
         '<rect x="0" y="1500" width="1080" height="420" fill="#8C6A4E"/>',
         f'<ellipse cx="540" cy="1700" rx="460" ry="120" fill="{rug}"/><ellipse cx="540" cy="1700" rx="380" ry="90" '
         f'fill="none" stroke="#fff" stroke-opacity="0.5" stroke-width="8"/>',
         # a dresser with a jewellery box and a vase
         '<rect x="60" y="1180" width="420" height="340" fill="url(#wood)"/><rect x="40" y="1160" width="460" '
         'height="30" rx="6" fill="#A87650"/>',
         ''.join(f'<rect x="90" y="{y}" width="360" height="90" rx="6" fill="none" stroke="#3B2C22" stroke-width="5"/>'
                 f'<circle cx="270" cy="{y + 45}" r="10" fill="#E8C872"/>' for y in (1210, 1320)),
         f'<rect x="120" y="1100" width="120" height="60" rx="8" fill="{accent}"/><rect x="120" y="1090" width="120" '
         f'height="20" rx="6" fill="#E8C872"/>',
         '<path d="M350,1160 q-30,-60 0,-100 q30,40 0,100 Z" fill="#F6EFE4"/>'
         + ''.join(f'<circle cx="{x}" cy="{y}" r="16" fill="{c}"/>' for x, y, c in
                   ((330, 1040, "#F26B7A"), (360, 1020, "#F2C14E"), (375, 1050, "#F26B7A")))]
    return svg("".join(b), d)


def inline(text, prefix):
    """The defs and drawing of an SVG document, with ids renamed so several can share a file."""
    text = re.sub(r'id="([^"]+)"', lambda m: f'id="{prefix}{m.group(1)}"', text)
    text = re.sub(r'url\(#([^)]+)\)', lambda m: f'url(#{prefix}{m.group(1)})', text)
    text = re.sub(r'href="#([^"]+)"', lambda m: f'href="#{prefix}{m.group(1)}"', text)
    m = re.search(r"<svg[^>]*><defs>(.*?)</defs>(.*)</svg>", text, re.S)
    return m.group(1), m.group(2)


def nested(text, prefix, x, y, w, h, vb=None, slice_=True):
    defs, body = inline(text, prefix)
    if vb is None:
        vb = re.search(r'viewBox="([^"]+)"', text).group(1)
    par = "xMidYMid slice" if slice_ else "xMidYMid meet"
    return defs, (f'<svg x="{x}" y="{y}" width="{w}" height="{h}" viewBox="{vb}" preserveAspectRatio="{par}">'
                  f'{body}</svg>')


def figure(layers, prefix, x, y, s):
    defs, bodies = [], []
    for i, t in enumerate(layers):
        d, b = inline(t, f"{prefix}{i}")
        defs.append(d)
        bodies.append(b)
    return "".join(defs), f'<g transform="translate({x},{y}) scale({s})">{"".join(bodies)}</g>'


def cover(bg_text, layers, w, h, fig_x, fig_y, fig_s, tint, extra=None, vb=None):
    bd, bb = nested(bg_text, "bg", 0, 0, w, h, vb)
    fd, fb = figure(layers, "f", fig_x, fig_y, fig_s)
    defs = bd + fd + lin("shade", [(0, tint, 0), (0.6, tint, 0.15), (1, tint, 0.75)])
    body = bb
    if extra:
        ed, eb = figure(extra[0], "e", *extra[1:])
        defs += ed
        body += eb
    body += fb + f'<rect width="{w}" height="{h}" fill="url(#shade)"/>'
    return svg(body, defs, w, h)


# ----- items and icons ----------------------------------------------------------------------

IW = 600


def item_svg(body, defs=""):
    shadow = '<ellipse cx="300" cy="520" rx="200" ry="28" fill="#000" opacity="0.15"/>'
    return svg(shadow + body, defs, IW, IW)


def items():
    out = {}
    out["book1/item_letter"] = item_svg(
        '<g transform="rotate(-8 300 300)"><rect x="110" y="170" width="380" height="260" rx="12" fill="url(#paper)"/>'
        '<path d="M110,182 L300,330 L490,182" fill="none" stroke="#C9B08A" stroke-width="6"/>'
        '<rect x="150" y="100" width="300" height="200" rx="6" fill="#FFFDF7" transform="rotate(6 300 200)"/>'
        + ''.join(f'<path d="M{180},{y} H{420}" stroke="#8C9AAE" stroke-width="6" stroke-linecap="round" '
                  f'transform="rotate(6 300 200)"/>' for y in (140, 170, 200)) +
        '<circle cx="300" cy="340" r="38" fill="#B83A3A"/><circle cx="300" cy="340" r="22" fill="none" '
        'stroke="#8E2A2A" stroke-width="5"/></g>',
        lin("paper", [(0, "#F3E6CC"), (1, "#DCC8A4")]))
    out["book1/item_key"] = item_svg(
        '<g transform="rotate(-28 300 300)">'
        '<path d="M170,200 a100,100 0 1 1 0,200 a100,100 0 1 1 0,-200 Z M170,250 a50,50 0 1 0 0,100 '
        'a50,50 0 1 0 0,-100 Z" fill="url(#brass)" fill-rule="evenodd"/>'
        '<rect x="262" y="284" width="250" height="32" rx="8" fill="url(#brass)"/>'
        '<path d="M420,316 h90 v34 q-12,22 -24,0 q-12,22 -22,0 q-12,22 -22,0 q-12,22 -22,0 Z" fill="url(#brass)"/>'
        '<path d="M262,276 h22 v48 h-22 Z" fill="#B08A3A"/>'
        '<path d="M110,250 q20,-40 70,-44" stroke="#fff" stroke-width="10" opacity="0.5" fill="none" '
        'stroke-linecap="round"/><path d="M300,292 H480" stroke="#fff" stroke-width="6" opacity="0.4" '
        'stroke-linecap="round"/></g>',
        lin("brass", [(0, "#F2D88A"), (1, "#B08A3A")]))
    out["book1/item_diary"] = item_svg(
        '<g transform="rotate(6 300 300)"><rect x="150" y="110" width="300" height="380" rx="18" fill="url(#leather)"/>'
        '<rect x="150" y="110" width="40" height="380" rx="10" fill="#4A2A1E"/>'
        '<rect x="430" y="280" width="60" height="50" rx="10" fill="#4A2A1E"/><circle cx="470" cy="305" r="10" '
        'fill="#E8C872"/><path d="M230,200 H400 M230,240 H360" stroke="#E8C872" stroke-width="6" opacity="0.7"/>'
        '<path d="M300,380 q30,-30 60,0 q-30,30 -60,0 Z" fill="#E8C872" opacity="0.8"/></g>',
        lin("leather", [(0, "#8E5A3E"), (1, "#5E3A26")]))
    out["book1/item_photo"] = item_svg(
        '<g transform="rotate(-5 300 300)"><rect x="120" y="90" width="360" height="420" rx="8" fill="#FBF8F1"/>'
        '<rect x="145" y="115" width="310" height="310" fill="url(#sepia)"/>'
        '<rect x="145" y="290" width="310" height="40" fill="#A8906A"/>'
        '<path d="M145,330 C220,318 380,318 455,330 V425 H145 Z" fill="#C8B48E"/>'
        # the sailor: shoulders, head, cap with its visor
        '<path d="M190,425 C190,350 300,350 300,425 Z" fill="#4E3E2C"/>'
        '<circle cx="245" cy="300" r="36" fill="#D8C4A0"/>'
        '<path d="M205,286 C205,246 285,246 285,286 Z" fill="#3A2E22"/><path d="M200,288 h92 l-8,10 h-80 Z" '
        'fill="#2A2018"/><rect x="228" y="262" width="34" height="10" rx="3" fill="#E8D8B8"/>'
        # the girl: long hair, a light dress, her head tilted towards him
        '<path d="M300,425 C300,356 400,356 400,425 Z" fill="#EFE4CE"/>'
        '<path d="M310,330 C300,260 400,250 398,320 C404,360 410,390 414,410 L380,400 L330,400 L302,410 '
        'C306,380 312,356 310,330 Z" fill="#6E5436"/>'
        '<circle cx="352" cy="306" r="34" fill="#E2CEAA"/>'
        '<path d="M318,300 C320,270 380,262 388,296 C370,284 340,282 318,300 Z" fill="#6E5436"/>'
        '<path d="M340,318 q12,10 24,0" fill="none" stroke="#6E5436" stroke-width="4" stroke-linecap="round"/>'
        '<path d="M232,316 q12,8 24,0" fill="none" stroke="#6E5436" stroke-width="4" stroke-linecap="round"/>'
        '<rect x="145" y="115" width="310" height="310" fill="url(#fade)"/></g>',
        lin("sepia", [(0, "#EFE2C6"), (1, "#C9B48E")]) + rad("fade", [(0.6, "#FBF8F1", 0), (1, "#8E7A5E", 0.35)]))
    out["book2/item_orchid"] = item_svg(
        '<circle cx="300" cy="220" r="160" fill="url(#halo)"/>'
        '<path d="M230,500 L370,500 L350,380 L250,380 Z" fill="#C07A5A"/><rect x="240" y="370" width="120" height="24" '
        'rx="6" fill="#A8604A"/><path d="M300,380 C290,320 280,280 300,220" fill="none" stroke="#4E7D5B" '
        'stroke-width="10"/>' + leaf(300, 390, -25, 0.7, "#4E9A6A") + leaf(300, 390, -155, 0.7, "#4E9A6A")
        + '<ellipse cx="300" cy="200" rx="34" ry="52" fill="#EDE6FF"/><ellipse cx="300" cy="200" rx="18" ry="34" '
          'fill="#C9B8F0"/>',
        glow_defs("halo", "#D8CCFF"))
    out["book2/item_notebook"] = item_svg(
        '<g transform="rotate(-6 300 300)"><rect x="150" y="100" width="300" height="390" rx="14" fill="#F6F2EA"/>'
        + ''.join(f'<circle cx="{x}" cy="100" r="12" fill="none" stroke="#6F7F96" stroke-width="6"/>'
                  for x in range(180, 440, 40))
        + ''.join(f'<path d="M180,{y} H420" stroke="#C9D6E6" stroke-width="4"/>' for y in range(160, 480, 36))
        + leaf(210, 330, -40, 0.8, "#7FB77E") + '<path d="M210,330 q40,60 0,120" fill="none" stroke="#4E7D5B" '
        'stroke-width="5"/></g>')
    out["book3/item_gingerbread"] = item_svg(
        '<path d="M150,500 V300 L300,170 L450,300 V500 Z" fill="url(#ginger)"/>'
        '<path d="M130,310 L300,150 L470,310" fill="none" stroke="#fff" stroke-width="22" stroke-linecap="round" '
        'stroke-linejoin="round"/><path d="M150,310 q25,20 50,0 q25,20 50,0 q25,20 50,0 q25,20 50,0 q25,20 50,0 '
        'q25,20 50,0" fill="none" stroke="#fff" stroke-width="8"/>'
        '<rect x="260" y="390" width="80" height="110" rx="40" fill="#8E4A2A"/><rect x="180" y="350" width="60" '
        'height="60" rx="8" fill="#F2C14E"/><rect x="360" y="350" width="60" height="60" rx="8" fill="#F2C14E"/>'
        '<path d="M180,380 h60 M210,350 v60 M360,380 h60 M390,350 v60" stroke="#fff" stroke-width="5"/>'
        '<rect x="360" y="180" width="46" height="90" fill="url(#ginger)"/>'
        + ''.join(f'<circle cx="{x}" cy="{y}" r="10" fill="{c}"/>' for x, y, c in
                  ((300, 260, "#C0504D"), (250, 300, "#7FB77E"), (350, 300, "#C0504D"), (300, 330, "#F2C14E"))),
        lin("ginger", [(0, "#D08A50"), (1, "#A0602E")]))
    out["book3/item_mitten"] = item_svg(
        '<g transform="rotate(-12 300 300)"><path d="M200,480 V250 C200,140 400,140 400,250 V480 Z" fill="#C8434B"/>'
        '<path d="M200,330 C130,300 110,230 160,210 C200,200 210,260 220,300 Z" fill="#C8434B"/>'
        '<rect x="190" y="440" width="220" height="70" rx="14" fill="#F6F2EA"/>'
        + ''.join(f'<path d="M{x},{y} l14,-14 l14,14 l-14,14 Z" fill="#F6F2EA"/>' for x in (226, 286, 346) for y in (270,))
        + '<path d="M270,330 l30,40 l30,-40 M300,370 v40 M280,320 l-10,-20 M320,320 l10,-20" fill="none" '
          'stroke="#F6F2EA" stroke-width="8" stroke-linecap="round"/></g>')
    return out


def icon(kind, c1, c2):
    ring = (lin("badge", [(0, c1), (1, c2)]) + rad("shine", [(0, "#fff", 0.5), (1, "#fff", 0)], 0.35, 0.3, 0.5))
    sym = {
        "courage": '<path d="M128,54 C150,90 178,104 176,146 C174,182 150,202 128,202 C104,202 80,184 80,150 '
                   'C80,124 96,110 104,92 C110,112 118,120 126,122 C122,98 118,78 128,54 Z" fill="#fff"/>'
                   '<path d="M128,140 C140,156 150,164 148,180 C146,192 138,198 128,198 C116,198 108,190 108,178 '
                   'C108,166 118,158 128,140 Z" fill="#F2C14E"/>',
        "kindness": '<path d="M128,196 C60,150 56,112 70,92 C86,68 118,72 128,100 C138,72 170,68 186,92 '
                    'C200,112 196,150 128,196 Z" fill="#fff"/>',
        "insight": '<path d="M52,128 C90,76 166,76 204,128 C166,180 90,180 52,128 Z" fill="#fff"/>'
                   '<circle cx="128" cy="128" r="30" fill="#3E3A6E"/><circle cx="118" cy="118" r="9" fill="#fff"/>',
        "knowledge": '<path d="M56,84 C90,74 112,80 128,96 C144,80 166,74 200,84 V184 C166,174 144,180 128,194 '
                     'C112,180 90,174 56,184 Z" fill="#fff"/><path d="M128,96 V194" stroke="#3E7D6B" stroke-width="6"/>',
        "patience": '<path d="M84,56 H172 M84,200 H172" stroke="#fff" stroke-width="14" stroke-linecap="round"/>'
                    '<path d="M94,62 C94,110 124,118 124,128 C124,138 94,146 94,194 H162 C162,146 132,138 132,128 '
                    'C132,118 162,110 162,62 Z" fill="#fff"/><path d="M110,190 C110,168 146,168 146,190 Z" '
                    'fill="#F2C14E"/>',
        "mastery": '<path d="M128,48 L150,104 L210,106 L162,142 L180,200 L128,166 L76,200 L94,142 L46,106 L106,104 Z" '
                   'fill="#fff"/>',
    }[kind]
    body = ('<circle cx="128" cy="128" r="120" fill="url(#badge)"/><circle cx="128" cy="128" r="108" fill="none" '
            'stroke="#fff" stroke-opacity="0.5" stroke-width="6"/>' + sym
            + '<circle cx="128" cy="128" r="120" fill="url(#shine)"/>')
    return svg(body, ring, 256, 256)


def currency_icon(kind):
    """The interface's currency signs: a heart (hearts, `coins`) and a star (stars, `points`), glossy,
    with a light rim so they read on dark strips and light windows alike; transparent around."""
    if kind == "heart":
        shape = ('M128,226 C54,174 18,134 18,88 C18,50 46,24 80,24 C102,24 118,36 128,54 '
                 'C138,36 154,24 176,24 C210,24 238,50 238,88 C238,134 202,174 128,226 Z')
        fill = lin("fill", [(0, "#FF6F91"), (1, "#C8234E")])
    else:
        shape = ('M128,14 L160,92 L244,98 L180,152 L200,234 L128,190 L56,234 L76,152 L12,98 L96,92 Z')
        fill = lin("fill", [(0, "#FFE27A"), (1, "#E8A317")])
    defs = fill + rad("shine", [(0, "#fff", 0.75), (1, "#fff", 0)], 0.36, 0.28, 0.42)
    body = (f'<path d="{shape}" fill="url(#fill)" stroke="#FFF6EC" stroke-width="12" stroke-linejoin="round"/>'
            f'<path d="{shape}" fill="url(#shine)"/>')
    return svg(body, defs, 256, 256)


def arrow_icon(kind):
    """The dressing room's arrows: a rounded chevron on a soft disc in the heart's rose, pointing back
    ("arrow_back") or on ("arrow_next"); transparent around."""
    points = "150,64 86,128 150,192" if kind == "arrow_back" else "106,64 170,128 106,192"
    defs = (lin("disc", [(0, "#FF8FA8"), (1, "#C8234E")])
            + rad("shine", [(0, "#fff", 0.6), (1, "#fff", 0)], 0.36, 0.28, 0.46))
    body = ('<circle cx="128" cy="128" r="112" fill="url(#disc)" stroke="#FFF6EC" stroke-width="12"/>'
            f'<polyline points="{points}" fill="none" stroke="#FFF6EC" stroke-width="30" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            '<circle cx="128" cy="128" r="112" fill="url(#shine)"/>')
    return svg(body, defs, 256, 256)


# ----- everything -------------------------------------------------------------------------

def read(book, name):
    base = os.path.join(os.path.dirname(__file__), "..", book, "pictures", name + ".svg")
    with open(base, encoding="utf-8") as f:
        return f.read()


def write_all(write):
    bgs = {
        "book1": {"bg_harbor": bg_harbor(), "bg_cafe": bg_cafe(), "bg_lighthouse": bg_lighthouse(),
                  "bg_shop": bg_shop(), "bg_festival_wide": bg_festival_wide(), "bg_lamproom": bg_lamproom(),
                  "bg_storm": bg_storm()},
        "book2": {"bg_greenhouse_night": bg_greenhouse(True), "bg_greenhouse_dawn": bg_greenhouse(False)},
        "book3": {"bg_fair_day": bg_fair(False), "bg_fair_night": bg_fair(True)},
    }
    for book, scenes in bgs.items():
        for name, text in scenes.items():
            write(book, name, text)
    for key, text in items().items():
        book, name = key.split("/")
        write(book, name, text)
    for book, kind, c1, c2 in (("book1", "courage", "#F2A65A", "#C8434B"), ("book1", "kindness", "#F28BA8", "#C0506E"),
                               ("book1", "insight", "#8E7CC3", "#3E3A6E"), ("book2", "knowledge", "#7FB77E", "#3E7D6B"),
                               ("book2", "patience", "#7FB0D8", "#3E5F8E"), ("book3", "mastery", "#F2C14E", "#C0504D")):
        write(book, f"icon_{kind}", icon(kind, c1, c2))
    for kind in ("heart", "star"):
        write("interface", kind, currency_icon(kind))
    for kind in ("arrow_back", "arrow_next"):
        write("interface", kind, arrow_icon(kind))
    covers = {
        "book1": ("bg_lighthouse", "bg_festival_wide", ["gg_face1", "gg_emotion1face1", "gg_decoration2", "gg_dress2",
                                                         "gg_hair1"], "#1F2A4E",
                  (("#E9E4F0", "#D6CCE2", "#8C5A3C", "#5B7FA6", "#9B2D45")),
                  ["artem_face1", "artem_emotion1face1", "artem_dress1"],
                  {"s1": "bg_harbor", "s2": "bg_lamproom", "s3": "bg_storm"}),
        "book2": ("bg_greenhouse_night", "bg_greenhouse_dawn", ["gg_face1", "gg_emotion1face1", "gg_dress1",
                                                                "gg_hair1"], "#0F2A2A",
                  (("#E4F0E8", "#CFE2D6", "#6B4A33", "#7FB77E", "#4A6FA5")),
                  ["denis_face1", "denis_emotion1face1", "denis_dress1"], {"s1": "bg_greenhouse_night"}),
        "book3": ("bg_fair_night", "bg_fair_day", ["gg_face2", "gg_emotion1face2", "gg_decoration1", "gg_dress1",
                                                   "gg_hair1"], "#2A1020",
                  (("#F6E6E0", "#EBD2CA", "#8C5A3C", "#C0504D", "#D9534F")),
                  ["kostya_face1", "kostya_emotion1face1", "kostya_dress1"], {"s1": "bg_fair_day"}),
    }
    for book, (main_bg, wide_bg, layers, tint, room, partner, series) in covers.items():
        lay = [read(book, n) for n in layers]
        mate = [read(book, n) for n in partner]
        bg = bgs[book][main_bg]
        write(book, "portrait", cover(bg, lay, 1080, 1920, 40, 560, 1.25, tint))
        write(book, "preview", cover(bgs[book][wide_bg], lay, 1080, 1350, 140, 300, 1.0, tint))
        crop = {"book1": "0 440 1080 540", "book2": "0 820 1080 540", "book3": "0 640 1080 540"}[book]
        write(book, "wide", cover(bg, lay, 1200, 600, 560, 40, 0.72, tint, (mate, 40, 60, 0.68), crop))
        write(book, "wardrobe", wardrobe(room))
        for s, bgname in series.items():
            d, b = nested(bgs[book][bgname], "bg", 0, 0, 600, 340)
            write(book, s, svg(b, d, 600, 340))
