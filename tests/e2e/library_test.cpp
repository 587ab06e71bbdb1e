// The library against a real game server with the sample library: the rewards say what the
// server granted and the replay asks for the series its label names.
#include <gtest/gtest.h>

#include <string>

#include "library/popup_manager.h"
#include "platform/layout.h"
#include "reader_session.h"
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
  EXPECT_EQ(AnsweredRewardText(), "Ваша награда: 3 сердца");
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
  ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience)) << State();
  ASSERT_TRUE(RunUntil([&] { return server.log().find("/api/resetserie/") != std::string::npos; }, 30));
  EXPECT_NE(server.log().find("GET /api/resetserie/1/1/1 200"), std::string::npos) << server.log();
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

}  // namespace
}  // namespace fw::e2e
