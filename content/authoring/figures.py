"""Character layers. Every layer of a character is drawn on the same 800x1540 canvas so that the
stage can stack them without offsets: face (head, neck, ears, eyes), emotion (a patch over brows
and mouth, painted with the very same skin gradient, so it blends into its face), decoration,
dress and hair. The stage draws, from the bottom, dress, face, emotion, hair, decoration; the neck
ends on the neckline curve, so face and dress may also be stacked the other way round. The canvas
is as tall as the stage leaves below the figures' top edge (y 380 of 1920).
"""
W, H = 800, 1540

# Head geometry shared by every layer.
HEAD = ("M400,236 C486,236 532,300 532,392 C532,474 482,552 400,568 "
        "C318,552 268,474 268,392 C268,300 314,236 400,236 Z")
HEAD_MALE = ("M400,232 C490,232 536,296 536,390 C536,470 500,548 400,574 "
             "C300,548 264,470 264,390 C264,296 310,232 400,232 Z")
NECKLINE = "M360,630 Q400,668 440,630"
NECK = "M364,500 L436,500 L440,630 Q400,668 360,630 Z"


def svg(body, defs="", w=W, h=H):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'width="{w}" height="{h}" viewBox="0 0 {w} {h}"><defs>{defs}</defs>{body}</svg>\n')


def skin_defs(p, gid="skin"):
    """The skin gradient in user space: every layer that paints skin gets identical colours."""
    return (f'<radialGradient id="{gid}" gradientUnits="userSpaceOnUse" cx="400" cy="380" r="240">'
            f'<stop offset="0" stop-color="{p["skin_light"]}"/><stop offset="0.75" stop-color="{p["skin"]}"/>'
            f'<stop offset="1" stop-color="{p["skin_shadow"]}"/></radialGradient>'
            f'<radialGradient id="blush" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="{p["blush"]}" '
            f'stop-opacity="0.55"/><stop offset="1" stop-color="{p["blush"]}" stop-opacity="0"/></radialGradient>'
            f'<radialGradient id="iris" cx="0.45" cy="0.4" r="0.6"><stop offset="0" stop-color="{p["eye_light"]}"/>'
            f'<stop offset="1" stop-color="{p["eye"]}"/></radialGradient>')


def eyes(p, male=False):
    out = []
    for cx, side in ((350, -1), (450, 1)):
        ew = 33 if not male else 28
        top = 390 if not male else 394
        white = (f'M{cx - ew},405 C{cx - ew + 12},{top - 2} {cx + ew - 12},{top - 2} {cx + ew},405 '
                 f'C{cx + ew - 14},418 {cx - ew + 14},418 {cx - ew},405 Z')
        out.append(f'<path d="{white}" fill="#FDFBF8"/>')
        out.append(f'<circle cx="{cx}" cy="405" r="{16 if not male else 14}" fill="url(#iris)"/>')
        out.append(f'<circle cx="{cx}" cy="405" r="7.5" fill="#1F1A24"/>')
        out.append(f'<circle cx="{cx - 5}" cy="399" r="4" fill="#fff"/><circle cx="{cx + 5}" cy="410" r="2" fill="#fff" '
                   f'opacity="0.8"/>')
        lash = (f'M{cx - ew - 3},406 C{cx - ew + 10},{top - 6} {cx + ew - 10},{top - 6} {cx + ew + 2},403')
        out.append(f'<path d="{lash}" fill="none" stroke="{p["lash"]}" stroke-width="{6 if not male else 4.5}" '
                   f'stroke-linecap="round"/>')
        if not male:
            wing = f'M{cx + side * (ew + 1)},404 l{side * 9},-7'
            out.append(f'<path d="{wing}" stroke="{p["lash"]}" stroke-width="4" stroke-linecap="round"/>')
        out.append(f'<path d="M{cx - ew + 6},{top - 10} Q{cx},{top - 22} {cx + ew - 6},{top - 10}" fill="none" '
                   f'stroke="{p["skin_shadow"]}" stroke-width="2.5" opacity="0.55" stroke-linecap="round"/>')
        out.append(f'<path d="M{cx - ew + 8},416 Q{cx},422 {cx + ew - 8},416" fill="none" '
                   f'stroke="{p["skin_shadow"]}" stroke-width="2" opacity="0.6"/>')
    return "".join(out)


def brows(p, kind, male=False):
    width = 9 if male else 6.5
    shapes = {
        "calm": [(318, 362, 350, 350, 382, 360), (418, 360, 450, 350, 482, 362)],
        "joy": [(318, 356, 350, 340, 382, 352), (418, 352, 450, 340, 482, 356)],
        "surprise": [(318, 346, 350, 328, 382, 342), (418, 342, 450, 328, 482, 346)],
        "sorrow": [(318, 364, 352, 358, 384, 344), (416, 344, 448, 358, 482, 364)],
        "frown": [(318, 352, 350, 356, 384, 368), (416, 368, 450, 356, 482, 352)],
    }[kind]
    return "".join(f'<path d="M{a},{b} Q{c},{d} {e},{f}" fill="none" stroke="{p["brow"]}" '
                   f'stroke-width="{width}" stroke-linecap="round"/>' for a, b, c, d, e, f in shapes)


def mouth(p, kind, male=False):
    lip = p["lip"]
    if kind == "calm":
        return (f'<path d="M378,506 Q400,516 422,506 Q400,522 378,506 Z" fill="{lip}"/>'
                f'<path d="M376,505 Q400,514 424,505" fill="none" stroke="{p["lip_dark"]}" stroke-width="3" '
                f'stroke-linecap="round"/>')
    if kind == "joy":
        return (f'<path d="M370,500 Q400,536 430,500 Q400,510 370,500 Z" fill="{p["lip_dark"]}"/>'
                f'<path d="M376,503 Q400,511 424,503 L421,510 Q400,517 379,510 Z" fill="#FFFFFF"/>'
                f'<path d="M368,499 Q400,540 432,499" fill="none" stroke="{lip}" stroke-width="4" '
                f'stroke-linecap="round"/>')
    if kind == "surprise":
        return (f'<ellipse cx="400" cy="512" rx="13" ry="17" fill="{p["lip_dark"]}"/>'
                f'<ellipse cx="400" cy="512" rx="13" ry="17" fill="none" stroke="{lip}" stroke-width="4"/>')
    if kind == "sorrow":
        return (f'<path d="M378,514 Q400,500 422,514" fill="none" stroke="{p["lip_dark"]}" stroke-width="4" '
                f'stroke-linecap="round"/>'
                f'<path d="M384,516 Q400,508 416,516" fill="none" stroke="{lip}" stroke-width="3" '
                f'stroke-linecap="round"/>')
    if kind == "frown":
        return (f'<path d="M380,510 Q400,504 420,512" fill="none" stroke="{p["lip_dark"]}" stroke-width="4" '
                f'stroke-linecap="round"/>')
    raise ValueError(kind)


def nose(p):
    return (f'<path d="M404,420 Q412,452 398,462 Q392,464 388,460" fill="none" stroke="{p["skin_shadow"]}" '
            f'stroke-width="3.5" stroke-linecap="round" opacity="0.8"/>')


def face_layer(p, male=False, hair_body="", hair_front=""):
    """A head with neutral expression. Other characters carry their hair in the face layer."""
    head = HEAD_MALE if male else HEAD
    parts = [hair_body,
             f'<path d="{NECK}" fill="url(#skin)"/>',
             f'<path d="M364,520 Q400,590 436,520 L436,560 Q400,600 364,560 Z" fill="{p["skin_shadow"]}" '
             f'opacity="0.45"/>',
             f'<ellipse cx="266" cy="404" rx="19" ry="32" fill="{p["skin"]}"/>'
             f'<ellipse cx="534" cy="404" rx="19" ry="32" fill="{p["skin"]}"/>',
             f'<path d="{head}" fill="url(#skin)"/>',
             f'<ellipse cx="316" cy="476" rx="30" ry="17" fill="url(#blush)"/>'
             f'<ellipse cx="484" cy="476" rx="30" ry="17" fill="url(#blush)"/>']
    if p.get("freckles"):
        dots = [(322, 456), (334, 462), (312, 466), (328, 472), (478, 456), (466, 462), (488, 466), (472, 472),
                (392, 448), (410, 450)]
        parts.append("".join(f'<circle cx="{x}" cy="{y}" r="2.6" fill="{p["skin_shadow"]}" opacity="0.7"/>'
                             for x, y in dots))
    if male:
        parts.append(f'<path d="M300,470 C320,540 360,566 400,574 C440,566 480,540 500,470 C490,530 450,560 400,566 '
                     f'C350,560 310,530 300,470 Z" fill="{p["skin_shadow"]}" opacity="0.35"/>')
    parts += [eyes(p, male), brows(p, "calm", male), nose(p), mouth(p, "calm", male), hair_front]
    return svg("".join(parts), skin_defs(p))


# Patches sized to cover the calm brows and mouth, and nothing else of the face.
BROW_PATCH = '<ellipse cx="350" cy="352" rx="44" ry="26"/><ellipse cx="450" cy="352" rx="44" ry="26"/>'
MOUTH_PATCH = '<ellipse cx="400" cy="510" rx="42" ry="26"/>'

EMOTION_KINDS = {0: ("calm", "calm"), 1: ("joy", "joy"), 2: ("surprise", "surprise"), 3: ("sorrow", "sorrow")}
OTHER_KINDS = {0: ("calm", "calm"), 1: ("joy", "joy"), 2: ("frown", "frown")}


def emotion_layer(p, emotion, male=False, kinds=EMOTION_KINDS, fringe=""):
    brow_kind, mouth_kind = kinds[emotion]
    body = (f'<g fill="url(#skin)">{BROW_PATCH}{MOUTH_PATCH}</g>' + brows(p, brow_kind, male)
            + mouth(p, mouth_kind, male) + fringe)
    if emotion == 3 and kinds is EMOTION_KINDS:
        body += '<path d="M338,424 q-6,14 0,20 q6,-6 0,-20 Z" fill="#BFE3F5" opacity="0.9"/>'
    return svg(body, skin_defs(p))


# ----- the heroine's hair -------------------------------------------------------------------

def hair_defs(p):
    return (f'<linearGradient id="hair" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{p["hair_light"]}"/><stop offset="0.45" stop-color="{p["hair"]}"/>'
            f'<stop offset="1" stop-color="{p["hair_dark"]}"/></linearGradient>'
            # the face and neck stay clear of the hair that falls behind them
            f'<mask id="clear" maskUnits="userSpaceOnUse" x="0" y="0" width="{W}" height="{H}">'
            f'<rect width="{W}" height="{H}" fill="#fff"/>'
            f'<path d="{HEAD}" fill="#000"/><path d="{NECK}" fill="#000"/>'
            f'<rect x="364" y="560" width="72" height="110" fill="#000"/></mask>')


FRINGE = ("M268,392 C262,260 330,196 404,198 C486,200 542,262 532,398 "
          "C516,340 496,306 470,290 C452,326 414,340 372,336 C392,322 402,306 406,290 "
          "C372,318 326,336 292,332 C282,350 274,370 268,392 Z")


def hair_layer(p, style):
    shine = ('<path d="M330,232 C360,214 420,210 460,226" fill="none" stroke="#fff" stroke-opacity="0.25" '
             'stroke-width="10" stroke-linecap="round"/>')
    if style == "long":
        back = ("M262,360 C230,230 320,170 404,172 C500,174 580,240 546,380 C560,520 590,640 600,860 "
                "C560,900 520,900 480,870 C470,760 470,650 452,600 L350,600 C330,650 330,760 320,870 "
                "C280,900 240,900 200,860 C210,640 246,520 262,360 Z")
        strands = ('<path d="M280,420 C270,560 250,700 236,840" fill="none" stroke="{d}" stroke-width="5" '
                   'opacity="0.35"/><path d="M520,420 C530,560 552,700 566,840" fill="none" stroke="{d}" '
                   'stroke-width="5" opacity="0.35"/>').format(d=p["hair_dark"])
        body = f'<g mask="url(#clear)"><path d="{back}" fill="url(#hair)"/>{strands}</g>'
    elif style == "ponytail":
        back = ("M264,372 C240,230 320,176 404,178 C496,180 566,236 540,376 C548,420 540,460 530,480 "
                "L270,480 C262,450 258,410 264,372 Z")
        tail = ("M520,300 C640,300 650,420 620,560 C600,660 610,760 640,860 C580,840 548,760 556,640 "
                "C562,540 560,420 510,360 Z")
        band = '<ellipse cx="524" cy="316" rx="16" ry="22" fill="{c}"/>'.format(c=p["accent"])
        body = (f'<path d="{tail}" fill="url(#hair)"/>'
                f'<path d="{back}" fill="url(#hair)" mask="url(#clear)"/>' + band)
    elif style == "updo":
        back = ("M266,380 C244,236 322,180 404,182 C494,184 562,240 536,380 C540,420 534,450 526,466 "
                "L274,466 C264,440 260,410 266,380 Z")
        bun = '<circle cx="404" cy="168" r="74" fill="url(#hair)"/>' \
              '<path d="M350,150 C380,120 430,118 460,150" fill="none" stroke="#fff" stroke-opacity="0.25" ' \
              'stroke-width="8" stroke-linecap="round"/>'
        curls = ('<path d="M276,430 c-16,30 8,50 -6,80 c-10,20 4,40 -4,56" fill="none" stroke="url(#hair)" '
                 'stroke-width="16" stroke-linecap="round"/>'
                 '<path d="M524,430 c16,30 -8,50 6,80 c10,20 -4,40 4,56" fill="none" stroke="url(#hair)" '
                 'stroke-width="16" stroke-linecap="round"/>')
        pin = ''.join(f'<circle cx="{x}" cy="{y}" r="{r}" fill="{p["accent"]}"/>'
                      for x, y, r in ((466, 126, 12), (486, 144, 9), (478, 116, 7)))
        body = bun + f'<path d="{back}" fill="url(#hair)" mask="url(#clear)"/>' + curls + pin
    elif style == "bob":
        back = ("M258,380 C236,226 320,170 404,172 C500,174 578,236 546,384 C556,470 566,540 572,600 "
                "C540,620 500,616 470,596 C480,560 480,520 470,500 L330,500 C320,520 320,560 330,596 "
                "C300,616 260,620 228,600 C236,540 246,470 258,380 Z")
        body = f'<path d="{back}" fill="url(#hair)" mask="url(#clear)"/>'
    elif style == "braids":
        back = ("M264,372 C240,230 320,176 404,178 C496,180 566,236 540,376 C548,420 540,460 530,480 "
                "L270,480 C262,450 258,410 264,372 Z")
        braid = []
        for x in (250, 550):
            for i in range(7):
                y = 470 + i * 58
                braid.append(f'<ellipse cx="{x + (8 if i % 2 else -8) * (1 if x > 400 else -1)}" cy="{y}" '
                             f'rx="{34 - i * 2}" ry="34" fill="url(#hair)" stroke="{p["hair_dark"]}" '
                             f'stroke-width="3"/>')
            braid.append(f'<circle cx="{x}" cy="{470 + 7 * 58 - 14}" r="14" fill="{p["accent"]}"/>')
        body = "".join(braid) + f'<path d="{back}" fill="url(#hair)" mask="url(#clear)"/>'
    else:
        raise ValueError(style)
    fringe = (f'<path d="{FRINGE}" fill="url(#hair)"/>'
              f'<path d="M404,204 C430,240 446,268 470,290 C440,262 420,240 404,204 Z" fill="{p["hair_dark"]}" '
              f'opacity="0.5"/>')
    return svg(body + fringe + shine, hair_defs(p))


# ----- dresses ----------------------------------------------------------------------------

TORSO = ("M360,630 Q400,668 440,630 C520,634 590,650 624,690 C652,724 660,790 664,880 "
         "L676,1540 L124,1540 L136,880 C140,790 148,724 176,690 C210,650 280,634 360,630 Z")
TORSO_MALE = ("M360,628 Q400,666 440,628 C540,632 630,648 672,700 C706,746 716,820 722,900 "
              "L740,1540 L60,1540 L78,900 C84,820 94,746 128,700 C170,648 260,632 360,628 Z")
ARMS = ('<path d="M176,690 C148,724 140,790 136,880 L124,1540 L238,1540 L244,900 C246,820 236,750 214,700 Z" '
        'fill="#000" opacity="0.10"/><path d="M624,690 C652,724 660,790 664,880 L676,1540 L562,1540 '
        'L556,900 C554,820 564,750 586,700 Z" fill="#000" opacity="0.10"/>'
        '<path d="M244,900 C250,1000 262,1060 258,1540 M556,900 C550,1000 538,1060 542,1540" fill="none" '
        'stroke="#000" stroke-opacity="0.18" stroke-width="4"/>')


def dress_defs(c1, c2, gid="cloth"):
    return (f'<linearGradient id="{gid}" x1="0" y1="0" x2="0.3" y2="1"><stop offset="0" stop-color="{c1}"/>'
            f'<stop offset="1" stop-color="{c2}"/></linearGradient>')


def dress_layer(kind, male=False):
    torso = TORSO_MALE if male else TORSO
    if kind == "sweater":
        defs = dress_defs("#E9D8C4", "#C9AE93")
        rib = ''.join(f'<path d="M{x},720 L{x + (x - 400) * 0.08},1540" stroke="#B59A80" stroke-width="3" '
                      f'opacity="0.5"/>' for x in range(180, 640, 38))
        collar = f'<path d="M352,626 Q400,690 448,626" fill="none" stroke="#D8C2A8" stroke-width="24"/>'
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + rib + ARMS + collar
    elif kind == "blue":
        defs = dress_defs("#6FA3D8", "#2F5D8F")
        collar = ('<path d="M360,630 Q400,668 440,630 L470,640 Q430,720 400,700 Q370,720 330,640 Z" '
                  'fill="#F5F1EA"/>')
        belt = '<path d="M170,980 Q400,1010 630,980 L634,1020 Q400,1050 166,1020 Z" fill="#24476F"/>'
        skirt = ''.join(f'<path d="M{x},1030 L{x + (x - 400) * 0.35},1540" stroke="#24476F" stroke-width="4" '
                        f'opacity="0.35"/>' for x in range(200, 620, 60))
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + ARMS + collar + belt + skirt
    elif kind == "agata":
        defs = dress_defs("#9B2D45", "#5E1628")
        lace = ''.join(f'<circle cx="{400 + dx}" cy="{662 + abs(dx) * 0.05 + (dx * dx) * 0.0009}" r="13" '
                       f'fill="#F7EFE6"/>' for dx in range(-120, 121, 20))
        buttons = ''.join(f'<circle cx="400" cy="{y}" r="8" fill="#E8C872"/>' for y in range(730, 1000, 60))
        waist = '<path d="M160,990 Q400,1030 640,990" fill="none" stroke="#E8C872" stroke-width="6"/>'
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + ARMS + lace + buttons + waist
    elif kind == "labcoat":
        defs = dress_defs("#FFFFFF", "#DCE3EA")
        under = '<path d="M360,630 Q400,668 440,630 L450,900 L350,900 Z" fill="#7FB77E"/>'
        lapels = ('<path d="M350,636 L400,900 L300,760 L330,640 Z" fill="#EEF2F6" stroke="#C5CED8" stroke-width="3"/>'
                  '<path d="M450,636 L400,900 L500,760 L470,640 Z" fill="#EEF2F6" stroke="#C5CED8" stroke-width="3"/>')
        pocket = '<path d="M480,820 L580,820 L582,900 L482,900 Z" fill="none" stroke="#C5CED8" stroke-width="4"/>' \
                 '<rect x="500" y="800" width="10" height="50" rx="4" fill="#4A6FA5"/>'
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + under + ARMS + lapels + pocket
    elif kind == "furcoat":
        defs = dress_defs("#D9534F", "#8E2A2A")
        fur = ''.join(f'<circle cx="{400 + dx}" cy="{650 + (dx * dx) * 0.0011}" r="26" fill="#FBF6EE"/>'
                      for dx in range(-150, 151, 25))
        trim = ''.join(f'<circle cx="{400 + (8 if i % 2 else -8)}" cy="{700 + i * 34}" r="22" fill="#FBF6EE"/>'
                       for i in range(21))
        pattern = ''.join(f'<path d="M{x},{y} l12,-12 l12,12 l-12,12 Z" fill="#F2C14E" opacity="0.8"/>'
                          for x in (200, 560) for y in range(820, 1540, 90))
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + ARMS + pattern + trim + fur
    elif kind == "workjacket":
        defs = dress_defs("#3E5F7E", "#22384F")
        shirt = '<path d="M360,628 Q400,666 440,628 L470,760 L330,760 Z" fill="#D9A441"/>'
        zip_ = '<path d="M400,660 L400,1540" stroke="#A8B7C6" stroke-width="6"/>'
        pockets = ('<rect x="200" y="900" width="120" height="100" rx="10" fill="#2E4A63"/>'
                   '<rect x="480" y="900" width="120" height="100" rx="10" fill="#2E4A63"/>')
        collar = ('<path d="M340,628 L300,700 L380,720 Z" fill="#2E4A63"/>'
                  '<path d="M460,628 L500,700 L420,720 Z" fill="#2E4A63"/>')
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + shirt + ARMS + zip_ + pockets + collar
    elif kind in ("blazer", "suit"):
        c = ("#8A8F98", "#5A5F68") if kind == "blazer" else ("#34344A", "#1C1C2A")
        defs = dress_defs(*c)
        shirt = '<path d="M356,628 Q400,666 444,628 L470,1000 L330,1000 Z" fill="#F4F4F2"/>'
        tie = ('<path d="M388,662 L412,662 L420,690 L412,940 L400,960 L388,940 L380,690 Z" fill="#8E2A44"/>'
               if kind == "suit" else '')
        lapels = (f'<path d="M340,632 L400,1000 L290,800 L310,660 Z" fill="{c[1]}"/>'
                  f'<path d="M460,632 L400,1000 L510,800 L490,660 Z" fill="{c[1]}"/>')
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + shirt + tie + ARMS + lapels
        if kind == "suit":
            body += '<path d="M520,780 l40,-6 l4,16 l-40,6 Z" fill="#F4F4F2"/>'
    elif kind == "apron":
        defs = dress_defs("#8FC1A9", "#4E8C72")
        apron = ('<path d="M300,760 Q400,740 500,760 L540,1540 L260,1540 Z" fill="#FFF6E8"/>'
                 '<path d="M300,760 L260,640" stroke="#FFF6E8" stroke-width="14"/>'
                 '<path d="M500,760 L540,640" stroke="#FFF6E8" stroke-width="14"/>')
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + ARMS + apron
    elif kind == "cardigan":
        defs = dress_defs("#6C5B7B", "#45385A")
        shirt = '<path d="M356,628 Q400,666 444,628 L460,1540 L340,1540 Z" fill="#E9E4DA"/>'
        buttons = ''.join(f'<circle cx="470" cy="{y}" r="8" fill="#C8B8D8"/>' for y in range(760, 1300, 90))
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + shirt + ARMS + buttons
    elif kind == "sheepskin":
        defs = dress_defs("#A0764B", "#6B4A2B")
        scarf = ('<path d="M340,620 Q400,690 460,620 L480,660 Q400,740 320,660 Z" fill="#C0504D"/>'
                 '<path d="M430,680 L470,900 L420,910 L400,700 Z" fill="#A8403D"/>')
        fur = ''.join(f'<circle cx="{x}" cy="{y}" r="18" fill="#F1E4CF"/>' for x in (398, 402) for y in
                      range(760, 1540, 30))
        body = f'<path d="{torso}" fill="url(#cloth)"/>' + ARMS + fur + scarf
    else:
        raise ValueError(kind)
    return svg(body, defs)


# ----- decorations ------------------------------------------------------------------------

def decoration_layer(kind):
    if kind == "glasses":
        body = ('<g fill="#fff" fill-opacity="0.12" stroke="#8C6A3E" stroke-width="6">'
                '<circle cx="350" cy="406" r="40"/><circle cx="450" cy="406" r="40"/></g>'
                '<path d="M390,400 Q400,392 410,400" fill="none" stroke="#8C6A3E" stroke-width="6"/>'
                '<path d="M310,398 L270,390 M490,398 L530,390" stroke="#8C6A3E" stroke-width="6" '
                'stroke-linecap="round"/>'
                '<path d="M326,384 l14,-8 M426,384 l14,-8" stroke="#fff" stroke-width="5" stroke-linecap="round" '
                'opacity="0.7"/>')
    elif kind == "gull":
        body = ('<path d="M366,594 Q400,632 434,594" fill="none" stroke="#D8DCE2" stroke-width="3"/>'
                '<path d="M384,620 Q392,610 400,620 Q408,610 416,620 Q408,616 400,626 Q392,616 384,620 Z" '
                'fill="#EEF1F5" stroke="#9AA3AE" stroke-width="2"/>')
    elif kind == "snowflake":
        arms = ''.join(f'<path d="M400,628 l{dx},{dy}" stroke="#E6D2AE" stroke-width="4" stroke-linecap="round"/>'
                       for dx, dy in ((0, -14), (0, 14), (12, -7), (-12, 7), (12, 7), (-12, -7)))
        body = ('<path d="M366,594 Q400,630 434,594" fill="none" stroke="#7A5230" stroke-width="3"/>'
                + arms + '<circle cx="400" cy="628" r="4" fill="#B08450"/>')
    else:
        raise ValueError(kind)
    return svg(body)


# ----- other characters: hair drawn inside the face layer ------------------------------------

def male_hair(p, style):
    if style == "messy":
        body = ('M262,380 C244,250 300,188 380,180 C420,160 470,170 500,196 C548,230 552,310 538,380 '
                'C530,330 516,300 500,286 C480,300 440,296 420,280 C410,300 370,306 340,296 C320,310 300,330 292,350 '
                'C282,356 270,366 262,380 Z')
        tufts = ('<path d="M300,246 l-22,-20 l36,6 Z M372,192 l-6,-30 l26,22 Z M470,188 l18,-28 l4,34 Z" '
                 'fill="url(#hair)"/>')
        return f'<path d="{body}" fill="url(#hair)"/>' + tufts
    if style == "slick":
        body = ('M264,380 C250,240 320,186 408,186 C496,186 548,250 536,380 C528,320 512,290 486,270 '
                'C430,286 340,284 300,300 C286,320 272,350 264,380 Z')
        part = '<path d="M350,196 C380,240 430,262 500,262" fill="none" stroke="#fff" stroke-opacity="0.2" ' \
               'stroke-width="8"/>'
        return f'<path d="{body}" fill="url(#hair)"/>' + part
    if style == "curly":
        curls = ''.join(f'<circle cx="{x}" cy="{y}" r="{r}" fill="url(#hair)"/>' for x, y, r in (
            (290, 330, 40), (300, 260, 44), (350, 216, 46), (410, 200, 48), (470, 218, 46), (514, 262, 42),
            (520, 330, 38), (380, 250, 40), (440, 252, 40)))
        return curls
    if style == "short":
        body = ('M264,380 C248,246 318,192 404,190 C490,192 552,246 536,380 C530,336 520,310 500,292 '
                'C460,316 350,318 300,292 C282,312 270,344 264,380 Z')
        return f'<path d="{body}" fill="url(#hair)"/>'
    raise ValueError(style)


def other_face_layer(p, male, style):
    defs_hair = (f'<linearGradient id="hair" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{p["hair_light"]}"/>'
                 f'<stop offset="1" stop-color="{p["hair_dark"]}"/></linearGradient>')
    if male:
        front = male_hair(p, style)
        body = ""
    else:  # a bob with a fringe
        back = ("M250,400 C228,230 320,166 404,168 C500,170 582,236 552,404 C560,480 566,540 560,590 "
                "C520,600 480,590 460,560 L340,560 C320,590 280,600 240,590 C234,540 240,480 250,400 Z")
        body = f'<path d="{back}" fill="url(#hair)"/>'
        front = f'<path d="{FRINGE}" fill="url(#hair)"/>'
    s = face_layer(p, male, hair_body=body, hair_front=front)
    return s.replace("<defs>", "<defs>" + defs_hair, 1)


def other_emotion_layer(p, emotion, male, style):
    # the fringe of a woman with a bob is redrawn so the brow patch never shows above it
    fringe = ""
    defs_hair = ""
    if not male or style in ("messy", "curly"):
        defs_hair = (f'<linearGradient id="hair" x1="0" y1="0" x2="0" y2="1"><stop offset="0" '
                     f'stop-color="{p["hair_light"]}"/><stop offset="1" stop-color="{p["hair_dark"]}"/>'
                     f'</linearGradient>')
        fringe = f'<path d="{FRINGE}" fill="url(#hair)"/>' if not male else male_hair(p, style)
    s = emotion_layer(p, emotion, male, OTHER_KINDS, fringe)
    return s.replace("<defs>", "<defs>" + defs_hair, 1)
