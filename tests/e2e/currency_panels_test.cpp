// The panels between the player and her currencies, through the real screens against a real game
// server: not enough hearts for a paid answer (the shop and the video from the panel, what the
// server credits), and the question before a star is spent on opening a series.
#include <fstream>
#include <string>
#include <vector>

#include "assets/loading_helper.h"
#include "library/main_menu.h"
#include "reader_session.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "wire/list_story.h"

namespace fw::e2e {
namespace {

constexpr int kPaidAnswerCost = 15;

class CurrencyPanelsTest : public ReaderSession {
 protected:
  std::string TextOf(Element* e) { return e && e->text ? e->text->text : std::string("<none>"); }
  std::string TextOf(const std::string& name) { return TextOf(rt().FindElement(name)); }
  int ServerCoins() { return server.PlayerRecord(Device()).value("coins", -1); }
  int ServerStars() { return server.PlayerRecord(Device()).value("points", -1); }
  void Click(const std::string& name) { ASSERT_TRUE(ClickWhenReady(name, 15)) << automation->error() << State(); }

  // A server whose new accounts start without hearts: the first day's reward (5) is all she has.
  void StartPoorServer() {
    server.Stop();
    server.PatchSettings({{"startCoins", 0}});
    ASSERT_TRUE(server.Start()) << server.error();
    NewInstallation();
  }

  // The actions of a path of the first series, up to the line `stop` (to its end when none is).
  void PlayPath(const std::string& file, const std::string& stop = "") {
    std::ifstream in(FW_SOURCE_DIR "/content/book1/paths/" + file);
    ASSERT_TRUE(in) << file;
    for (std::string line; std::getline(in, line) && line != stop;) {
      if (line.empty() || line[0] == '#') continue;
      if (line == "tap" && story()->step && story()->step->Type == kStepEnd) {
        // The advance after the end of the series goes back to the library.
        Click("PlayStoryButton");
        ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kLibraryScreenIndex; }, kPatience));
        return;
      }
      if (line == "tap") {
        Click("PlayStoryButton");
      } else if (line == "dress") {
        Click("DressContinue");
      } else if (line.rfind("choose ", 0) == 0) {
        Click("Choice" + line.substr(7));
      } else if (line.rfind("name ", 0) == 0) {
        ASSERT_TRUE(automation->RunLine("wait-shown NameInput 10", 0)) << automation->error();
        ASSERT_TRUE(automation->RunLine("type " + line.substr(5), 0)) << automation->error();
        Click("NameConfirm");
      }
      ASSERT_TRUE(Settle()) << line << ": " << State();
    }
  }

  // A new player who read the first series and is back in the library: its card is on the second
  // series, which takes a star.
  void ReadTheFirstSeries() {
    ASSERT_NO_FATAL_FAILURE(OpenFirstSeriesAsNewPlayer());
    ASSERT_NO_FATAL_FAILURE(PlayPath("series1_friendly.txt"));
    Click("Book0");
    ASSERT_TRUE(RunUntil([&] { return StorageData::Instance()->status == 0; }, 30)) << TextOf("ContinueButton");
  }

  bool ShortfallShown() { return Shown(say()->shopPanel); }
  int Hearts() { return VariableManager::Instance()->coins; }
};

TEST_F(CurrencyPanelsTest, NotEnoughHeartsLeadsToTheVideoAndTheShopAndTheAnswerIsTakenOnceThereAreEnough) {
  ASSERT_NO_FATAL_FAILURE(StartPoorServer());
  ASSERT_NO_FATAL_FAILURE(OpenFirstSeriesAsNewPlayer());
  ASSERT_NO_FATAL_FAILURE(PlayPath("series1_paid.txt", "choose 3"));
  ASSERT_TRUE(MenuShown()) << State();
  const int start = ServerCoins();
  ASSERT_LT(start, kPaidAnswerCost);
  ASSERT_EQ(Hearts(), start);

  // The answer she cannot pay: the panel says how many are missing and offers both ways.
  const int32_t branch = story()->step->Id;
  Click("Choice3");
  ASSERT_TRUE(RunUntil([&] { return ShortfallShown(); }, 5));
  EXPECT_NE(TextOf(say()->shopMessage).find("Не хватает: " + std::to_string(kPaidAnswerCost - start) + " ♥"),
            std::string::npos)
      << TextOf(say()->shopMessage);
  EXPECT_TRUE(Shown(rt().FindElement("ShortfallShopButton")));
  EXPECT_EQ(story()->step->Id, branch) << "nothing changes in the story";

  // The video: the panel closes, the reward popup says what the server granted, and the screen
  // and the server agree on the balance.
  ASSERT_TRUE(RunUntil([&] { return rt().FindElement("AdsButton")->button->interactable; }, 15));
  Click("AdsButton");
  EXPECT_FALSE(ShortfallShown());
  ASSERT_TRUE(RunUntil(
      [&] { return Shown(rt().FindElement("AdsPopUp")) && TextOf("AdsPopUp/Window/Title") != "Начисляем награду…"; },
      30));
  EXPECT_EQ(TextOf("AdsPopUp/Window/Title"), "Твоя награда: 3 сердца");
  Click("GiveHeartButton");
  ASSERT_TRUE(RunUntil([&] { return ServerCoins() == start + 3 && Hearts() == start + 3; }, 30))
      << "server " << ServerCoins() << ", screen " << Hearts();
  // One video per cooldown: the button waits now.
  ASSERT_TRUE(RunUntil([&] { return !rt().FindElement("AdsButton")->button->interactable; }, 30));
  EXPECT_TRUE(MenuShown()) << "the answers stay up";

  // Still short: the shop, on its hearts page, and a pack bought there.
  Click("Choice3");
  ASSERT_TRUE(RunUntil([&] { return ShortfallShown(); }, 5));
  Click("ShortfallShopButton");
  MainMenu* menu = MainMenu::Instance();
  ASSERT_TRUE(menu);
  EXPECT_FALSE(ShortfallShown());
  EXPECT_TRUE(Shown(menu->shopPanel));
  Click("HeartTab");
  Click("Buy_heart_20");
  Click("StoreSheetBuy");
  ASSERT_TRUE(RunUntil([&] { return ServerCoins() == start + 23 && Hearts() == start + 23; }, 60))
      << "server " << ServerCoins() << ", screen " << Hearts();
  Click("ShopBack");
  EXPECT_FALSE(Shown(menu->shopPanel));
  ASSERT_TRUE(MenuShown());

  // Now she can: the answer is taken and charged once.
  Click("Choice3");
  ASSERT_TRUE(Settle()) << State();
  EXPECT_FALSE(ShortfallShown());
  EXPECT_EQ(Hearts(), start + 23 - kPaidAnswerCost);
  EXPECT_NE(story()->step->Id, branch) << "the story moved on";
}

TEST_F(CurrencyPanelsTest, AStarIsSpentOnOpeningASeriesOnlyAfterSheSaysSo) {
  ASSERT_NO_FATAL_FAILURE(ReadTheFirstSeries());
  const int stars = ServerStars();
  ASSERT_GT(stars, 0);
  Element* question = rt().FindElement("StarConfirmPanel");
  ASSERT_TRUE(question);

  // Asked, and let be: nothing is spent and the library stays.
  Click("ContinueButton");
  ASSERT_TRUE(RunUntil([&] { return Shown(question); }, 5));
  EXPECT_EQ(TextOf("StarConfirmPanel/Window/Message"),
            "Серия откроется за 1 ★.\nУ тебя звёзд: " + std::to_string(stars) + ".");
  Click("StarConfirmCancel");
  EXPECT_FALSE(Shown(question));
  ASSERT_TRUE(automation->RunLine("seconds 3", 0)) << automation->error();
  EXPECT_EQ(rt().CurrentScreenIndex(), kLibraryScreenIndex);
  EXPECT_EQ(ServerStars(), stars);

  // Asked, and agreed: the series opens and costs one star.
  Click("ContinueButton");
  ASSERT_TRUE(RunUntil([&] { return Shown(question); }, 5));
  Click("StarConfirmOpen");
  ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience)) << State();
  ASSERT_TRUE(Settle()) << State();
  EXPECT_EQ(ServerStars(), stars - 1);
}

TEST_F(CurrencyPanelsTest, WithTheQuestionTurnedOffASeriesOpensAtOnce) {
  ASSERT_NO_FATAL_FAILURE(ReadTheFirstSeries());
  // "Спрашивать перед тратой звезды": "Нет", on the settings page.
  Click("SettingsButton");
  Click("StarConfirm1");
  EXPECT_EQ(rt().services.prefs->GetString(LoadingHelper::kStarConfirmKey), "1");
  Click("MainButton");
  const int stars = ServerStars();
  Click("ContinueButton");
  EXPECT_FALSE(Shown(rt().FindElement("StarConfirmPanel")));
  ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience)) << State();
  ASSERT_TRUE(Settle()) << State();
  EXPECT_EQ(ServerStars(), stars - 1);
}

// Without a star the series does not open; on the library the panel's ways are the shop and
// closing it (a way back to the library would only close it too).
TEST_F(CurrencyPanelsTest, WithoutAStarTheLowStarPanelOffersTheShopOrStaying) {
  ASSERT_NO_FATAL_FAILURE(ReadTheFirstSeries());
  const int stars = ServerStars();
  ASSERT_EQ(test::RunServerCommand({"player", server.dir(), "grant", Device(), "--points", std::to_string(-stars)}), 0);
  ASSERT_NO_FATAL_FAILURE(StartApp());
  Click("Book0");
  ASSERT_TRUE(
      RunUntil([&] { return StorageData::Instance()->status == 0 && VariableManager::Instance()->points == 0; }, 30));
  Element* panel = rt().FindElement("LowStarPanel");
  ASSERT_TRUE(panel);
  Click("ContinueButton");
  ASSERT_TRUE(RunUntil([&] { return Shown(panel); }, 5));
  EXPECT_FALSE(Shown(rt().FindElement("StarConfirmPanel"))) << "no star to ask about";
  EXPECT_FALSE(Shown(rt().FindElement("LowStarBackButton")));
  Click("LowStarPanel/Window/CloseButton");
  EXPECT_FALSE(Shown(panel));
  ASSERT_TRUE(automation->RunLine("seconds 3", 0)) << automation->error();
  EXPECT_EQ(rt().CurrentScreenIndex(), kLibraryScreenIndex);

  Click("ContinueButton");
  ASSERT_TRUE(RunUntil([&] { return Shown(panel); }, 5));
  Click("LowStarShopButton");
  EXPECT_FALSE(Shown(panel));
  EXPECT_TRUE(Shown(MainMenu::Instance()->shopPanel));
  EXPECT_EQ(ServerStars(), 0);
}

// A restart is asked first, and goes by the series it restarts: series 1, read, restarts with no
// star even when she has none, while the card's next series would take one; series 2, not open
// yet, takes a star and is asked about as an opening is. Cancelled at either question, nothing is
// restarted and "Продолжить" opens the series as it stands.
TEST_F(CurrencyPanelsTest, ARestartIsAskedFirstAndGoesByTheSeriesItRestarts) {
  ASSERT_NO_FATAL_FAILURE(ReadTheFirstSeries());
  const int stars = ServerStars();
  ASSERT_GT(stars, 0);
  ASSERT_EQ(test::RunServerCommand({"player", server.dir(), "grant", Device(), "--points", std::to_string(-stars)}), 0);
  ASSERT_NO_FATAL_FAILURE(StartApp());
  Click("Book0");
  ASSERT_TRUE(
      RunUntil([&] { return StorageData::Instance()->status == 0 && VariableManager::Instance()->points == 0; }, 30));
  Element* ask = rt().FindElement("RestartConfirmPanel");
  ASSERT_TRUE(ask);
  ASSERT_EQ(TextOf("ResetSeriaButton/Label"), "Перезапустить серию 1");

  // Asked, and let be (by the button, then by Escape): no restart, nothing asked of the server.
  for (const char* no : {"click RestartConfirmCancel", "key Escape"}) {
    SCOPED_TRACE(no);
    const std::size_t before = server.log().size();
    Click("ResetSeriaButton");
    ASSERT_TRUE(Shown(ask));
    EXPECT_EQ(TextOf("RestartConfirmPanel/Window/Message"), "Прогресс серии будет сброшен");
    EXPECT_EQ(TextOf("RestartConfirmPanel/Window/Title"), "Перезапустить серию 1?");
    ASSERT_TRUE(automation->RunLine(no, 0)) << automation->error();
    EXPECT_FALSE(Shown(ask));
    ASSERT_TRUE(automation->RunLine("seconds 3", 0));
    EXPECT_EQ(rt().CurrentScreenIndex(), kLibraryScreenIndex);
    EXPECT_EQ(server.log().find("/api/resetserie/", before), std::string::npos);
  }

  // Agreed: series 1 restarts with no star asked for and none spent.
  Click("ResetSeriaButton");
  Click("RestartConfirmOk");
  EXPECT_FALSE(Shown(rt().FindElement("LowStarPanel"))) << "a star asked for a series read before";
  EXPECT_FALSE(Shown(rt().FindElement("StarConfirmPanel")));
  ASSERT_TRUE(RunUntil([&] { return server.log().find("GET /api/resetserie/1/1/1 200") != std::string::npos; }, 60))
      << server.log();
  ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience)) << State();
  EXPECT_EQ(ServerStars(), 0);
}

// Series 2 after series 1 was read takes a star to restart as to open: the star's question comes
// after the restart's, and turning it down leaves no restart behind for "Продолжить".
TEST_F(CurrencyPanelsTest, ARestartOfASeriesNotOpenYetTakesAStarAfterBothQuestions) {
  ASSERT_NO_FATAL_FAILURE(ReadTheFirstSeries());
  const int stars = ServerStars();
  ASSERT_GT(stars, 0);
  Click("DropdownSeria");
  Click("DropdownSeriaOption1");
  ASSERT_EQ(TextOf("ResetSeriaButton/Label"), "Перезапустить серию 2");
  Element* star = rt().FindElement("StarConfirmPanel");
  Click("ResetSeriaButton");
  Click("RestartConfirmOk");
  ASSERT_TRUE(RunUntil([&] { return Shown(star); }, 5)) << "no star asked for a series not open yet";
  Click("StarConfirmCancel");
  EXPECT_FALSE(StorageData::Instance()->ResetCurrentSeria) << "a turned-down restart left pending";
  ASSERT_TRUE(automation->RunLine("seconds 3", 0));
  EXPECT_EQ(ServerStars(), stars);

  Click("ResetSeriaButton");
  Click("RestartConfirmOk");
  ASSERT_TRUE(RunUntil([&] { return Shown(star); }, 5));
  Click("StarConfirmOpen");
  ASSERT_TRUE(RunUntil([&] { return rt().CurrentScreenIndex() == kReaderScreenIndex; }, kPatience)) << State();
  ASSERT_TRUE(Settle()) << State();
  EXPECT_EQ(ServerStars(), stars - 1);
}

}  // namespace
}  // namespace fw::e2e
