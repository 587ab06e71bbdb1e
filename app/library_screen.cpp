#include "library_screen.h"

#include "assets/loading_helper.h"
#include "assets/loading_layout.h"
#include "assets/texture_holder.h"
#include "diagnostics/tester.h"
#include "library/book_info.h"
#include "library/book_spawner.h"
#include "library/library_views.h"
#include "library/main_menu.h"
#include "library/menu_layout.h"
#include "library/popup_manager.h"
#include "library/setting_helper.h"
#include "library/swipe.h"
#include "library/swipe_menu.h"
#include "platform/dropdown_list.h"
#include "platform/layout.h"
#include "platform/runtime.h"
#include "platform/settings.h"
#include "rewards/rewards_layout.h"
#include "rewards/star_timer.h"
#include "server/parse_json.h"
#include "server/reset_seria_bttn.h"
#include "state/state_layout.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "wire/products.h"

namespace fw {

namespace {

constexpr float kWidth = kReferenceSize.x;
constexpr float kHeight = kReferenceSize.y;
// The cards' row: the scroller's origin is the centre of the screen, so a card placed at x = 0
// in the book holder is drawn centred.
constexpr float kCardWidth = 440;
constexpr float kCardHeight = 220;
constexpr float kCardInset = (kWidth - kCardWidth) / 2;
const Color kInk{0.3f, 0.12f, 0.35f, 1};
const Color kAccent{0.74f, 0.2f, 0.36f, 1};

// The pickers: dropdown lists. The series picker's rows show each series' picture, title and
// description, as the catalogue gives them.
DropdownStyle PickerStyle(const std::string& prefix) {
  DropdownStyle style;
  style.prefix = prefix;
  style.fontSize = 36;
  style.button = {0.45f, 0.33f, 0.52f, 1};
  style.rowText = kInk;
  style.highlighted = {0.99f, 0.82f, 0.88f, 1};
  style.highlightedText = kInk;
  style.chosen = {0.9f, 0.82f, 0.95f, 1};
  return style;
}

constexpr float kSeriaRowHeight = 200;
constexpr float kSeriaListWidth = 960;

void DecorateSeriaRow(Swipe_Menu& menu, Element& row, int index) {
  const Serie* serie = menu.SeriaOf(index);
  Element* caption = row.Find("Label");
  if (!caption) return;
  const float width = row.size.x;
  caption->position = {336, 16};
  caption->size = {width - 352, 52};
  caption->text->marginTop = 0;
  caption->text->bold = true;
  caption->text->fontSize = 34;
  caption->text->text =
      "Серия " + std::to_string(index + 1) + (serie && !serie->Title.empty() ? ". " + serie->Title : "");
  Element& picture = AddPanel(row, "Picture", {16, 13}, {300, 170}, {0.85f, 0.78f, 0.9f, 1});
  picture.picture->preserveAspect = true;
  if (serie) {
    AddLabel(row, "Description", serie->Description, {336, 72}, {width - 352, 116}, 28, {0.25f, 0.2f, 0.28f, 1});
    menu.ShowSeriaPicture(*serie, picture);
  }
}

// A frame around the selected card.
class SelectedFrame : public Component {
 public:
  BookInfo* info = nullptr;
  void Update(float) override {
    if (!info || !element().Child(0)) return;
    Element& frame = *element().Child(0);
    if (frame.activeSelf() != info->selected) {
      frame.SetActive(info->selected);
    }
  }
};

// A card: the element the spawner names and places; its tap target "Book<index>" carries the cover
// "Image" (with "IsOpenImage" inside) and the title strip "InfoPanel".
Element& MakeCard(Element& holder) {
  std::size_t index = holder.ChildCount();
  Element& card = holder.AddChild("BookCard");
  card.size = {0, 0};
  BookInfo& info = card.AddComponent<BookInfo>();
  Element& frameHolder = card.AddChild("Selection");
  AddPanel(frameHolder, "Frame", {kCardInset - 8, -8}, {kCardWidth + 16, kCardHeight + 16}, {1, 0.85f, 0.4f, 1})
      .SetActive(false);
  frameHolder.AddComponent<SelectedFrame>().info = &info;
  Element& tap = AddPanel(card, "Book" + std::to_string(index), {kCardInset, 0}, {kCardWidth, kCardHeight},
                          {0.78f, 0.68f, 0.86f, 1});
  tap.EnsureButton().AddListener([&info] { info.ChangeSelectedBook(); });
  Element& cover = AddPanel(tap, "Image", {0, 0}, {kCardWidth, kCardHeight}, {1, 1, 1, 1});
  cover.picture->image = nullptr;
  cover.picture->color = {1, 1, 1, 0};  // transparent until the picture arrives
  Element& open = AddPanel(cover, "IsOpenImage", {kCardWidth - 60, 16}, {44, 44}, {1, 1, 1, 0});
  (void)open;
  Element& strip = AddPanel(tap, "InfoPanel", {0, kCardHeight - 64}, {kCardWidth, 64}, {0.18f, 0.1f, 0.24f, 0.7f});
  info.bookName = &AddLabel(strip, "BookName", "", {16, 6}, {kCardWidth - 32, 52}, 32, {1, 1, 1, 1});
  info.Image = &cover;
  return card;
}

// The cover picture replaces the card's colour once it has arrived.
class CoverShown : public Component {
 public:
  void Update(float) override {
    Element& e = element();
    if (e.picture && e.picture->image && e.picture->color.a == 0) {
      e.picture->color.a = 1;
    }
  }
};

// The carousel's cards: the wide cover first (its alpha is the card's), the title strip, and the
// open sign inside the cover. A card is drawn from its centre, so scaling keeps it centred.
constexpr float kCarouselCardWidth = 760;
constexpr float kCarouselCardHeight = 380;

// The card's colour until its cover arrives, then the cover as it is (the carousel sets the alpha).
class CarouselCover : public Component {
 public:
  void Update(float) override {
    Picture* p = element().picture ? &*element().picture : nullptr;
    if (p && p->image && (p->color.r != 1 || p->color.g != 1 || p->color.b != 1)) p->color = {1, 1, 1, p->color.a};
  }
};

Element& MakeCarouselCard(Element& holder) {
  Element& card = holder.AddChild("CarouselCard");
  card.size = {kCarouselCardWidth, kCarouselCardHeight};
  BookInfo& info = card.AddComponent<BookInfo>();
  Element& cover = AddPanel(card, "Image", {0, 0}, {kCarouselCardWidth, kCarouselCardHeight}, {0.78f, 0.68f, 0.86f, 1});
  cover.AddComponent<CarouselCover>();
  // The open sign has no picture of its own: it takes no room (the carousel fades it with the card).
  AddPanel(cover, "IsOpenImage", {kCarouselCardWidth - 60, 16}, {0, 0}, {1, 1, 1, 0});
  Element& strip =
      AddPanel(card, "InfoPanel", {0, kCarouselCardHeight - 80}, {kCarouselCardWidth, 80}, {0.18f, 0.1f, 0.24f, 0.7f});
  info.bookName = &AddLabel(strip, "BookName", "", {20, 10}, {kCarouselCardWidth - 40, 60}, 40, {1, 1, 1, 1});
  info.Image = &cover;
  return card;
}

// A replay erases what was read: the loading screen asks first, naming what it restarts.
void AskRestart(ResetSeriaBttn& reset, bool season) {
  ResetSeriaBttn* target = &reset;
  ElementHandle owner = reset.element().handle();  // the question may outlive the library screen
  std::function<void()> restart = [target, owner, season] {
    if (!owner.Get()) return;
    season ? target->ResetBook() : target->ResetSeria();
  };
  if (LoadingHelper* loading = LoadingHelper::Instance())
    loading->AskRestart(season, season ? reset.season : reset.seria, std::move(restart));
  else
    restart();
}

// The star refill's countdown in words, while one runs.
class StarCountdownNote : public Component {
 public:
  StarTimer* timer = nullptr;
  void Update(float /*dt*/) override {
    const bool running =
        timer && timer->starTimerObj && timer->starTimerObj->activeSelf() && timer->textTimer && timer->textTimer->text;
    std::string shown = running ? "Бесплатная звезда через " + timer->textTimer->text->text : "";
    if (!element().text || element().text->text != shown) element().EnsureText().text = shown;
  }
};

}  // namespace

void BuildLibraryScreen(Element& root) {
  CreateStorageData(root);
  CreateTester(root);  // mails the previous run's log, captures this one
  CreateVariableManager(root);
  root.AddChild("ParseJson").AddComponent<ParseJson>();

  Runtime& rt = Runtime::Current();
  rt.RegisterTemplate("BookCard", [](Element& parent) -> Element& {
    Element& card = MakeCard(parent);
    card.Find("Image")->AddComponent<CoverShown>();
    return card;
  });
  rt.RegisterTemplate("CarouselCard", [](Element& parent) -> Element& { return MakeCarouselCard(parent); });

  AddPanel(root, "Background", {0, 0}, {kWidth, kHeight}, {0.96f, 0.93f, 0.97f, 1});

  Element& main = root.AddChild("MainPanel");
  main.size = {kWidth, kHeight};

  // The selected book's preview fills the top; its tint overlay backs the book panel.
  Element& preview = AddPanel(main, "ImagePreview", {0, 0}, {kWidth, 1350}, {0.9f, 0.86f, 0.94f, 1});
  AddPanel(preview, "Tint", {0, 880}, {kWidth, 1040}, {1, 1, 1, 0});
  Element& holderImage = main.AddChild("BookImageHolder");
  holderImage.SetActive(false);
  Element& shade = AddPanel(main, "Shade", {0, 0}, {kWidth, 200}, {0.16f, 0.08f, 0.2f, 0.35f});
  (void)shade;
  AddLabel(main, "Heading", "Библиотека", {50, 50}, {600, 110}, 72, {1, 1, 1, 1});

  // The scroller: its origin is the screen's centre line (see kCardInset).
  Element& scroller = AddBox(main, "BookScroller", {0, 600}, {kWidth, kCardHeight});
  ScrollView& view = scroller.scroll.emplace();
  view.horizontal = true;
  view.vertical = false;
  view.content = "BookHolder";
  Element& bookHolder = scroller.AddChild("BookHolder");
  Swipe_Menu& menu = scroller.AddComponent<Swipe_Menu>();
  menu.bookHolder = &bookHolder;
  menu.scrollRect = &scroller;
  menu.textureHolder = &scroller.AddComponent<TextureHolder>();

  // A light plate under the dots: on a dark preview the dark dots would vanish.
  AddPanel(main, "ChangeSelectedPlate", {kWidth / 2 - 78, 830}, {156, 44}, {1, 1, 1, 0.8f});
  Element& dots = AddBox(main, "ChangeSelectedPanel", {kWidth / 2 - 60, 840}, {120, 24});
  // The first card is selected until the scroller says otherwise.
  for (int i = 0; i < 3; ++i)
    AddPanel(dots, "Dot" + std::to_string(i), {i * 48.0f, 0}, {24, 24}, {kInk.r, kInk.g, kInk.b, i == 0 ? 1 : 0.3f});
  menu.changeSelectedPanel = &dots;
  menu.selectedColor = kInk;
  menu.defaultColor = {kInk.r, kInk.g, kInk.b, 0.3f};

  // The book panel.
  Element& panel = AddBox(main, "BookPanel", {0, 900}, {kWidth, 880});
  AddPanel(panel, "Backing", {30, -20}, {1020, 520}, {1, 1, 1, 0.82f});
  menu.bookNameText = &AddLabel(panel, "BookNameText", "", {60, 0}, {960, 80}, 60, kInk);
  menu.bookNameText->text->bold = true;
  menu.tagText = &AddLabel(panel, "TagText", "", {60, 84}, {960, 46}, 32, {0.45f, 0.3f, 0.5f, 1});
  // The current series: its picture, the season line, its title and description.
  menu.seriaImage = &AddPanel(panel, "SeriaImage", {60, 142}, {224, 127}, {0.85f, 0.78f, 0.9f, 1});
  menu.seriaImage->picture->preserveAspect = true;
  menu.seasonText = &AddLabel(panel, "SeasonText", "", {304, 136}, {716, 48}, 34, kInk);
  menu.seriaTitleText = &AddLabel(panel, "SeriaTitleText", "", {304, 184}, {716, 44}, 32, kInk, TextAlign::Left, true);
  menu.seriaDescriptionText =
      &AddLabel(panel, "SeriaDescriptionText", "", {304, 228}, {716, 72}, 27, {0.3f, 0.24f, 0.32f, 1});
  menu.descriptionText = &AddLabel(panel, "DescriptionText", "", {60, 310}, {960, 190}, 32, {0.2f, 0.16f, 0.22f, 1});
  menu.continueButton = &AddButton(panel, "ContinueButton", "Продолжить", {240, 510}, {600, 120}, 52, kAccent);
  ResetSeriaBttn& reset = panel.AddComponent<ResetSeriaBttn>();
  menu.resetSeria = &reset;
  const Color kResetColor{0.5f, 0.36f, 0.58f, 1};
  menu.resetSeriaButton = &AddButton(panel, "ResetSeriaButton", "Перезапустить серию 1", {60, 660}, {560, 96}, 34,
                                     kResetColor, [&reset] { AskRestart(reset, false); });
  menu.resetBookButton = &AddButton(panel, "ResetBookButton", "Перезапустить сезон 1", {60, 770}, {560, 96}, 34,
                                    kResetColor, [&reset] { AskRestart(reset, true); });
  DropdownStyle seriaStyle = PickerStyle("Серия");
  seriaStyle.rowHeight = kSeriaRowHeight;
  seriaStyle.visibleRows = 3;
  seriaStyle.listWidth = kSeriaListWidth;
  menu.dropdownSeria = &AddDropdown(panel, "DropdownSeria", {640, 660}, {380, 96}, seriaStyle);
  Swipe_Menu* scrollMenu = &menu;
  menu.dropdownSeria->GetComponent<DropdownList>()->decorateRow = [scrollMenu](Element& row, int index) {
    DecorateSeriaRow(*scrollMenu, row, index);
  };
  menu.dropdownSeason = &AddDropdown(panel, "DropdownSeason", {640, 770}, {380, 96}, PickerStyle("Сезон"));

  // The unavailable-series panel.
  Element& unavailable = AddModalBackdrop(root, "UnavailablePanel");
  Element& window = AddPanel(unavailable, "Window", {90, 700}, {900, 520}, {0.98f, 0.95f, 0.97f, 1});
  AddLabel(window, "Message", "Эта серия ещё не вышла", {40, 80}, {820, 200}, 56, kInk, TextAlign::Center);
  Element* unavailablePtr = &unavailable;
  AddButton(window, "CloseButton", "Закрыть", {200, 340}, {500, 120}, 48, kAccent,
            [unavailablePtr] { unavailablePtr->SetActive(false); });
  unavailable.onBack = [unavailablePtr] { unavailablePtr->SetActive(false); };
  unavailable.SetActive(false);
  menu.panel = &unavailable;

  Element& spawnerElement = root.AddChild("BookSpawner");
  BookSpawner& spawner = spawnerElement.AddComponent<BookSpawner>();
  spawner.contentHolder = &bookHolder;

  Element& adsSlot = main.AddChild("AdsSlot");
  adsSlot.position = {740, 170};  // under the currency strip
  BuildAdsButton(adsSlot);

  MainMenu& mainMenu = BuildMainMenu(root, &main);
  // The balance over every panel, the shop's included.
  Element& currency = AddBox(root, "Currency", {0, 0}, {kWidth, 160});
  BuildCurrencyLabels(currency);
  // Under the video button, clear of it, on the books' panel only: over the shop it would cover
  // the hearts tab.
  Element& starTimer = main.AddChild("StarTimerSlot");
  starTimer.position = {540, 300};
  StarTimer& stars = BuildStarTimer(starTimer);
  // Without a star, the panel that says so also says when the free one comes.
  if (Element* lowStar = root.FindDescendant("LowStarPanel"))
    if (Element* window = lowStar->Find("Window")) {
      Element& note = AddLabel(*window, "LowStarTimerText", "", {40, 250}, {820, 60}, 36, kInk, TextAlign::Center);
      note.AddComponent<StarCountdownNote>().timer = &stars;
    }
  if (Element* shopContent = root.Find("ShopContent")) BuildShop(*shopContent);
  if (Element* settings = root.Find("SettingsPanel")) {
    // The test notification is a developer's control: only with the "developer" setting.
    Settings* appSettings = rt.services.settings;
    if (appSettings && appSettings->Get(Settings::kDeveloper) == "1") {
      Element& test = AddButton(*settings, "TestNotificationButton", "Тестовое уведомление", kSettingsDeveloperSlot,
                                {960, 110}, 44, kAccent);
      AddPushNotification(*settings, &test);
    } else {
      AddPushNotification(*settings, nullptr);
    }
  }
  // The menu bar, over every panel.
  Element& bar = AddPanel(root, "MenuBar", {0, 1790}, {kWidth, 130}, {0.3f, 0.12f, 0.35f, 1});
  MainMenu* menuPtr = &mainMenu;
  const Color kTabColor{0.42f, 0.22f, 0.48f, 1};
  AddButton(bar, "MainButton", "Книги", {20, 10}, {330, 110}, 42, kTabColor, [menuPtr] { menuPtr->Main(); });
  AddButton(bar, "ShopButton", "Магазин", {375, 10}, {330, 110}, 42, kTabColor, [menuPtr] { menuPtr->Shop(); });
  AddButton(bar, "SettingsButton", "Настройки", {730, 10}, {330, 110}, 42, kTabColor,
            [menuPtr] { menuPtr->Settings(); });

  BuildLoadingOverlay(root);
  PopupManager& popups = BuildPopups(root);
  // The two offers: what they sell and for how much come from the catalogue the server credits by.
  auto offer = [](Element* rewardText, Element* priceText, Element* buyButton, const char* id) {
    const ProductInfo* product = FindProduct(id);
    if (!product) return;
    if (rewardText) rewardText->EnsureText().text = product->title;
    if (priceText) priceText->EnsureText().text = std::to_string(static_cast<long long>(product->price)) + " ₽";
    if (buyButton) BindBuyButton(*buyButton, id);
  };
  offer(popups.rewardTextHotSale1, popups.priceTextHotSale1, popups.hotSale1Button, "hot_sale_h140");
  offer(popups.rewardHeartTextHotSale2, popups.priceTextHotSale2, popups.hotSale2Button, "constant_sale_h150_s10");
  // ... and open from the library.
  PopupManager* popupsPtr = &popups;
  AddButton(main, "HotSale1Button", "Горячее предложение", {40, 200}, {340, 80}, 26, kAccent,
            [popupsPtr] { popupsPtr->HotSale1PopUpShow(); });
  AddButton(main, "HotSale2Button", "Выгодный набор", {400, 200}, {320, 80}, 26, kAccent,
            [popupsPtr] { popupsPtr->HotSale2PopUpShow(); });

  // The second presentation: the books as a vertical carousel with a panel of its own.
  // Its view clips the cards (a scroll view that does not scroll): those swiped away slide under the
  // panel instead of showing below it.
  Element& carouselView = AddBox(main, "CarouselView", {0, 400}, {kWidth, 700});
  ScrollView& clip = carouselView.scroll.emplace();
  clip.horizontal = clip.vertical = false;
  Element& carouselHolder = AddBox(carouselView, "BookCarousel", {(kWidth - kCarouselCardWidth) / 2, 300},
                                   {kCarouselCardWidth, kCarouselCardHeight});
  Swipe& carousel = carouselHolder.AddComponent<Swipe>();
  Element& carouselPanel = AddBox(main, "CarouselPanel", {0, 1120}, {kWidth, 660});
  AddPanel(carouselPanel, "Backing", {30, -20}, {1020, 300}, {1, 1, 1, 0.82f});
  carousel.progressBook =
      &AddLabel(carouselPanel, "ProgressBook", "", {60, 0}, {960, 56}, 38, kInk, TextAlign::Left, true);
  carousel.chapterDescriptionText =
      &AddLabel(carouselPanel, "ChapterDescriptionText", "", {60, 64}, {960, 200}, 32, {0.2f, 0.16f, 0.22f, 1});
  carousel.continueButton =
      &AddButton(carouselPanel, "CarouselContinueButton", "Продолжить", {240, 300}, {600, 120}, 52, kAccent);
  ResetSeriaBttn& carouselReset = carouselPanel.AddComponent<ResetSeriaBttn>();
  carousel.resetSeria = &carouselReset;
  carousel.resetSeriaButton =
      &AddButton(carouselPanel, "CarouselResetSeriaButton", "Перезапустить серию 1", {60, 450}, {470, 96}, 32,
                 kResetColor, [&carouselReset] { AskRestart(carouselReset, false); });
  carousel.resetBookButton =
      &AddButton(carouselPanel, "CarouselResetBookButton", "Перезапустить сезон 1", {550, 450}, {470, 96}, 32,
                 kResetColor, [&carouselReset] { AskRestart(carouselReset, true); });

  LibraryViews& views = main.AddComponent<LibraryViews>();
  views.row = &menu;
  views.carousel = &carousel;
  views.rowParts = {&scroller, &dots, &panel};
  views.carouselParts = {&carouselView, &carouselPanel};
  LibraryViews* viewsPtr = &views;
  views.toggleButton = &AddButton(main, "ViewToggleButton", "Карусель", {40, 300}, {300, 80}, 30,
                                  {0.42f, 0.22f, 0.48f, 1}, [viewsPtr] { viewsPtr->Toggle(); });
  carouselView.SetActive(false);
  carouselPanel.SetActive(false);
}

}  // namespace fw
