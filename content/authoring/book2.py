"""Полночная оранжерея: a short book of one series."""
from story import Series, Var, outfit_images

BOOK = "book2"
PIC = f"{BOOK}/pictures"

HEROES = [
    {"key": "GG", "id": 1, "type": 1, "title": "Алиса", "file": "gg", "color": "#7FB77E"},
    {"key": "Denis", "id": 2, "type": 0, "title": "Денис", "file": "denis", "color": "#4A6FA5"},
]
BACKGROUNDS = [(1, "bg_greenhouse_night"), (2, "bg_greenhouse_dawn")]
ITEMS = [(1, "item_orchid"), (2, "item_notebook")]
FACES = [1, 2]
EMOTIONS = [0, 1, 2, 3]  # 0 calm, 1 joy, 2 surprise, 3 sorrow


def variables():
    return [
        Var(1, "Names", "HeroineName", "Имя", "Алиса"),
        Var(2, "Background", "screen", "Фон", "1", own=True),
        Var(3, "Stats", "Knowledge", "Знания", "1", f"{PIC}/icon_knowledge.png"),
        Var(4, "Stats", "Patience", "Терпение", "1", f"{PIC}/icon_patience.png"),
        Var(5, "Relationship", "LineDenis", "Линия с Денисом", "0"),
        Var(6, "Choices", "Truce", "Перемирие", "0"),
        Var(7, "Choices", "SharedScarf", "Отдала шарф", "0"),
        Var(8, "Process", "Hour", "Час ночи", "0", own=True),
        Var(50, "OutfitGG", "face", "Лицо", "1", images=outfit_images(
            PIC, "gg", "face", FACES, ["Спокойная", "С веснушками"])),
        Var(51, "OutfitGG", "emotion", "Эмоция", "0", own=True,
            images=outfit_images(PIC, "gg", "emotion", EMOTIONS, faces=FACES)),
        Var(52, "OutfitGG", "dress", "Одежда", "1", images=outfit_images(
            PIC, "gg", "dress", [1, 2], ["Свитер", "Лабораторный халат"])),
        Var(53, "OutfitGG", "hair", "Причёска", "1", images=outfit_images(PIC, "gg", "hair", [1], ["Каре"])),
        Var(54, "OutfitGG", "decoration", "Украшение", "0", images=outfit_images(
            PIC, "gg", "decoration", [1], ["Очки"])),
        Var(60, "OutfitDenis", "face", "Лицо", "1", own=True, images=outfit_images(PIC, "denis", "face", [1])),
        Var(61, "OutfitDenis", "emotion", "Эмоция", "0", own=True,
            images=outfit_images(PIC, "denis", "emotion", [0, 1, 2], faces=[1])),
        Var(62, "OutfitDenis", "dress", "Одежда", "1", own=True, images=outfit_images(PIC, "denis", "dress", [1])),
    ]


def series1():
    s = Series(BOOK, HEROES, BACKGROUNDS, ITEMS, variables(),
               [{"Id": 1, "Name": "Knowledge", "Image": f"{PIC}/icon_knowledge.png"},
                {"Id": 2, "Name": "Patience", "Image": f"{PIC}/icon_patience.png"}])
    s.title("Полночная оранжерея", "Без тринадцати двенадцать дверь оранжереи щёлкнула замком у тебя за спиной.",
            bg="bg_greenhouse_night")
    s.n("Ты осталась в ботаническом саду не просто так: этой ночью должна зацвести Лунная орхидея. "
        "Раз в двенадцать лет.")
    s.name()
    s.gg("NameGG, ты гений. Запереться в оранжерее без телефона и без ужина…", emo=3)
    s.say("Denis", "Не ты одна.", emo=2)
    s.n("Из-за кадки с пальмой вышел Денис Воронцов — лучший студент курса и твой вечный соперник.")
    s.say("Denis", "Тоже пришла за орхидеей? Я здесь с девяти. И первым её увижу я.")
    s.choice("Denis", "Ну что, перемирие до утра или делим оранжерею пополам?", [
        {"text": "Перемирие. Вдвоём хотя бы не так страшно.",
         "out": "Relationship.LineDenis=+1;Choices.Truce=1"},
        {"text": "Пополам. Левая половина — моя, вместе с орхидеей.",
         "out": "Relationship.LineDenis=-1;Stats.Knowledge=+1", "to": "split"},
    ])
    s.say("Denis", "Договорились. Но лучшее место у кадки всё равно моё.", emo=1)
    s.goto("bud")
    s.say("Denis", "Орхидея растёт ровно посередине, NameGG. Придётся делиться.", label="split", emo=2)
    s.n("Лунная орхидея стояла на старом чугунном столике под самым куполом.", label="bud")
    s.item("item_orchid", "Бутон Лунной орхидеи")
    s.gg("Смотри, бутон светится изнутри. Совсем чуть-чуть.", emo=2)
    s.say("Denis", "Она раскроется, только если в оранжерее будет теплее восемнадцати. "
          "А отопление на ночь отключают.")
    s.choice("GG", "(Здесь и правда холодно. Что же делать?)", [
        {"text": "Укрыть бутон моим шарфом", "out": "Choices.SharedScarf=1;Stats.Patience=+1"},
        {"text": "Поискать обогреватель в подсобке", "out": "Stats.Knowledge=+1", "to": "heater"},
    ])
    s.n("Ты осторожно обернула шарф вокруг горшка. Денис посмотрел на тебя как-то по-новому.")
    s.goto("coat")
    s.n("В подсобке нашлись только лейки, мешки с торфом и чей-то забытый блокнот.", label="heater")
    s.item("item_notebook", "Блокнот садовника", out='print("В блокноте: «Орхидея любит музыку и терпение»")')
    s.gg("Брр. Хоть халат накину — всё теплее.", out="OutfitGG.dress=2;Process.Hour=1", label="coat")
    s.branch(None, "", ["clever", "plain"])
    s.say("Denis", "Знаешь, а ты здорово соображаешь. Я бы до такого не додумался.",
          In="Stats.Knowledge >= 2", label="clever", out="Relationship.LineDenis=+1", emo=1)
    s.goto("midnight")
    s.say("Denis", "Сидим, ждём. Самая научная работа на свете.", label="plain", emo=2)
    s.n("Часы на башне пробили полночь.", label="midnight", out="//fade")
    s.n("Лепестки дрогнули и начали раскрываться — медленно, один за другим, рассыпая вокруг "
        "серебристую пыльцу.", bg="bg_greenhouse_dawn")
    s.branch("GG", "Она прекрасна…", ["together", "apart"], emo=1)
    s.say("Denis", "Знаешь, давай напишем о ней статью. Вместе. Твоё имя первое.",
          In="Relationship.LineDenis >= 1", label="together", emo=1)
    s.goto("dawn")
    s.say("Denis", "Я первым заметил, что она раскрывается. Так и запишем в отчёте.",
          In="Relationship.LineDenis < 1", label="apart", emo=2)
    s.n("Утром вас выпустил сторож. Он долго ворчал, но так и не понял, почему вы оба улыбаетесь.",
        label="dawn", out="//fade")
    s.end("Конец истории.")
    return s


SERIES = [("series1.json", series1)]
