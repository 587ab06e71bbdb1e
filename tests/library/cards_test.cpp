// Book cards, the spawner and the book scroller with its season and series pickers.
#include "assets/loading_layout.h"
#include "library/book_spawner.h"
#include "library/swipe_menu.h"
#include "library_fixture.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "server/reset_seria_bttn.h"
#include "support/tls_fixture.h"

namespace fw::test {
namespace {

// LabelOf in the fixture reads the button's first child, so Label has to be the first child added
// here; with another child in front of it, the label checks would read that child instead.
Element& WithLabel(Element& parent, const std::string& name) {
  Element& button = parent.AddChild(name);
  button.EnsureButton();
  button.AddChild("Label").EnsureText();
  return button;
}

// A complete book scroller, wired by hand on the runtime of LibraryTest. SetUp builds it without
// books; a test then sets storage->currentBookId where the starting card matters and calls Spawn,
// or fills client.booksData and calls CreateBook itself.
struct Scroller : LibraryTest {
  Swipe_Menu* menu = nullptr;
  BookSpawner* spawner = nullptr;
  ResetSeriaBttn* reset = nullptr;
  LoadingHelper* loading = nullptr;

  void SetUp() override {
    Element& root = rt.ScreenRoot();
    // The template has to be registered before the first CreateBook. It sets the card's Image
    // pointer by hand, because the card is built here and not by a layout function.
    rt.RegisterTemplate("BookCard", [](Element& parent) -> Element& {
      Element& card = parent.AddChild("BookCard");
      card.AddComponent<BookInfo>().Image = &card.AddChild("Image");
      return card;
    });
    Element& preview = root.AddChild("ImagePreview");
    preview.AddChild("Tint").EnsurePicture().color = {1, 1, 1, 0};
    Element& scroller = root.AddChild("BookScroller");
    // The scroll area refers to its content by name, so this string has to match the child added
    // as BookHolder two lines below.
    scroller.scroll.emplace().content = "BookHolder";
    menu = &scroller.AddComponent<Swipe_Menu>();
    menu->bookHolder = &scroller.AddChild("BookHolder");
    menu->scrollRect = &scroller;
    // The four elements are created in a loop and found again by name, so a name changed here has
    // to change in the matching Find call too.
    for (const char* name : {"DescriptionText", "TagText", "SeasonText", "BookNameText"}) {
      Element& e = root.AddChild(name);
      e.EnsureText();
    }
    menu->descriptionText = root.Find("DescriptionText");
    menu->tagText = root.Find("TagText");
    menu->seasonText = root.Find("SeasonText");
    menu->bookNameText = root.Find("BookNameText");
    menu->continueButton = &root.AddChild("ContinueButton");
    menu->continueButton->EnsureButton();
    menu->resetSeriaButton = &WithLabel(root, "ResetSeriaButton");
    menu->resetBookButton = &WithLabel(root, "ResetBookButton");
    menu->dropdownSeria = &root.AddChild("DropdownSeria");
    menu->dropdownSeria->dropdown.emplace();
    menu->dropdownSeason = &root.AddChild("DropdownSeason");
    menu->dropdownSeason->dropdown.emplace();
    menu->panel = &root.AddChild("UnavailablePanel");
    // Hidden from the start, so that a visible panel in the unavailable-series test can only come
    // from the click.
    menu->panel->SetActive(false);
    Element& dots = root.AddChild("Dots");
    // Three dots whatever the number of books; Dots() reads exactly these three children.
    for (int i = 0; i < 3; ++i) dots.AddChild("Dot").EnsurePicture();
    menu->changeSelectedPanel = &dots;
    reset = &root.AddChild("Reset").AddComponent<ResetSeriaBttn>();
    // Inactive: it never asks a server for the catalogue; the tests call CreateBook.
    Element& spawnerElement = root.AddChild("BookSpawner");
    spawnerElement.SetActive(false);
    spawner = &spawnerElement.AddComponent<BookSpawner>();
    spawner->contentHolder = menu->bookHolder;
    spawner->parseJson = &client;
    loading = &BuildLoadingOverlay(root);
    // The components get their first frame while the row is still empty; books come later, through
    // Spawn or CreateBook.
    rt.RunFrame();
  }

  // Set storage->currentBookId before calling this: the starting card is chosen from it while the
  // cards are created and set up.
  void Spawn(std::vector<Book> books) {
    client.booksData.books = std::move(books);
    spawner->CreateBook();
    rt.RunFrame();  // cards start, the scroller sets up
  }
  // A dot counts as lit only when its colour equals selectedColor exactly; every other colour
  // reads as unlit.
  std::vector<bool> Dots() {
    std::vector<bool> lit;
    for (int i = 0; i < 3; ++i)
      lit.push_back(menu->changeSelectedPanel->Child(i)->picture->color == menu->selectedColor);
    return lit;
  }
  const Dropdown& Series() { return *menu->dropdownSeria->dropdown; }
  const Dropdown& Seasons() { return *menu->dropdownSeason->dropdown; }
};

// No frame runs after CreateBook, so names, positions, selection and counts are all its own
// immediate work. Cards are named by their place in the row and not by book Id: book 1 comes
// second in the list, so it is card "1", at x 10, and the selected one.
TEST_F(Scroller, SpawnerPlacesNamesSelectsAndCountsCards) {
  storage->currentBookId = 0;  // unset: treated as book 1
  client.booksData.books = {MakeBook(5, 1, 1, 1), MakeBook(1, 1, 1, 1), MakeBook(9, 1, 1, 1)};
  spawner->CreateBook();
  ASSERT_EQ(menu->bookHolder->ChildCount(), 3u);
  const float xs[] = {-460, 10, 470};
  for (int i = 0; i < 3; ++i) {
    Element* card = menu->bookHolder->Child(i);
    EXPECT_EQ(card->name(), std::to_string(i));
    EXPECT_EQ(card->position, (Vec2{xs[i], 0}));
    EXPECT_EQ(card->GetComponent<BookInfo>()->selected, i == 1) << i;
  }
  EXPECT_EQ(storage->currentBookId, 1);
  EXPECT_EQ(loading->AllBookCount, 3);
  // Books without pictures have nothing to wait for, so all three already count as set up.
  EXPECT_EQ(loading->BookSetuped(), 3);
}

// The expected values follow from MakeBook(2, 2, 3, 0): first step "70 + 2" gives 72, the series
// Id is 1000 + 2, and the season has 5 series. Storage keeps series 3 although its status is 0;
// only the picker and the replay step back to series 2, as the next test shows.
TEST_F(Scroller, TheSelectedCardsBookIsCopiedIntoStorage) {
  Book book = MakeBook(2, 2, 3, 0, {"Драма", "Любовь"});
  book.Season.Image = "https://art/portrait.png";
  book.Season.Wardrobe = "https://art/wardrobe.png";
  storage->currentBookId = 2;
  Spawn({MakeBook(1, 1, 1, 1), book});
  EXPECT_EQ(menu->currentSelected, 1);
  EXPECT_EQ(storage->status, 0);
  EXPECT_EQ(storage->CurrentBookFolder, "2");
  EXPECT_EQ(storage->firstStep, 72);
  EXPECT_EQ(storage->bookId, 2);
  EXPECT_EQ(storage->numberSeason, 2);
  EXPECT_EQ(storage->numberSeria, 3);
  EXPECT_EQ(storage->CountSeries, 5);
  EXPECT_EQ(storage->IdImageWide, "2");
  EXPECT_EQ(storage->UrlImagePortrait, "https://art/portrait.png");
  EXPECT_EQ(storage->UrlImageWardrobe, "https://art/wardrobe.png");
  EXPECT_EQ(storage->bookName, "Книга 2");
  EXPECT_EQ(storage->imagePath, "https://art/portrait.png");
  EXPECT_EQ(storage->SeriaId, "1002");
  EXPECT_EQ(TextOf(menu->bookNameText), "Книга 2");
  EXPECT_EQ(TextOf(menu->tagText), "Драма, Любовь");
  EXPECT_EQ(TextOf(menu->seasonText), "Сезон 2, серия 3 из 5");
  EXPECT_EQ(TextOf(menu->descriptionText), "О книге 2");
}

// Three books cover the cases of the step back: series 1 with status 0 has no earlier series and
// stays 1, series 3 with status 0 goes back to 2, and series 2 with status 1 stays 2.
TEST_F(Scroller, SeriesPickerFollowsTheBooksSeasonAndSeries) {
  // Series 1 of season 1: each picker names its one entry, no handler runs, labels 1 and 1.
  Spawn({MakeBook(1, 1, 1, 0), MakeBook(2, 2, 3, 0), MakeBook(3, 1, 2, 1)});
  EXPECT_EQ(Series().options, (std::vector<std::string>{"1"}));
  EXPECT_EQ(Seasons().options, (std::vector<std::string>{"1"}));
  EXPECT_EQ(LabelOf(menu->resetSeriaButton), "Перезапустить серию 1");
  EXPECT_EQ(LabelOf(menu->resetBookButton), "Перезапустить сезон 1");
  EXPECT_FALSE(reset->resetPrevious);

  // Series 3 with status 0 (not open yet): the picker, the label and the replay all name series 2.
  LogCapture log;
  menu->ChangeSelected(1);
  EXPECT_EQ(Series().options, (std::vector<std::string>{"1", "2", "3"}));
  // Value() is a zero-based index into the options, so 1 means the entry "2".
  EXPECT_EQ(Series().Value(), 1);
  EXPECT_EQ(Seasons().options, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(LabelOf(menu->resetSeriaButton), "Перезапустить серию 2");
  EXPECT_EQ(LabelOf(menu->resetBookButton), "Перезапустить сезон 2");
  EXPECT_EQ(reset->seria, 2);
  EXPECT_EQ(reset->season, 2);
  EXPECT_TRUE(log.Contains("After : 2"));
  EXPECT_TRUE(log.Contains("After Season : 2"));

  // Each value picked: the label and the series the replay asks for follow it, nothing subtracted.
  for (int v : {0, 2, 1}) {
    // The picker stands at 1 when the loop begins, so the order 0, 2, 1 changes it on every pass
    // and a label or series left from the pass before cannot match.
    menu->dropdownSeria->dropdown->SetValue(v);
    EXPECT_EQ(LabelOf(menu->resetSeriaButton), "Перезапустить серию " + std::to_string(v + 1));
    reset->ResetSeria();
    EXPECT_EQ(storage->numberSeria, v + 1);
    EXPECT_TRUE(storage->ResetCurrentSeria);
    // Cleared so that the next pass proves that ResetSeria sets the flag again.
    storage->ResetCurrentSeria = false;
  }

  // An open series 2: no step back, label 2.
  menu->ChangeSelected(2);
  EXPECT_FALSE(reset->resetPrevious);
  EXPECT_EQ(LabelOf(menu->resetSeriaButton), "Перезапустить серию 2");
  EXPECT_EQ(reset->seria, 2);
  EXPECT_EQ(Seasons().options, (std::vector<std::string>{"1"}));
  // Back to the first book (one series, no picker): its own series, not the last book's pick.
  menu->ChangeSelected(0);
  EXPECT_EQ(reset->seria, 1);
  EXPECT_EQ(reset->season, 1);
}

// Four cards share three dots: the first card lights the first dot, the last card the last dot,
// and both cards between them the middle one. Requests outside the row are clamped, -5 to card 0
// and 9 to card 3.
TEST_F(Scroller, SelectionClampsLightsTheDotsAndMovesTheRow) {
  Spawn({MakeBook(1, 1, 1, 1), MakeBook(2, 1, 1, 1), MakeBook(3, 1, 1, 1), MakeBook(4, 1, 1, 1)});
  struct Case {
    int asked, selected;
    std::vector<bool> dots;
  };
  const Case cases[] = {{3, 3, {false, false, true}},
                        {1, 1, {false, true, false}},
                        {2, 2, {false, true, false}},
                        {-5, 0, {true, false, false}},
                        {9, 3, {false, false, true}}};
  for (const Case& c : cases) {
    menu->ChangeSelected(c.asked);
    EXPECT_EQ(menu->currentSelected, c.selected) << c.asked;
    EXPECT_EQ(Dots(), c.dots) << c.asked;
    // One card is a step of 468: card 0 puts the row at 468, card 1 at 0 and card 3 at -936. These
    // whole numbers are exact in a float, so plain equality holds.
    EXPECT_EQ(menu->bookHolder->position.x, 468.0f - 468.0f * static_cast<float>(c.selected)) << c.asked;
  }
  // Tapping the selected card again changes nothing, texts included.
  menu->bookNameText->text->text = "unchanged";
  // Card 3 is the selected one because the last case above asked for 9; a new last case would need
  // another index here.
  menu->bookHolder->Child(3)->GetComponent<BookInfo>()->ChangeSelectedBook();
  EXPECT_EQ(TextOf(menu->bookNameText), "unchanged");
}

// Cards at -460, 10 and 470: the row goes as far as brings the first card (x 470) or the last
// (x -480) to the origin and 10 beyond, so each card can be scrolled wholly into view.
TEST_F(Scroller, RowIsPinnedPastEitherEndWithEveryCardReachable) {
  Spawn({MakeBook(1, 1, 1, 1), MakeBook(2, 1, 1, 1), MakeBook(3, 1, 1, 1)});
  struct Case {
    float x, pinned;
    bool stopped;
  };
  // Each bound is tried exactly on it and beyond it: -480 stays, -481 returns to -480. Only the
  // rows past a bound get a velocity, since a moving row inside the bounds would not stay at x.
  const Case cases[] = {{900, 470, true},    {470, 470, false},  {0, 0, false},
                        {-480, -480, false}, {-481, -480, true}, {-2000, -480, true}};
  for (const Case& c : cases) {
    // A fling past a bound stops there; a row at rest inside stays.
    menu->scrollRect->scroll->velocity = c.stopped ? Vec2{300, 0} : Vec2{};
    menu->bookHolder->position.x = c.x;
    // Writing the position does not pin it; the correction happens during the frame.
    rt.RunFrame();
    EXPECT_EQ(menu->bookHolder->position.x, c.pinned) << c.x;
    EXPECT_EQ(menu->scrollRect->scroll->velocity, (Vec2{0, 0})) << c.x;
  }
  // Each selection lands inside the bounds, so the next frame leaves it where it is.
  for (int s : {2, 0, 1}) {
    // With steps of 468 the three cards place the row at -468, 468 and 0, all between -480 and
    // 470.
    menu->ChangeSelected(s);
    const float placed = menu->bookHolder->position.x;
    rt.RunFrame();
    EXPECT_EQ(menu->bookHolder->position.x, placed) << s;
  }
}

// Series status 2 is the case that must not open.
TEST_F(Scroller, UnavailableSeriesShowsThePanelInsteadOfOpening) {
  storage->currentBookId = 3;
  Spawn({MakeBook(1, 1, 1, 1), MakeBook(3, 1, 2, 2)});
  ASSERT_EQ(menu->currentSelected, 1);
  menu->continueButton->button->Click();
  EXPECT_TRUE(menu->panel->activeSelf());
  EXPECT_EQ(storage->currentBookId, 3);
  // Time for a delayed screen load to show itself; none may be pending, and no screen may have
  // become current.
  rt.RunSeconds(3);
  EXPECT_FALSE(rt.ScreenLoadPending());
  EXPECT_EQ(rt.CurrentScreenIndex(), -1);
}

TEST_F(Scroller, TheBookOpenedLastIsSelectedAtTheNextStart) {
  test::TempDir dir;
  PreferenceStore prefs(dir.path() + "/prefs.json");
  rt.services.prefs = &prefs;
  storage->currentBookId = 2;
  Spawn({MakeBook(1, 1, 1, 1), MakeBook(2, 1, 1, 1), MakeBook(3, 1, 1, 1)});
  ASSERT_EQ(menu->currentSelected, 1);
  menu->continueButton->button->Click();  // opens book 2
  EXPECT_EQ(prefs.GetString(kLastBookKey), "2");

  // A new run: the stored book is the default again, the preference remembers book 2.
  storage->currentBookId = 1;
  // Moves the selection off book 2, so that its return below can only come from the preference.
  menu->ChangeSelected(0);
  spawner->CreateBook();  // the catalogue arrives again: the cards grow and the scroller sets up
  rt.RunFrame();
  EXPECT_EQ(storage->currentBookId, 2);
  // The card is looked up through currentSelected and checked by its book's Id, so the test does
  // not depend on where in the row the second CreateBook put it.
  Element* selected = menu->bookHolder->Child(static_cast<std::size_t>(menu->currentSelected));
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->GetComponent<BookInfo>()->bookData.Id, 2);
  // The store is local to this test while rt belongs to the fixture and outlives it, so the
  // pointer is taken back before the store goes.
  rt.services.prefs = nullptr;
}

TEST(BookInfoText, TagsAndTints) {
  EXPECT_EQ(BookInfo::JoinTags({"A", "B"}), "A, B");
  EXPECT_EQ(BookInfo::JoinTags({"A"}), "A");
  EXPECT_EQ(BookInfo::JoinTags({}), "");
  struct Case {
    std::string in, stored;
    bool parses;
    Color color;
  };
  // Three digits are doubled, so F80 reads as FF 88 00 and green is 136; an eight-digit value ends
  // in alpha, 80 being 128. Other lengths and non-hex words give no colour.
  const Case cases[] = {{"ff8000", "#ff8000", true, {1, 128 / 255.0f, 0, 1}},
                        {"#F80", "#F80", true, {1, 136 / 255.0f, 0, 1}},
                        {"#00000080", "#00000080", true, {0, 0, 0, 128 / 255.0f}},
                        {"red", "#red", false, {}},
                        {"#12345", "#12345", false, {}}};
  for (Case c : cases) {
    std::string text = c.in;
    // ParseTint also changes its argument, putting a missing # in front even when parsing fails:
    // "red" becomes "#red". It therefore works on a copy, and c.in stays as written for the
    // failure messages.
    auto color = BookInfo::ParseTint(text);
    EXPECT_EQ(text, c.stored);
    ASSERT_EQ(color.has_value(), c.parses) << c.in;
    if (color) {
      EXPECT_EQ(*color, c.color) << c.in;
    }
  }
}

// The scale does not grow steadily with height over width: 1.7 gives 1.8, about 1.78 gives 1.85,
// 2.0 gives 1.96, 2.1 gives 2.0, and about 2.17 falls back to 1.8. A single straight-line formula
// cannot replace the separate cases.
TEST(ScreenProportions, ScaleFollowsTheRoundedRatio) {
  EXPECT_FLOAT_EQ(GetScreenResolution::ScaleFor(1080, 1920), 1.85f);
  EXPECT_FLOAT_EQ(GetScreenResolution::ScaleFor(1080, 2340), 1.8f);
  EXPECT_FLOAT_EQ(GetScreenResolution::ScaleFor(1000, 2000), 1.96f);
  EXPECT_FLOAT_EQ(GetScreenResolution::ScaleFor(1000, 2100), 2.0f);
  EXPECT_FLOAT_EQ(GetScreenResolution::ScaleFor(1000, 1700), 1.8f);
}

}  // namespace
}  // namespace fw::test
