#!/usr/bin/env python3
"""Writes every SVG picture of the sample library into content/<book>/pictures/.

The SVGs are committed; the build only rasterizes them. Run again after changing a drawing.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import figures as F  # noqa: E402
import scenes as S  # noqa: E402

CONTENT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))

SKINS = {
    "light": dict(skin="#F6D5C3", skin_light="#FCE6D9", skin_shadow="#DDAA92", blush="#F08A8A"),
    "warm": dict(skin="#E8B894", skin_light="#F3CDAE", skin_shadow="#C78E6C", blush="#E57373"),
    "tan": dict(skin="#C98E66", skin_light="#DCA57E", skin_shadow="#A56C48", blush="#D9645C"),
    "rosy": dict(skin="#F4CDBA", skin_light="#FBE0D2", skin_shadow="#D9A18A", blush="#F26B7A"),
}


def pal(skin, hair, hair_light, hair_dark, eye, eye_light, lip="#D8707A", lip_dark="#9E3F4C", accent="#E88FA6",
        **extra):
    p = dict(SKINS[skin])
    p.update(hair=hair, hair_light=hair_light, hair_dark=hair_dark, brow=hair_dark, lash="#2A1E22", eye=eye,
             eye_light=eye_light, lip=lip, lip_dark=lip_dark, accent=accent)
    p.update(extra)
    return p


def write(book, name, text):
    d = os.path.join(CONTENT, book, "pictures")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)


def heroine(book, faces, hair_styles, dresses, decorations):
    """faces: {number: palette}; the hair and eyes of each face are its own."""
    for n, p in faces.items():
        write(book, f"gg_face{n}", F.face_layer(p))
        for e in (0, 1, 2, 3):
            write(book, f"gg_emotion{e}face{n}", F.emotion_layer(p, e))
    base = faces[min(faces)]
    for n, style in hair_styles.items():
        write(book, f"gg_hair{n}", F.hair_layer(base, style))
    for n, kind in dresses.items():
        write(book, f"gg_dress{n}", F.dress_layer(kind))
    for n, kind in decorations.items():
        write(book, f"gg_decoration{n}", F.decoration_layer(kind))


def other(book, file, p, male, style, dresses):
    write(book, f"{file}_face1", F.other_face_layer(p, male, style))
    for e in (0, 1, 2):
        write(book, f"{file}_emotion{e}face1", F.other_emotion_layer(p, e, male, style))
    for n, kind in dresses.items():
        write(book, f"{file}_dress{n}", F.dress_layer(kind, male))


CHESTNUT = dict(hair="#7A4A2E", hair_light="#A86E48", hair_dark="#4E2C1A")
RAVEN = dict(hair="#2E2A3A", hair_light="#4C4660", hair_dark="#17141F")
WHEAT = dict(hair="#D9A95B", hair_light="#F0CF8A", hair_dark="#A8783A")


def characters():
    # book1: Вера and the people of the harbour
    heroine("book1", {
        1: pal("light", **CHESTNUT, eye="#3E6E8E", eye_light="#8EC3E0"),
        2: pal("tan", **CHESTNUT, eye="#5A3A22", eye_light="#A0764B"),
        3: pal("rosy", **CHESTNUT, eye="#3F7A5A", eye_light="#8CCBA5", freckles=True),
    }, {1: "long", 2: "ponytail", 3: "updo"}, {1: "sweater", 2: "blue", 3: "agata"}, {1: "glasses", 2: "gull"})
    other("book1", "nina", pal("warm", hair="#B5482E", hair_light="#D9704E", hair_dark="#7E2E1C",
                               eye="#5A3A22", eye_light="#B0855A", freckles=True), False, "bob", {1: "apron"})
    other("book1", "artem", pal("light", hair="#B89B6A", hair_light="#D8BE8C", hair_dark="#6E5634",
                                eye="#4C6E7E", eye_light="#9CC0CE", lip="#C98678", lip_dark="#8E4E44",
                                stubble=True), True, "messy", {1: "workjacket", 2: "blazer"})
    other("book1", "mark", pal("warm", hair="#2A2320", hair_light="#4A3E38", hair_dark="#15110F",
                               eye="#3A2A1E", eye_light="#7A5A40", lip="#C07A6C", lip_dark="#84483E"),
          True, "slick", {1: "suit"})
    # book2: Алиса and Денис
    heroine("book2", {
        1: pal("light", **RAVEN, eye="#4B3A6E", eye_light="#9C8CCF", accent="#7FB77E"),
        2: pal("rosy", **RAVEN, eye="#3F6A5A", eye_light="#8CC7AE", accent="#7FB77E", freckles=True),
    }, {1: "bob"}, {1: "cardigan", 2: "labcoat"}, {1: "glasses"})
    other("book2", "denis", pal("warm", hair="#1E1B22", hair_light="#3C3744", hair_dark="#0E0C10",
                                eye="#2E3A4E", eye_light="#6E86A8", lip="#C07A6C", lip_dark="#84483E"),
          True, "short", {1: "cardigan"})
    # book3: Даша and Костя
    heroine("book3", {
        1: pal("light", **WHEAT, eye="#3E6E8E", eye_light="#9CCBE8", accent="#D9534F"),
        2: pal("rosy", **WHEAT, eye="#3E6E8E", eye_light="#9CCBE8", accent="#D9534F", freckles=True),
    }, {1: "braids"}, {1: "furcoat"}, {1: "snowflake"})
    other("book3", "kostya", pal("light", hair="#A0522D", hair_light="#CD7A4A", hair_dark="#6A3219",
                                 eye="#4E6E3E", eye_light="#9CC08A", lip="#C98678", lip_dark="#8E4E44",
                                 freckles=True), True, "curly", {1: "sheepskin"})


def main():
    characters()
    S.write_all(write)


if __name__ == "__main__":
    main()
