// The library against a real game server with the sample library: the rewards say what the
// server granted and the replay asks for the series its label names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "library/popup_manager.h"
#include "platform/dropdown_list.h"
#include "platform/http.h"
#include "platform/input_router.h"
#include "platform/layout.h"
#include "platform/sdl/window.h"
#include "reader_session.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"

namespace fw::e2e {
namespace {

class LibraryTest : public ReaderSession {
 protected:
  std::string TextOf(const std::string& name) {
    Element* e = rt().FindElement(name);
    return e && e->text ? e->text->text : "<none>";
  }
  void TakeTheDailyReward() {
    StartApp();
    for (const char* line : {"wait-shown GetRewardButton 30", "click GetRewardButton"})
      ASSERT_TRUE(automation->RunLine(line, 0)) << automation->error();
    ASSERT_TRUE(RunUntil([&] { return !Shown(rt().FindElement("DailyRewardPopUp")); }, 15));
  }
  // The ads popup once the server's answer has replaced the waiting text.
  std::string AnsweredRewardText() {
    EXPECT_TRUE(RunUntil(
        [&] { return Shown(rt().FindElement("AdsPopUp")) && TextOf("AdsPopUp/Window/Title") != "Начисляем награду…"; },
        30));
    return TextOf("AdsPopUp/Window/Title");
  }
};

TEST_F(LibraryTest, AVideoAfterRateUsShowsWhatTheServerGrantedAndTheBalancesAgree) {
  TakeTheDailyReward();
  const int before = server.PlayerRecord(Device()).value("coins", -1);
  // Rate us (the path of a failed video): its close opens the ads popup, which is credited.
  rt().FindObjectOfType<PopupManager>()->RateUsPopUpShow(1);
  ASSERT_TRUE(ClickWhenReady("RateUsButton", 15)) << automation->error();
  EXPECT_EQ(AnsweredRewardText(), "Твоя награда: 3 сердца");
  ASSERT_TRUE(ClickWhenReady("GiveHeartButton", 15)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return !Shown(rt().FindElement("AdsPopUp")); }, 15));

  // The video button follows the server's cooldown that credit started.
  ASSERT_TRUE(RunUntil([&] { return !rt().FindElement("AdsButton")->button->interactable; }, 30));
  EXPECT_EQ(TextOf("AdsTimerText").substr(0, 3), "01:") << "the server's cooldown";
  // A video that finished anyway (started before the credit): the server grants nothing and the
  // popup says when the next reward comes.
  rt().FindObjectOfType<PopupManager>()->AdsPopUpShow();
  const std::string shown = AnsweredRewardText();
  EXPECT_EQ(shown.rfind("Награда уже получена. Следующая через 01:", 0), 0u) << shown;
  ASSERT_TRUE(ClickWhenReady("GiveHeartButton", 15)) << automation->error();

  // What the screen shows is what the server holds.
  Json account = server.PlayerRecord(Device());
  ASSERT_TRUE(account.is_object());
  ASSERT_TRUE(RunUntil([&] { return VariableManager::Instance()->coins == account.value("coins", -1); }, 30))
      << "screen " << VariableManager::Instance()->coins << ", server " << account.dump(2);
  EXPECT_EQ(account.value("coins", -1), before + 3) << "one reward of 3 hearts, not two";
}

TEST_F(LibraryTest, TheReplayAsksForTheSeriesItsLabelNames) {
  TakeTheDailyReward();
  ASSERT_TRUE(ClickWhenReady("Book0", 15)) << automation->error();
  const std::string label = TextOf("ResetSeriaButton/Label");
  ASSERT_EQ(label, "Перезапустить серию 1");
  ASSERT_TRUE(ClickWhenReady("ResetSeriaButton", 15)) << automation->error();
  ASSERT_TRUE(ClickWhenReady("RestartConfirmOk", 15)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience)) << State();
  ASSERT_TRUE(RunUntil([&] { return server.log().find("/api/resetserie/") != std::string::npos; }, 30));
  EXPECT_NE(server.log().find("GET /api/resetserie/1/1/1 200"), std::string::npos) << server.log();
}

// Escape (the phone's back gesture arrives as Escape too) closes each of the library's panels and
// popups as its own close does, and the library stays.
TEST_F(LibraryTest, EscapeClosesEveryLibraryPanel) {
  TakeTheDailyReward();
  ASSERT_TRUE(ClickWhenReady("Book0", 15)) << automation->error();
  const struct {
    const char* open;
    const char* panel;
  } cases[] = {
      {"click SettingsButton", "SettingsPanel"},         {"click ShopButton", "ShopPanel"},
      {"click HotSale1Button", "HotSale1PopUp"},         {"click HotSale2Button", "HotSale2PopUp"},
      {"click ResetSeriaButton", "RestartConfirmPanel"}, {"click ResetBookButton", "RestartConfirmPanel"},
      {"click DropdownSeria", "DropdownSeriaList"},      {"click DropdownSeason", "DropdownSeasonList"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    ASSERT_TRUE(RunUntil([&] { return automation->RunLine(c.open, 0); }, 15)) << automation->error();
    Element* panel = rt().FindElement(c.panel);
    ASSERT_TRUE(Shown(panel));
    ASSERT_TRUE(automation->RunLine("key Escape", 0));
    ASSERT_TRUE(automation->RunLine("seconds 1", 0));  // the popups' disappearing
    EXPECT_FALSE(Shown(rt().FindElement(c.panel)));
    EXPECT_EQ(rt().CurrentScreenIndex(), kLibraryScreenIndex);
    EXPECT_TRUE(Shown(rt().FindElement("ContinueButton"))) << "the library is not back in view";
  }
}

// The keyboard reaches every button: the daily reward is taken by Tab and Return, Tab then walks
// every button of the library in view with a ring around the focused one, and Return presses it.
TEST_F(LibraryTest, TabAndReturnReachEveryButtonWithAVisibleFocus) {
  StartApp();
  ASSERT_TRUE(automation->RunLine("wait-shown GetRewardButton 30", 0)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return rt().FindElement("GetRewardButton")->button->interactable; }, 15));
  ASSERT_TRUE(automation->RunLine("seconds 1", 0));  // the popup's appearing
  InputRouter& keys = app->window().input();
  ASSERT_TRUE(automation->RunLine("key Tab", 0));
  ASSERT_EQ(keys.FocusedButton(), rt().FindElement("GetRewardButton")) << "the popup's button first, nothing under it";
  ASSERT_TRUE(automation->RunLine("key Tab", 0));
  EXPECT_EQ(keys.FocusedButton(), rt().FindElement("GetRewardButton")) << "Tab left the popup";
  ASSERT_TRUE(automation->RunLine("key Return", 0));
  ASSERT_TRUE(RunUntil([&] { return !Shown(rt().FindElement("DailyRewardPopUp")); }, 15)) << "the reward not taken";

  std::set<std::string> reached;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(automation->RunLine("key Tab", 0));
    Element* focused = keys.FocusedButton();
    ASSERT_TRUE(focused);
    reached.insert(focused->name());
    // The ring stands around the button.
    Element* ring = rt().PersistentRoot().Find("FocusRing");
    ASSERT_TRUE(Shown(ring));
    Rect button = focused->WorldRect(), outer = ring->Child(0)->WorldRect();
    EXPECT_LT(outer.x, button.x);
    EXPECT_LT(outer.y, button.y);
    EXPECT_GT(outer.x + outer.w, button.x + button.w);
  }
  for (const char* name :
       {"ContinueButton", "ResetSeriaButton", "ResetBookButton", "DropdownSeria", "DropdownSeason", "HotSale1Button",
        "HotSale2Button", "ViewToggleButton", "MainButton", "ShopButton", "SettingsButton"})
    EXPECT_TRUE(reached.count(name)) << name << " never took the focus";

  // Return presses the focused button; the arrows walk on; a tap takes the ring away.
  while (keys.FocusedButton() != rt().FindElement("SettingsButton")) ASSERT_TRUE(automation->RunLine("key Right", 0));
  ASSERT_TRUE(automation->RunLine("key Return", 0));
  EXPECT_TRUE(Shown(rt().FindElement("SettingsPanel")));
  ASSERT_TRUE(automation->RunLine("key Escape", 0));
  EXPECT_FALSE(Shown(rt().FindElement("SettingsPanel")));
  ASSERT_TRUE(automation->RunLine("key Tab", 0));
  ASSERT_TRUE(automation->RunLine("click Book0", 0)) << automation->error();
  EXPECT_EQ(keys.FocusedButton(), nullptr);
  EXPECT_FALSE(Shown(rt().PersistentRoot().Find("FocusRing")));
}

bool WhollyOnScreen(const Element* e) {
  if (!e) return false;
  Rect r = e->WorldRect();
  return r.x >= 0 && r.y >= 0 && r.x + r.w <= kReferenceSize.x && r.y + r.h <= kReferenceSize.y;
}

// Every card can be dragged wholly into view, and a tapped card then rests wholly in view with its
// title, whichever end of the row it is at.
TEST_F(LibraryTest, EveryBookCardCanBeScrolledIntoViewAndTheSelectedOneIsInView) {
  TakeTheDailyReward();
  ASSERT_TRUE(RunUntil([&] { return rt().FindElement("Book2") != nullptr; }, 30));
  EXPECT_TRUE(WhollyOnScreen(rt().FindElement("Book0"))) << "the selected first card at the start";
  const struct {
    const char* card;
    const char* title;
  } cards[] = {{"Book2", "Пряничная ярмарка"},
               {"Book1", "Полночная оранжерея"},
               {"Book0", "Маяк Туманной гавани"},
               {"Book2", "Пряничная ярмарка"}};
  for (const auto& c : cards) {
    SCOPED_TRACE(c.card);
    Element* card = rt().FindElement(c.card);
    ASSERT_NE(card, nullptr);
    // Short drags towards the card, as a player nudges the row.
    for (int i = 0; i < 40 && !WhollyOnScreen(card); ++i) {
      const char* drag = card->WorldRect().x < 0 ? "drag BookScroller 40 0" : "drag BookScroller -40 0";
      ASSERT_TRUE(automation->RunLine(drag, 0)) << automation->error();
      ASSERT_TRUE(automation->RunLine("seconds 1", 0));
    }
    ASSERT_TRUE(WhollyOnScreen(card)) << "never wholly in view";
    ASSERT_TRUE(ClickWhenReady(c.card, 15)) << automation->error();
    ASSERT_TRUE(automation->RunLine("seconds 1", 0));
    EXPECT_EQ(TextOf("BookNameText"), c.title);
    EXPECT_TRUE(WhollyOnScreen(card)) << "the selected card";
    EXPECT_TRUE(WhollyOnScreen(card->Find("InfoPanel/BookName"))) << "its title";
  }
}

// The carousel as the player's choice: it shows the books, swipes bring the next to the front
// (and select it in the row, with the preview and the pickers), the choice survives a restart, and
// its continue button opens the book in front.
TEST_F(LibraryTest, TheCarouselIsASecondPresentationThatSwitchesSwipesAndOpensABook) {
  TakeTheDailyReward();
  ASSERT_TRUE(RunUntil([&] { return rt().FindElement("Book2") != nullptr; }, 30));
  ASSERT_TRUE(ClickWhenReady("ViewToggleButton", 15)) << automation->error();
  EXPECT_TRUE(Shown(rt().FindElement("CarouselPanel")));
  EXPECT_FALSE(Shown(rt().FindElement("BookScroller")));
  EXPECT_EQ(TextOf("ViewToggleButton/Label"), "Лента");
  ASSERT_TRUE(automation->RunLine("seconds 2", 0));
  EXPECT_EQ(TextOf("ProgressBook"), "Серия 1 из 3");

  // A drag down on the front card brings the one behind it to the front: the books in turn.
  const struct {
    const char* front;
    int bookId;
    const char* title;
  } turns[] = {{"CarouselCard0", 2, "Полночная оранжерея"}, {"CarouselCard1", 3, "Пряничная ярмарка"}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.front);
    ASSERT_TRUE(automation->RunLine(std::string("drag ") + t.front + " 0 200", 0)) << automation->error();
    ASSERT_TRUE(automation->RunLine("seconds 2", 0));
    EXPECT_EQ(StorageData::Instance()->bookId, t.bookId);
    EXPECT_EQ(TextOf("BookNameText"), t.title) << "the row follows the carousel";
    EXPECT_EQ(TextOf("ProgressBook"), "Серия 1 из 1");
  }
  // The front card rests wholly in view.
  Element* front = rt().FindElement("CarouselCard2");
  ASSERT_NE(front, nullptr);
  EXPECT_TRUE(WhollyOnScreen(front));
  // An upward drag on the last one brings the swiped-away card back.
  ASSERT_TRUE(automation->RunLine("drag CarouselCard2 0 -200", 0)) << automation->error();
  ASSERT_TRUE(automation->RunLine("seconds 2", 0));
  EXPECT_EQ(StorageData::Instance()->bookId, 2);

  // The choice is kept: a restart opens on the carousel.
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("CarouselCard0")); }, 30));
  EXPECT_FALSE(Shown(rt().FindElement("BookScroller")));
  EXPECT_EQ(TextOf("ViewToggleButton/Label"), "Лента");
  ASSERT_TRUE(automation->RunLine("seconds 2", 0));
  // Its continue button opens the book in front.
  ASSERT_TRUE(automation->RunLine("drag CarouselCard0 0 200", 0)) << automation->error();
  ASSERT_TRUE(automation->RunLine("seconds 2", 0));
  ASSERT_EQ(StorageData::Instance()->bookId, 2);
  const std::size_t before = server.log().size();
  ASSERT_TRUE(ClickWhenReady("CarouselContinueButton", 15)) << automation->error();
  ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience)) << State();
  ASSERT_TRUE(RunUntil([&] { return server.log().find("/api/startserie/", before) != std::string::npos; }, 60));
  EXPECT_NE(server.log().find("GET /api/startserie/201", before), std::string::npos) << server.log().substr(before);

  // And back to the row, also kept.
  StartApp();
  ASSERT_TRUE(ClickWhenReady("ViewToggleButton", 30)) << automation->error();
  EXPECT_TRUE(Shown(rt().FindElement("BookScroller")));
  StartApp();
  ASSERT_TRUE(RunUntil([&] { return Shown(rt().FindElement("Book0")); }, 30));
  EXPECT_FALSE(Shown(rt().FindElement("CarouselPanel")));
}

// The account's first book moved on to its series 2 (the server opens it for a star), as a player
// who read series 1 to its end finds it; the app is started again to show it.
class SecondSeriesTest : public LibraryTest {
 protected:
  void MoveBook1ToSeries2() {
    StorageData* storage = StorageData::Instance();
    ASSERT_NE(storage, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !storage->Token().empty(); }, 30));
    Async<HttpResponse> answer =
        rt().services.http->Get(server.base() + "/api/startserie/102?api_token=" + storage->Token());
    ASSERT_TRUE(RunUntil([&] { return answer.Done(); }, 30));
    ASSERT_EQ(answer.Result().status, 200) << answer.Result().Text();
    StartApp();
    ASSERT_TRUE(RunUntil([&] { return TextOf("SeasonText") == "Сезон 1, серия 2 из 3"; }, 30)) << TextOf("SeasonText");
  }
  DropdownList& SeriaList() { return *rt().FindElement("DropdownSeria")->GetComponent<DropdownList>(); }
};

// Each value of the series picker, by tap or by keys, after a fresh start: the label names it and
// the restart asks the server for exactly that series.
TEST_F(SecondSeriesTest, ARestartAfterEachPickerValueAsksForTheLabelledSeries) {
  TakeTheDailyReward();
  const struct {
    const char* how;  // the picker's rows as tapped, or the keys pressed in the open list
    int series;
  } cases[] = {{"click DropdownSeriaOption0", 1},
               {"click DropdownSeriaOption1", 2},
               {"key Up", 1},
               {"key Home", 1},
               {"key End", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    MoveBook1ToSeries2();
    EXPECT_EQ(TextOf("DropdownSeria/Label"), "Серия 2 ▾");
    ASSERT_TRUE(ClickWhenReady("DropdownSeria", 15)) << automation->error();
    ASSERT_TRUE(SeriaList().IsOpen());
    // Each row shows its series: the title, the description and the picture.
    EXPECT_EQ(TextOf("DropdownSeriaOption0/Label"), "Серия 1. Наследство");
    EXPECT_EQ(TextOf("DropdownSeriaOption1/Label"), "Серия 2. Свет в окне");
    EXPECT_EQ(TextOf("DropdownSeriaOption1/Description"), "Следы в фонарном зале, бабушкин дневник и первая буря.");
    ASSERT_TRUE(
        RunUntil([&] { return rt().FindElement("DropdownSeriaOption1/Picture")->picture->image != nullptr; }, 30))
        << "the series picture never arrived";
    ASSERT_TRUE(automation->RunLine(c.how, 0)) << automation->error();
    if (std::string(c.how).rfind("key", 0) == 0) {
      ASSERT_TRUE(automation->RunLine("key Return", 0));
    }
    ASSERT_FALSE(SeriaList().IsOpen());
    const std::string n = std::to_string(c.series);
    EXPECT_EQ(TextOf("ResetSeriaButton/Label"), "Перезапустить серию " + n);
    EXPECT_EQ(TextOf("DropdownSeria/Label"), "Серия " + n + " ▾");

    const std::size_t before = server.log().size();
    ASSERT_TRUE(ClickWhenReady("ResetSeriaButton", 15)) << automation->error();
    ASSERT_TRUE(ClickWhenReady("RestartConfirmOk", 15)) << automation->error();
    ASSERT_TRUE(RunUntil([&] { return server.log().find("/api/resetserie/", before) != std::string::npos; }, 60));
    EXPECT_NE(server.log().find("GET /api/resetserie/1/1/" + n + " 200", before), std::string::npos)
        << server.log().substr(before);
  }
}

// The open list closes on Escape and on a tap beside it, and picks nothing then.
TEST_F(SecondSeriesTest, TheSeriesListClosesOnEscapeAndAnOutsideTapWithoutPicking) {
  TakeTheDailyReward();
  MoveBook1ToSeries2();
  for (const char* close : {"key Escape", "click DropdownSeriaList"}) {
    SCOPED_TRACE(close);
    ASSERT_TRUE(ClickWhenReady("DropdownSeria", 15)) << automation->error();
    ASSERT_TRUE(SeriaList().IsOpen());
    ASSERT_TRUE(automation->RunLine(close, 0)) << automation->error();
    EXPECT_FALSE(SeriaList().IsOpen());
    EXPECT_EQ(TextOf("ResetSeriaButton/Label"), "Перезапустить серию 2");
    EXPECT_EQ(rt().CurrentScreenIndex(), 0);
  }
}

// No text is cut off: on the library (each book, both presentations), the open pickers and both
// shop pages, at the window's 540x960, every text's drawn pixels lie inside its box and on the
// screen. Texts of a scrolled row that peek out of their view are left out; what is in view is
// checked.
TEST_F(SecondSeriesTest, NoTextIsCutOffOnTheLibraryThePickersOrTheShop) {
  TakeTheDailyReward();
  MoveBook1ToSeries2();
  const char* dir = std::getenv("FW_SCREENSHOTS_DIR");  // to look at them
  const struct {
    const char* name;
    std::vector<std::string> steps;
  } screens[] = {
      {"library", {}},
      {"series-picker", {"click DropdownSeria"}},
      {"season-picker", {"key Escape", "click DropdownSeason"}},
      {"library-book3", {"key Escape", "drag BookScroller -900 0", "seconds 2", "click Book2"}},
      {"library-book2", {"drag BookScroller 200 0", "seconds 2", "click Book1"}},
      {"shop-stars", {"click ShopButton"}},
      {"shop-hearts", {"click HeartTab"}},
      {"carousel", {"click MainButton", "click ViewToggleButton"}},
      {"carousel-book2", {"drag CarouselCard0 0 200"}},
  };
  Window& window = app->window();
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    for (const std::string& step : screen.steps) ASSERT_TRUE(automation->RunLine(step, 0)) << automation->error();
    ASSERT_TRUE(automation->RunLine("seconds 2", 0));
    if (dir) {
      ASSERT_TRUE(automation->RunLine(std::string("screenshot ") + dir + "/" + screen.name + ".png", 0));
    }
    ImagePtr shot = window.Capture();
    ASSERT_TRUE(shot);
    const Rect screenRect{0, 0, static_cast<float>(shot->width), static_cast<float>(shot->height)};
    auto inside = [](const Rect& inner, const Rect& outer) {
      constexpr float kSlack = 1;  // rounding to whole pixels
      return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
             inner.x + inner.w <= outer.x + outer.w + kSlack && inner.y + inner.h <= outer.y + outer.h + kSlack;
    };
    int checked = 0;
    for (const Window::DrawnText& t : window.TextsDrawn()) {
      if (t.ink.w <= 0) continue;                       // blanks
      if (t.clip && !inside(t.box, *t.clip)) continue;  // peeking out of a scrolled view
      ++checked;
      EXPECT_TRUE(inside(t.box, screenRect)) << t.path << " \"" << t.text << "\": its box leaves the screen";
      EXPECT_TRUE(inside(t.ink, t.box)) << t.path << " \"" << t.text << "\" is cut off: ink " << t.ink.x << ","
                                        << t.ink.y << " " << t.ink.w << "x" << t.ink.h << " in box " << t.box.x << ","
                                        << t.box.y << " " << t.box.w << "x" << t.box.h;
    }
    EXPECT_GT(checked, 5);
  }
}

}  // namespace
}  // namespace fw::e2e
