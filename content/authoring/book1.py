"""Маяк Туманной гавани: the main book, one season of three series."""
from story import Series, Var, outfit_images

BOOK = "book1"
PIC = f"{BOOK}/pictures"

HEROES = [
    {"key": "GG", "id": 1, "type": 1, "title": "Вера", "file": "gg", "color": "#E88FA6"},
    {"key": "Nina", "id": 2, "type": 0, "title": "Нина", "file": "nina", "color": "#F2A65A"},
    {"key": "Artem", "id": 3, "type": 0, "title": "Артём", "file": "artem", "color": "#5C8FB8"},
    {"key": "Mark", "id": 4, "type": 0, "title": "Марк", "file": "mark", "color": "#6B5B95"},
]
BACKGROUNDS = [(1, "bg_harbor"), (2, "bg_cafe"), (3, "bg_lighthouse"), (4, "bg_shop"),
               (5, "bg_festival_wide"), (6, "bg_lamproom"), (7, "bg_storm")]
ITEMS = [(1, "item_letter"), (2, "item_key"), (3, "item_diary"), (4, "item_photo")]

GG_FACES = [1, 2, 3]
EMOTIONS = [0, 1, 2, 3]  # 0 calm, 1 joy, 2 surprise, 3 sorrow
OTHER_EMOTIONS = [0, 1, 2]  # 0 calm, 1 smile, 2 frown


def variables():
    icon = lambda n: f"{PIC}/icon_{n}.png"
    v = [
        Var(1, "Names", "HeroineName", "Имя", "Вера"),
        Var(2, "Background", "screen", "Фон", "1", own=True),
        Var(3, "Stats", "Courage", "Смелость", "1", icon("courage")),
        Var(4, "Stats", "Kindness", "Доброта", "1", icon("kindness")),
        Var(5, "Stats", "Insight", "Проницательность", "1", icon("insight")),
        Var(6, "Relationship", "FriendNina", "Дружба с Ниной", "0"),
        Var(7, "Relationship", "RelArtem", "Отношения с Артёмом", "0"),
        Var(8, "Relationship", "LineMark", "Линия с Марком", "0"),
        Var(9, "Process", "Clues", "Улики", "0", own=True),
        Var(10, "Vars", "Tea", "Напиток", ""),
        Var(11, "Choices", "WentStraight", "Сразу пошла к маяку", "0"),
        Var(12, "Choices", "ArtemTour", "Артём показал маяк", "0"),
        Var(13, "Choices", "RefusedMark", "Отказала Марку", "0"),
        Var(14, "Choices", "ClimbedUp", "Поднялась в фонарный зал", "0"),
        Var(15, "Choices", "AskedArtem", "Спросила Артёма о ключе", "0"),
        # outfit layers last: effects assign variables by containment, in this order
        Var(50, "OutfitGG", "face", "Лицо", "1", images=outfit_images(
            PIC, "gg", "face", GG_FACES, ["Светлый образ", "Солнечный образ", "Северный образ"])),
        Var(51, "OutfitGG", "emotion", "Эмоция", "0", own=True,
            images=outfit_images(PIC, "gg", "emotion", EMOTIONS, faces=GG_FACES)),
        Var(52, "OutfitGG", "dress", "Одежда", "1", images=outfit_images(
            PIC, "gg", "dress", [1, 2, 3], ["Свитер и джинсы", "Синее платье", "Платье Агаты"])),
        Var(53, "OutfitGG", "hair", "Причёска", "1", images=outfit_images(
            PIC, "gg", "hair", [1, 2, 3], ["Распущенные", "Хвост", "Праздничная укладка"])),
        Var(54, "OutfitGG", "decoration", "Украшение", "0", images=outfit_images(
            PIC, "gg", "decoration", [1, 2], ["Очки Агаты", "Кулон с чайкой"])),
        Var(60, "OutfitNina", "face", "Лицо", "1", own=True, images=outfit_images(PIC, "nina", "face", [1])),
        Var(61, "OutfitNina", "emotion", "Эмоция", "0", own=True,
            images=outfit_images(PIC, "nina", "emotion", OTHER_EMOTIONS, faces=[1])),
        Var(62, "OutfitNina", "dress", "Одежда", "1", own=True, images=outfit_images(PIC, "nina", "dress", [1])),
        Var(70, "OutfitArtem", "face", "Лицо", "1", own=True, images=outfit_images(PIC, "artem", "face", [1])),
        Var(71, "OutfitArtem", "emotion", "Эмоция", "0", own=True,
            images=outfit_images(PIC, "artem", "emotion", OTHER_EMOTIONS, faces=[1])),
        Var(72, "OutfitArtem", "dress", "Одежда", "1", own=True,
            images=outfit_images(PIC, "artem", "dress", [1, 2], ["Рабочая куртка", "Пиджак"])),
        Var(80, "OutfitMark", "face", "Лицо", "1", own=True, images=outfit_images(PIC, "mark", "face", [1])),
        Var(81, "OutfitMark", "emotion", "Эмоция", "0", own=True,
            images=outfit_images(PIC, "mark", "emotion", OTHER_EMOTIONS, faces=[1])),
        Var(82, "OutfitMark", "dress", "Одежда", "1", own=True, images=outfit_images(PIC, "mark", "dress", [1])),
    ]
    return v


def icons():
    return [{"Id": i, "Name": n, "Image": f"{PIC}/icon_{f}.png"}
            for i, n, f in ((1, "Courage", "courage"), (2, "Kindness", "kindness"), (3, "Insight", "insight"))]


def new_series():
    return Series(BOOK, HEROES, BACKGROUNDS, ITEMS, variables(), icons())


def series1():
    s = new_series()
    s.scene("bg_harbor")
    s.title("Глава 1. Наследство", "Автобус высадил тебя у самого моря и, фыркнув, укатил обратно в туман.")
    s.n("Туманная Гавань встретила тебя солёным ветром, криком чаек и запахом мокрых досок.")
    s.n("В кармане лежало письмо нотариуса — две строчки, которые перевернули всю твою жизнь.")
    s.item("item_letter", "Письмо нотариуса")
    s.n("«…завещает своей внучке маяк на мысе Чаячьем со всем имуществом». Бабушка Агата. "
        "Ты не видела её с шести лет.")
    s.n("Ты поправила шарф и повторила про себя своё имя — так, будто представлялась морю.")
    s.name()
    s.gg("Меня зовут NameGG. И, кажется, теперь у меня есть маяк.", emo=1)
    s.say("Nina", "Эй, с автобуса! Постой!", emo=2)
    s.say("Nina", "Ты ведь внучка Агаты? Одно лицо — тот же упрямый подбородок.", emo=1)
    s.gg("Это так заметно?", emo=2)
    s.choice("Nina", "Я Нина, у меня кофейня у причала. Агата заходила ко мне каждое утро. "
             "Зайдёшь погреться с дороги?", [
                 {"text": "С радостью! Я продрогла до костей.",
                  "out": "Relationship.FriendNina=+1;Stats.Kindness=+1"},
                 {"text": "Спасибо, но сначала я хочу увидеть маяк.",
                  "out": "Stats.Courage=+1;Choices.WentStraight=1", "to": "straight"},
             ])
    s.say("Nina", "Вот и правильно. Сначала чай, потом подвиги.", emo=1)
    s.goto("cafe")
    s.say("Nina", "Понимаю. Только маяк никуда не денется, а ты замёрзнешь раньше, чем дойдёшь до мыса.",
          label="straight")
    s.say("Nina", "Давай так: пять минут у меня — и я сама тебя провожу.", emo=1)
    s.n("Кофейня «Бриз» оказалась крошечной: шесть столиков, медный колокольчик над дверью и запах корицы.",
        bg="bg_cafe", label="cafe")
    s.say("Nina", "Садись у окна, там теплее. У меня есть облепиховый чай и какао с зефиром.")
    s.choice("GG", "Что же выбрать?", [
        {"text": "Облепиховый чай", "out": "Vars.Tea=oblepikha"},
        {"text": "Какао с зефиром", "out": "Vars.Tea=cocoa"},
    ])
    s.say("Nina", "Хороший выбор. Агата всегда брала то же самое.", emo=1)
    s.n("Нина поставила перед тобой дымящуюся кружку и села напротив, подперев щёку ладонью.")
    s.say("Nina", "Знаешь, про ваш маяк у нас рассказывают странное.")
    s.gg("Странное?", emo=2)
    s.say("Nina", "Он сорок лет как погашен. Но иногда, в туманные ночи, в окне под самым фонарём "
          "загорается свет.", emo=2)
    s.say("Nina", "Агата только смеялась и говорила, что старый маяк просто помнит свою работу.")
    s.n("Над дверью звякнул колокольчик. Вошёл высокий парень в промасленной куртке, с мотком верёвки на плече.")
    s.say("Artem", "Нина, мотор у «Чайки» опять чихает. Я оставлю у тебя ящик с инструментами, ладно?")
    s.say("Artem", "…Здравствуйте.", emo=2)
    s.say("Nina", "Артём, познакомься: это NameGG, внучка Агаты. Новая хозяйка маяка.")
    s.say("Artem", "Вот как. Значит, всё-таки приехали.")
    s.n("Он порылся в кармане и положил на стол тяжёлый латунный ключ с бородкой в виде волны.")
    s.item("item_key", "Ключ от маяка", out='print("Ключ от маяка теперь у тебя")')
    s.say("Artem", "Агата просила передать, если вы объявитесь. Я присматривал за маяком, пока он стоял пустой.")
    s.choice("GG", "(Он смотрит так, будто я отнимаю у него что-то дорогое.)", [
        {"text": "Спасибо, что берегли его. Для меня это очень важно.",
         "out": "Relationship.RelArtem=+1;Stats.Kindness=+1"},
        {"text": "Дальше я справлюсь сама.",
         "out": "Relationship.RelArtem=-1;Stats.Courage=+1", "to": "alone"},
        {"text": "Покажете мне маяк? С меня — лучший пирог Нины.", "cost": 15,
         "out": "Relationship.RelArtem=+2;Choices.ArtemTour=1", "to": "tour"},
    ])
    s.say("Artem", "Не за что. Он хороший. Старый, упрямый, но хороший.", emo=1)
    s.goto("road")
    s.say("Artem", "Как скажете. Только третья ступенька на лестнице скрипит — не пугайтесь.",
          label="alone", emo=2)
    s.goto("road")
    s.say("Artem", "Пирог Нины — серьёзный аргумент. Идёмте, пока не стемнело.", label="tour", emo=1)
    s.say("Nina", "Эй, я всё слышу! Ладно, будет вам вишнёвый, с собой.", emo=1)
    s.scene("bg_lighthouse", label="road")
    s.n("Маяк стоял на самом краю мыса — белый, с красной полосой, будто нарисованный ребёнком на ветру.")
    s.n("Ключ повернулся в замке мягко, словно его здесь давно ждали.")
    s.branch(None, "", ["withArtem", "withoutArtem"])
    s.say("Artem", "Проходите. Здесь Агата держала книжную лавку: в шторм людям нужен не только свет, "
          "но и хорошая история.", In="Choices.ArtemTour", bg="bg_shop", label="withArtem")
    s.goto("inside")
    s.n("Внутри было тихо и пахло бумагой. Вдоль стен до самого потолка тянулись книжные полки.",
        In="!(Choices.ArtemTour)", bg="bg_shop", label="withoutArtem")
    s.n("На прилавке лежал раскрытый журнал продаж, а рядом — очки в тонкой оправе, будто бабушка "
        "вышла на минутку.", label="inside")
    s.gg("Здравствуй, бабушка. Прости, что так долго.", emo=3)
    s.branch("GG", "Наверху, под самой крышей, что-то тихо скрипнуло.", ["brave", "timid"])
    s.gg("Это просто ветер. Я не боюсь старых лестниц.", In="Stats.Courage >= 2", label="brave")
    s.goto("evening")
    s.gg("Н-нет уж. Посмотрю днём, при свете.", In="Stats.Courage < 2", label="timid", emo=2)
    s.n("К вечеру в дверь постучали. На пороге стояла Нина с огромным свёртком.", label="evening")
    s.say("Nina", "Завтра Праздник огней — вся Гавань пускает фонарики в залив. И ты идёшь со мной!", emo=1)
    s.say("Nina", "Я принесла кое-что из своего, а кое-что нашлось в сундуке у Агаты. Примеряй!")
    s.gg("Ну что ж, посмотрим, кем я пойду на праздник.", emo=1)
    s.dressing([
        (50, "Светлый образ", 1, 0), (50, "Солнечный образ", 2, 0), (50, "Северный образ", 3, 0),
        (52, "Свитер и джинсы", 1, 0), (52, "Синее платье", 2, 0), (52, "Платье Агаты", 3, 20),
        (53, "Распущенные", 1, 0), (53, "Хвост", 2, 0), (53, "Праздничная укладка", 3, 10),
        (54, "Очки Агаты", 1, 0),
    ], bg="bg_shop")
    s.branch(None, "", ["agataDress", "sweater", "otherDress"])
    s.say("Nina", "Это же платье Агаты! Мама рассказывала, что она танцевала в нём на Празднике огней.",
          In="OutfitGG.dress == 3", label="agataDress", emo=2)
    s.goto("toFestival")
    s.say("Nina", "Свитер и джинсы? На Праздник огней? Ну… зато точно не замёрзнешь.",
          In="OutfitGG.dress == 1", label="sweater", emo=2)
    s.goto("toFestival")
    s.say("Nina", "Отлично выглядишь! Вся Гавань будет оборачиваться.", label="otherDress", emo=1)
    s.n("Нина подхватила тебя под руку, и вы побежали вниз, к набережной.", out="//fade", label="toFestival")
    s.title("Праздник огней", "Сотни бумажных фонариков качались над водой, и весь залив светился, "
            "как чашка с мёдом.", bg="bg_festival_wide")
    s.n("Играл оркестр, пахло печёной рыбой и глинтвейном. Кто-то рядом смеялся так заразительно, "
        "что ты улыбнулась сама.")
    s.say("Artem", "Добрый вечер. Нина заставила меня надеть пиджак. Только не смейтесь.",
          out="OutfitArtem.dress=2", emo=1)
    s.gg("И не думала. Вам очень идёт.", emo=1)
    s.say("Nina", "Чуть не забыла! Это лежало в сундуке, в коробочке с твоим именем.")
    s.n("В коробочке лежала тонкая цепочка с маленькой серебряной чайкой.",
        out='OutfitGG.decoration=2;print("Кулон с чайкой теперь твой")')
    s.gg("Она всё-таки помнила обо мне…", emo=3)
    s.n("Кто-то вежливо кашлянул у тебя за спиной.")
    s.say("Mark", "Простите, что вмешиваюсь. Марк Ланской. Я строю в Гавани гостиницу.", emo=1)
    s.say("Mark", "А вы, должно быть, новая хозяйка маяка. Весь город только о вас и говорит.")
    s.say("Mark", "Буду краток: я хочу купить маяк. Назовите цену — торговаться я не стану.")
    s.gg("Вот так сразу?", emo=2)
    s.choice("Mark", "Маяк стоит на лучшем месте побережья. Из него выйдет прекрасный ресторан. Что скажете?", [
        {"text": "Меня зовут NameGG, и маяк не продаётся. Ни за какие деньги.",
         "out": "Stats.Courage=+1;Relationship.LineMark=-1;Choices.RefusedMark=1", "to": "refused"},
        {"text": "Я подумаю. Расскажите подробнее.",
         "out": "Relationship.LineMark=+2;Stats.Insight=+1"},
    ])
    s.say("Mark", "Приятно иметь дело с разумным человеком. Вот моя визитка — звоните в любое время.", emo=1)
    s.goto("afterMark")
    s.say("Mark", "Жаль. Но я умею ждать — и обычно получаю то, чего жду.", label="refused", emo=2)
    s.say("Nina", "Не нравится он мне. Приехал полгода назад и скупает полберега.", label="afterMark", emo=2)
    s.branch(None, "", ["artemWalks", "artemNods"])
    s.say("Artem", "Если Ланской будет докучать — скажите мне. Я провожу вас до маяка.",
          In="Relationship.RelArtem >= 2", label="artemWalks", out="Relationship.RelArtem=+1", emo=1)
    s.goto("night")
    s.n("Артём коротко кивнул тебе издалека и скрылся в толпе.", label="artemNods")
    s.n("Домой ты вернулась за полночь. Маяк темнел на фоне звёзд, тихий и огромный.",
        bg="bg_lighthouse", label="night")
    s.gg("Ну и денёк… Волосы в хвост — и спать.", out="OutfitGG.hair=2")
    s.n("Ты уже поднималась в спальню, когда наверху отчётливо скрипнула ступенька. Третья.")
    s.n("Под самой крышей, в окне фонарного зала, загорелся тёплый золотой свет.")
    s.gg("Там кто-то есть…", emo=2)
    s.choice("GG", "Что делать?", [
        {"text": "Подняться наверх. Это мой маяк!", "out": "Stats.Courage=+1;Choices.ClimbedUp=1"},
        {"text": "Позвонить Артёму", "out": "Relationship.RelArtem=+1;Stats.Courage=-1", "to": "call"},
    ])
    s.n("Ты взяла фонарик и шагнула на лестницу. Сто двадцать ступенек. Сто девятнадцать…", bg="bg_lamproom")
    s.n("Дверь фонарного зала была приоткрыта. У огромной линзы кто-то стоял к тебе спиной.", out="//fade")
    s.goto("end")
    s.say("Artem", "Не поднимайтесь одна. Я буду через пять минут.", label="call", emo=2)
    s.n("Когда вы поднялись вдвоём, свет уже погас. Но на пыльном полу остались свежие следы.",
        bg="bg_lamproom", out="//fade")
    s.end("Конец первой серии. Продолжение следует…", label="end")
    return s


def series2():
    s = new_series()
    s.scene("bg_lamproom")
    s.title("Глава 2. Свет в окне", "Ты почти не спала. С первыми лучами солнца ты снова поднялась "
            "в фонарный зал.")
    s.n("При дневном свете здесь было совсем не страшно: огромная линза, медные рычаги, пыль на подоконниках.")
    s.n("Но у самой линзы на полу отпечатались следы — небольшие, с рифлёной подошвой.",
        out='Process.Clues=1;print("Найдена улика: следы в фонарном зале")')
    s.choice("GG", "(Следы совсем свежие.)", [
        {"text": "Рассмотреть их внимательнее", "out": "Stats.Insight=+1"},
        {"text": "Осмотреть зал целиком", "to": "lookAround"},
    ])
    s.n("Размер небольшой, носки стоптаны. И пахнет машинным маслом — как в мастерской у причала.")
    s.gg("Кто-то был здесь ночью. И у него был ключ.", emo=2, label="lookAround")
    s.n("На подоконнике лежала толстая тетрадь в клеёнчатой обложке.")
    s.item("item_diary", "Дневник Агаты", out="Process.Clues=2")
    s.gg("Бабушкин дневник… «Если свет зажёгся — значит, он вернулся». Кто — он?", emo=2)
    s.n("Внизу хлопнула дверь. — Есть кто живой? — крикнула Нина.")
    s.choice("Nina", "Я принесла пирожки и новости. Ты сидишь?", [
        {"text": "Сижу. Рассказывай всё по порядку.", "out": "Relationship.FriendNina=+1", "to": "news"},
        {"text": "Сначала послушай меня: здесь кто-то был!", "out": "Stats.Courage=+1", "to": "ninaWait"},
    ], bg="bg_shop", emo=1)
    s.say("Nina", "Погоди, погоди. Сначала выслушай меня — это важно.", label="ninaWait", emo=2)
    s.say("Nina", "Марк Ланской выкупил причал. Весь, целиком. Говорят, теперь ему нужен маяк — любой ценой.",
          label="news", emo=2)
    s.branch(None, "", ["markAngry", "markCalm"])
    s.say("Nina", "После твоего отказа он ходит мрачнее тучи. Будь с ним осторожна.",
          In="Choices.RefusedMark || Stats.Courage >= 2", label="markAngry", emo=2)
    s.goto("clueTalk")
    s.say("Nina", "Он всем рассказывает, что вы с ним почти договорились. Это правда?", label="markCalm")
    s.gg("Я ничего ему не обещала.", emo=2)
    s.gg("Нина, ночью в фонарном зале кто-то был. Я нашла следы и бабушкин дневник.", label="clueTalk")
    s.branch(None, "", ["ninaSecret", "ninaShrug"])
    s.say("Nina", "Раз ты сама догадалась… Агата просила меня кое-что рассказать, если ты найдёшь дневник.",
          In="Stats.Insight >= 2 && Relationship.FriendNina >= 1", label="ninaSecret", emo=2)
    s.say("Nina", "Сорок лет назад в шторм пропала шхуна «Северянка». Капитаном был жених Агаты. "
          "Она всю жизнь ждала, что он вернётся.", out="Stats.Insight=+1")
    s.goto("plan")
    s.say("Nina", "Следы? Может, мальчишки балуются… Хотя ключ есть только у тебя и у Артёма.",
          label="ninaShrug")
    s.choice("GG", "С чего же начать?", [
        {"text": "Спросить Артёма: второй ключ был у него.", "out": "Choices.AskedArtem=1", "to": "askArtem"},
        {"text": "Поговорить с Марком: ему выгодно меня напугать.", "to": "askMark"},
        {"text": "Сначала обыскать чердак.", "out": "Stats.Insight=+1"},
    ], label="plan")
    s.n("Чердак маяка был завален сетями, ящиками и старыми морскими картами.")
    s.n("В жестяной коробке из-под чая, под стопкой писем, ты нашла фотографию.")
    s.item("item_photo", "Старая фотография", out='Process.Clues=3;print("Найдена улика: фотография")')
    s.n("На выцветшем снимке молодая Агата смеялась рядом с моряком в капитанской фуражке. "
        "На обороте: «Северянка», навсегда.")
    s.gg("Так вот кого ждала бабушка…", emo=3)
    s.n("Артём нашёлся на причале — он возился с мотором старой лодки.", bg="bg_harbor", label="askArtem")
    s.say("Artem", "Второй ключ? Да, был. Но вчера он пропал из мастерской.", emo=2)
    s.say("Artem", "Я думал, что просто его потерял. Теперь уже не уверен.")
    s.branch("GG", "(Он говорит правду?)", ["trustArtem", "doubtArtem"])
    s.gg("(Не врёт. Он и сам встревожен не меньше меня.)", In="Stats.Insight > Stats.Courage",
         label="trustArtem", out="Relationship.RelArtem=+1")
    s.goto("together")
    s.gg("(Не знаю, можно ли ему верить. Но другого союзника у меня нет.)",
         In="Stats.Insight <= Stats.Courage", label="doubtArtem", out="Relationship.RelArtem=-1")
    s.say("Artem", "Давайте так: сегодня ночью я подежурю у маяка. Если кто-то придёт — встретим его вместе.",
          label="together", emo=1)
    s.gg("Спасибо, Артём. Правда.", emo=1)
    s.goto("evening")
    s.n("Марк пил кофе за угловым столиком в «Бризе», словно заранее знал, что ты придёшь.",
        bg="bg_cafe", label="askMark")
    s.say("Mark", "NameGG! Какая встреча. Неужели передумали?", emo=1)
    s.gg("Кто-то ходит ночью по моему маяку. Вы ничего об этом не знаете?", emo=2)
    s.say("Mark", "Я? Помилуйте. Я покупаю здания, а не пугаю их хозяев.", emo=2)
    s.branch(None, "", ["boldMark", "softMark"])
    s.gg("Тогда держитесь от маяка подальше. Иначе я узнаю, чьи это следы.",
         In="Stats.Courage > Stats.Kindness", label="boldMark",
         out="Relationship.LineMark=-1;Stats.Courage=+1")
    s.goto("markEnd")
    s.gg("Простите. Я просто очень испугалась этой ночью.", label="softMark",
         out="Relationship.LineMark=+1;Stats.Kindness=+1", emo=3)
    s.say("Mark", "Будьте осторожны, NameGG. Старые маяки опасны — особенно в шторм.", label="markEnd", emo=1)
    s.title("Буря", "К вечеру небо над заливом почернело. Ветер срывал с волн белую пену.",
            bg="bg_storm", label="evening")
    s.gg("Надо переодеться во что-то тёплое и собрать волосы, иначе этот ветер меня унесёт.",
         out="OutfitGG.dress=1;OutfitGG.hair=2")
    s.n("В окне фонарного зала снова вспыхнул свет — и в ту же секунду с моря донёсся гудок.")
    s.n("Далеко в заливе, среди волн, мигал крошечный огонёк. Лодка! И она шла прямо на скалы.")
    s.branch(None, "", ["solved", "unsolved"])
    s.gg("Бабушка зажигала свет для «Северянки»… Маяк должен гореть, иначе лодка разобьётся!",
         In="Process.Clues == 3", label="solved", emo=2)
    s.goto("climb")
    s.gg("Не понимаю, что происходит, но этой лодке нужен свет!", label="unsolved", emo=2)
    s.n("Ты взлетела по лестнице. В фонарном зале было пусто — только старый часовой механизм "
        "мерно тикал у линзы.", bg="bg_lamproom", label="climb")
    s.n("Бабушкины часы! Это они сами зажигали лампу по ночам. Но для шторма её света не хватит.")
    s.gg("Нужно запустить большой фонарь. Где-то здесь должен быть рычаг!", emo=2)
    s.branch(None, "", ["artemHelps", "markHelps", "alone"])
    s.say("Artem", "Я здесь! Тяни вместе со мной — на счёт три!",
          In="Relationship.RelArtem > Relationship.LineMark", label="artemHelps",
          out="Relationship.RelArtem=+1", emo=2)
    s.goto("light")
    s.say("Mark", "Отойдите, я помогу. И не смотрите так — я не чудовище.",
          In="Relationship.LineMark > Relationship.RelArtem", label="markHelps",
          out="Relationship.LineMark=+1", emo=2)
    s.goto("light")
    s.gg("Ну же, старичок, давай… Я справлюсь!", label="alone", out="Stats.Courage=+1", emo=2)
    s.n("Рычаг поддался со стоном. Линза дрогнула, повернулась — и луч света ударил в темноту.",
        label="light", out="//fade")
    s.n("Огонёк в заливе замер, развернулся и медленно пошёл к гавани, в обход скал.", bg="bg_storm")
    s.gg("Получилось… Маяк снова светит.", emo=1)
    s.n("А внизу, у подножия маяка, в луче фонаря стоял незнакомец в старой капитанской фуражке.",
        out="//fade")
    s.end("Конец второй серии. Продолжение следует…")
    return s


def series3():
    s = new_series()
    s.scene("bg_storm")
    s.title("Глава 3. Гость из шторма", "Буря стихла только к рассвету.")
    s.n("Незнакомец сидел у печки, грея руки о кружку, и молча смотрел на бабушкину фотографию.")
    s.gg("Кто вы? И откуда у вас ключ от маяка?", bg="bg_shop", emo=2)
    s.n("Он долго молчал, а потом улыбнулся — устало и очень знакомо.")
    s.n("Эта история только начинается. Новая серия появится совсем скоро.", out="//fade")
    s.end("Конец третьей серии.")
    return s


SERIES = [("series1.json", series1), ("series2.json", series2), ("series3.json", series3)]
