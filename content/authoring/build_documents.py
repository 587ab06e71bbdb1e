#!/usr/bin/env python3
"""Writes the series documents and library.json of the sample library into content/."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import book1  # noqa: E402
import book2  # noqa: E402
import book3  # noqa: E402
from story import dump  # noqa: E402

CONTENT = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))


def pic(book, name):
    return f"{book}/pictures/{name}.png"


def book_record(id, book, title, description, tags, tint, seasons):
    return {"Id": id, "Title": title, "Description": description, "Tags": tags, "bgPreview": tint,
            "Image": pic(book, "portrait"), "ImageWide": pic(book, "wide"),
            "Preview": pic(book, "preview"), "Wardrobe": pic(book, "wardrobe"), "Seasons": seasons}


def serie(id, num, book, title, description, status):
    return {"Id": id, "Num": num, "Title": title, "Description": description,
            "Image": pic(book, f"s{num}"), "Document": f"{book}/series{num}.json", "Status": status}


LIBRARY = {"books": [
    book_record(1, "book1", "Маяк Туманной гавани",
                "Бабушка оставила тебе старый маяк на краю северного городка — и вместе с ним тайну, "
                "которую сорок лет никто не решался разгадать. Кто зажигает свет под самой крышей?",
                ["Романтика", "Детектив", "Море"], "#5B7FA6",
                [{"Id": 11, "Num": 1, "Title": "Сезон 1", "Series": [
                    serie(101, 1, "book1", "Наследство",
                          "Новый город, новые друзья и ключ от маяка, который давно ждал хозяйку.", 1),
                    serie(102, 2, "book1", "Свет в окне",
                          "Следы в фонарном зале, бабушкин дневник и первая буря.", 0),
                    serie(103, 3, "book1", "Гость из шторма",
                          "Кто он — человек в капитанской фуражке?", 2),
                ]}]),
    book_record(2, "book2", "Полночная оранжерея",
                "Одна ночь, запертая оранжерея, твой главный соперник и цветок, который распускается "
                "раз в двенадцать лет.",
                ["Романтика", "Университет", "Короткая история"], "#3E7D6B",
                [{"Id": 21, "Num": 1, "Title": "Сезон 1", "Series": [
                    serie(201, 1, "book2", "Лунная орхидея",
                          "Дождаться полуночи — и не поссориться.", 1),
                ]}]),
    book_record(3, "book3", "Пряничная ярмарка",
                "Зимняя ярмарка, бабушкин пряничный прилавок, потерянная варежка и сосед, "
                "который вырезает из липы чудеса.",
                ["Уют", "Зима", "Короткая история"], "#C0504D",
                [{"Id": 31, "Num": 1, "Title": "Сезон 1", "Series": [
                    serie(301, 1, "book3", "Избушка на конкурс",
                          "Успеть к жюри и найти хозяйку варежки.", 1),
                ]}]),
]}


def main():
    for mod in (book1, book2, book3):
        os.makedirs(os.path.join(CONTENT, mod.BOOK, "paths"), exist_ok=True)
        for file, make in mod.SERIES:
            s = make()
            doc = s.document()
            dump(doc, os.path.join(CONTENT, mod.BOOK, file))
            print(f"{mod.BOOK}/{file}: {len(doc['Steps'])} steps")
    with open(os.path.join(CONTENT, "library.json"), "w", encoding="utf-8") as f:
        json.dump(LIBRARY, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
