"""Пряничная ярмарка: a short book of one series."""
from story import Series, Var, outfit_images

BOOK = "book3"
PIC = f"{BOOK}/pictures"

HEROES = [
    {"key": "GG", "id": 1, "type": 1, "title": "Даша", "file": "gg", "color": "#D9534F"},
    {"key": "Kostya", "id": 2, "type": 0, "title": "Костя", "file": "kostya", "color": "#8C6D46"},
]
BACKGROUNDS = [(1, "bg_fair_day"), (2, "bg_fair_night")]
ITEMS = [(1, "item_gingerbread"), (2, "item_mitten")]
FACES = [1, 2]
EMOTIONS = [0, 1, 2, 3]  # 0 calm, 1 joy, 2 surprise, 3 sorrow


def variables():
    return [
        Var(1, "Names", "HeroineName", "Имя", "Даша"),
        Var(2, "Background", "screen", "Фон", "1", own=True),
        Var(3, "Stats", "Mastery", "Мастерство", "1", f"{PIC}/icon_mastery.png"),
        Var(4, "Relationship", "FriendKostya", "Дружба с Костей", "0"),
        Var(5, "Choices", "FoundOwner", "Нашла хозяйку варежки", "0"),
        Var(6, "Process", "Orders", "Заказы", "0", own=True),
        Var(7, "Vars", "Stamp", "Узор", ""),
        Var(50, "OutfitGG", "face", "Лицо", "1", images=outfit_images(
            PIC, "gg", "face", FACES, ["С мороза", "Румяная"])),
        Var(51, "OutfitGG", "emotion", "Эмоция", "0", own=True,
            images=outfit_images(PIC, "gg", "emotion", EMOTIONS, faces=FACES)),
        Var(52, "OutfitGG", "dress", "Одежда", "1", images=outfit_images(
            PIC, "gg", "dress", [1], ["Шубка"])),
        Var(53, "OutfitGG", "hair", "Причёска", "1", images=outfit_images(PIC, "gg", "hair", [1], ["Косы"])),
        Var(54, "OutfitGG", "decoration", "Украшение", "0", images=outfit_images(
            PIC, "gg", "decoration", [1], ["Кулон-снежинка"])),
        Var(60, "OutfitKostya", "face", "Лицо", "1", own=True, images=outfit_images(PIC, "kostya", "face", [1])),
        Var(61, "OutfitKostya", "emotion", "Эмоция", "0", own=True,
            images=outfit_images(PIC, "kostya", "emotion", [0, 1, 2], faces=[1])),
        Var(62, "OutfitKostya", "dress", "Одежда", "1", own=True, images=outfit_images(PIC, "kostya", "dress", [1])),
    ]


def series1():
    s = Series(BOOK, HEROES, BACKGROUNDS, ITEMS, variables(),
               [{"Id": 1, "Name": "Mastery", "Image": f"{PIC}/icon_mastery.png"}])
    s.scene("bg_fair_day")
    s.title("Пряничная ярмарка", "Главная площадь Снегирёвска пахла корицей, мандаринами и горячим сбитнем.")
    s.n("Третий день ты стояла за бабушкиным прилавком, и пряники расходились быстрее, "
        "чем ты успевала их расписывать.")
    s.name()
    s.gg("Так, NameGG, соберись: ещё двадцать петушков и одна избушка к вечеру.",
         out="OutfitGG.face=2;Process.Orders=1", emo=1)
    s.say("Kostya", "Соседка! У тебя глазури не найдётся? Мои свистульки без белых носов совсем грустные.",
          emo=1)
    s.n("За соседним прилавком торговал Костя — он вырезал из липы свистульки и ёлочные игрушки.")
    s.choice("Kostya", "Выручишь? С меня — самая голосистая свистулька на ярмарке.", [
        {"text": "Держи. Для соседа не жалко.", "out": "Relationship.FriendKostya=+1"},
        {"text": "Только в обмен на помощь с избушкой.", "out": "Stats.Mastery=+1", "to": "deal"},
    ])
    s.say("Kostya", "Вот это я понимаю — ярмарочная солидарность!", emo=1)
    s.goto("mitten")
    s.say("Kostya", "Договорились. С избушкой помогу: крышу вырежу по линейке, как настоящий плотник.", label="deal", emo=1)
    s.n("Ты вернулась к работе и вдруг заметила в сугробе у прилавка маленькую красную варежку.",
        label="mitten")
    s.item("item_mitten", "Красная варежка с оленем")
    s.choice("GG", "Чья же она?", [
        {"text": "Пройтись по рядам и поспрашивать", "out": "Choices.FoundOwner=1"},
        {"text": "Повесить на видное место и ждать", "to": "wait"},
    ])
    s.n("Хозяйка нашлась у карусели: девочка лет шести, с мокрыми от слёз ресницами.")
    s.gg("Держи, это твоя? Олень по тебе соскучился.", emo=1)
    s.goto("evening")
    s.n("Ты повесила варежку на гвоздик над прилавком — пусть хозяйка увидит издалека.", label="wait")
    s.n("К вечеру зажглись гирлянды, и площадь стала похожа на огромную шкатулку.",
        bg="bg_fair_night", label="evening")
    s.say("Kostya", "Ну что, избушка готова? Жюри уже идёт.", emo=2)
    s.choice("GG", "Как расписать крышу?", [
        {"text": "Снежинками", "out": "Vars.Stamp=snow;Stats.Mastery=+1"},
        {"text": "Ягодами рябины", "out": "Vars.Stamp=rowan"},
    ])
    s.item("item_gingerbread", "Пряничная избушка", out='print("Избушка отправилась к жюри")')
    s.branch(None, "", ["winner", "thanks"])
    s.n("Председатель жюри — дедушка той самой девочки с варежкой — откусил от трубы, "
        "зажмурился и вручил тебе первый приз.",
        In="Choices.FoundOwner", label="winner", out="Stats.Mastery=+1")
    s.goto("gift")
    s.n("Первый приз достался кондитерской с Торговой улицы. Зато девочка с оленем на варежке "
        "прибежала сказать спасибо.", In="!(Choices.FoundOwner)", label="thanks")
    s.say("Kostya", "Держи. Я вырезал её, пока ты расписывала крышу.", label="gift", emo=1)
    s.n("На ладони у тебя оказалась деревянная снежинка на тонком шнурке.",
        out='OutfitGG.decoration=1;print("Кулон-снежинка от Кости")')
    s.gg("Костя… спасибо. Это лучше любого приза.", emo=1, out="Relationship.FriendKostya=+1")
    s.n("Над площадью взлетел первый салют, и ярмарка ахнула в один голос.", out="//fade")
    s.end("Конец истории.")
    return s


SERIES = [("series1.json", series1)]
