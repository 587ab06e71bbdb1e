// The first series' dressing room (25 hearts; dress 3 costs 20, hair 3 costs 10) read through the
// real reader screen against a real game server, with the taps of a quick player: under the fade
// after "Готово", "Образ" just before the dressing step, a tap while the room closes. What the
// server keeps (hearts, saved step, worn and owned options) must agree with what the screen shows.
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reader_session.h"
#include "server/outbox.h"
#include "server/parse_json.h"
#include "stage/hero_prefab.h"
#include "stage/outfit_prefab.h"
#include "state/player_data_helper.h"
#include "state/variable_manager.h"

namespace fw::e2e {
namespace {

constexpr int32_t kSeries = 101;
constexpr int32_t kDressingStep = 61;
constexpr int32_t kDressVariable = 52;
constexpr int32_t kHairVariable = 53;
constexpr int kHearts = 25;
// The steps after the room, by the dress she left in (Agatha's dress, the sweater, any other).
constexpr int32_t kAfterAgathasDress = 63;
constexpr int32_t kAfterSweater = 64;
constexpr int32_t kAfterOtherDress = 65;

// What the server keeps of the series, read back the way the reader reads it on its next start.
struct Kept {
  int hearts = -1;
  int32_t savedStep = -1;
  std::string dress, hair;              // the worn options of the session
  std::set<std::pair<int, int>> owned;  // (variable, value) of the options owned
};

class DressingRoomTest : public ReaderSession {
 protected:
  // Plays the brave path of the series up to its dressing room, `tapsShort` taps short of it.
  void PlayToTheRoom(int tapsShort = 0) {
    std::ifstream in(FW_SOURCE_DIR "/content/book1/paths/series1_brave.txt");
    std::vector<std::string> actions;
    for (std::string line; std::getline(in, line) && line != "dress";)
      if (!line.empty() && line[0] != '#') actions.push_back(line);
    ASSERT_GT(actions.size(), static_cast<std::size_t>(tapsShort));
    actions.resize(actions.size() - static_cast<std::size_t>(tapsShort));
    for (const std::string& action : actions) ASSERT_NO_FATAL_FAILURE(Act(action)) << action;
    if (tapsShort == 0) {
      ASSERT_TRUE(Shown(stage()->dressingRoom)) << State();
      ASSERT_EQ(story()->step->Id, kDressingStep);
    }
  }

  void Act(const std::string& action) {
    if (action == "tap") {
      ASSERT_TRUE(ClickWhenReady("PlayStoryButton", 10)) << automation->error();
    } else if (action.rfind("choose ", 0) == 0) {
      ASSERT_TRUE(ClickWhenReady("Choice" + action.substr(7), 10)) << automation->error();
    } else if (action.rfind("name ", 0) == 0) {
      ASSERT_TRUE(automation->RunLine("wait-shown NameInput 10", 0)) << automation->error();
      ASSERT_TRUE(automation->RunLine("type " + action.substr(5), 0)) << automation->error();
      ASSERT_TRUE(ClickWhenReady("NameConfirm", 10)) << automation->error();
    } else {
      FAIL() << "unknown action " << action;
    }
    ASSERT_TRUE(Settle()) << action << ": " << State();
  }

  void Click(const std::string& name) { ASSERT_TRUE(automation->RunLine("click " + name, 0)) << automation->error(); }

  std::string Text(Element* e) { return e && e->text ? e->text->text : std::string("<none>"); }
  std::string PriceBox() { return Text(stage()->OutfitCostText); }
  int HeartsShown() {
    auto* helper = PlayerDataHelper::Instance();
    return helper ? std::stoi(Text(helper->coinsText)) : -1;
  }
  std::string Worn(const char* part) {
    HeroPrefab* gg = stage()->GGprefab;
    auto* worn = gg ? gg->Dressed(part) : nullptr;
    return worn && !worn->empty() ? worn->front()->Value : "-";
  }

  // Waits until every report reached the server, closes the reader, starts it again on the same
  // installation and opens the series: its session answer is what the server keeps.
  Kept WhatTheServerKeeps() {
    Kept kept;
    EXPECT_TRUE(RunUntil([&] { return Outbox(rt().services.files).Empty(); }, kPatience)) << "reports left unsent";
    Json account = server.PlayerRecord(Device());
    EXPECT_TRUE(account.is_object());
    if (!account.is_object()) return kept;
    kept.hearts = account.value("coins", -1);
    for (const Json& session : account["sessions"])
      if (session.value("SerieId", 0) == kSeries) kept.savedStep = session.value("Step", -1);
    StartApp();
    OpenFirstSeries();
    const Session& s = rt().FindObjectOfType<ParseJson>()->startSerie.Session;
    for (const SessionVariables& v : s.SessionVariables) {
      if (v.VarId == kDressVariable) kept.dress = v.Value;
      if (v.VarId == kHairVariable) kept.hair = v.Value;
    }
    for (const SessionOutfits& o : s.SessionOutfits) kept.owned.insert({o.VarId, VariableManager::ToInt(o.Value)});
    // The resumed reader dresses her as the server says.
    EXPECT_EQ(Worn("dress"), kept.dress);
    EXPECT_EQ(HeartsShown(), kept.hearts);
    return kept;
  }

  // After the room: the screen, then the server.
  void ExpectLeftIn(const std::string& dress, const std::string& hair, int hearts, int32_t stepShown) {
    EXPECT_EQ(Worn("dress"), dress);
    EXPECT_EQ(Worn("hair"), hair);
    EXPECT_EQ(HeartsShown(), hearts);
    EXPECT_EQ(story()->step->Id, stepShown);
    const Kept kept = WhatTheServerKeeps();
    EXPECT_EQ(kept.hearts, hearts);
    EXPECT_EQ(kept.savedStep, kDressingStep);
    EXPECT_EQ(kept.dress, dress);
    EXPECT_EQ(kept.hair, hair);
    EXPECT_EQ(kept.owned.count({kDressVariable, 3}), dress == "3" ? 1u : 0u);
    EXPECT_EQ(kept.owned.count({kHairVariable, 3}), hair == "3" ? 1u : 0u);
  }
};

// Taps on the arrows in the 1.5 s between "Готово" and the closing of the room change nothing.
TEST_F(DressingRoomTest, ArrowsTappedUnderTheConfirmFadeChangeNothing) {
  struct Case {
    const char* name;
    int dressSteps;  // before "Готово"
    const char* arrow;
    int taps;  // on the arrow under the fade
    const char* dress;
    int hearts;
    int32_t after;
  };
  for (const Case& c :
       {Case{"sweater, then two taps towards Agatha's dress", 0, "DressBack", 2, "1", kHearts, kAfterSweater},
        Case{"Agatha's dress, then one tap back", 2, "DressBack", 1, "3", kHearts - 20, kAfterAgathasDress}}) {
    SCOPED_TRACE(c.name);
    NewInstallation();
    ASSERT_NO_FATAL_FAILURE(OpenFirstSeriesAsNewPlayer());
    ASSERT_NO_FATAL_FAILURE(PlayToTheRoom());
    ASSERT_EQ(HeartsShown(), kHearts);
    for (int i = 0; i < c.dressSteps; ++i) Click("DressUp");
    EXPECT_EQ(PriceBox(), std::to_string(kHearts - c.hearts));
    Click("DressContinue");
    EXPECT_EQ(HeartsShown() <= kHearts, true);
    for (int i = 0; i < c.taps; ++i) {
      ASSERT_TRUE(automation->RunLine("frames 10", 0));
      Click(c.arrow);  // the room is still on screen
    }
    ASSERT_TRUE(Settle()) << State();
    ExpectLeftIn(c.dress, "1", c.hearts, c.after);
  }
}

// "Образ" just before the dressing step: the story's room opens, priced, and charges.
TEST_F(DressingRoomTest, AnAnytimeRoomAskedForJustBeforeTheDressingStepGivesWay) {
  ASSERT_NO_FATAL_FAILURE(OpenFirstSeriesAsNewPlayer());
  ASSERT_NO_FATAL_FAILURE(PlayToTheRoom(1));
  Click("DressingBttn");
  ASSERT_TRUE(automation->RunLine("frames 5", 0));
  Click("PlayStoryButton");
  ASSERT_TRUE(Settle()) << State();
  ASSERT_TRUE(Shown(stage()->dressingRoom)) << State();
  EXPECT_FALSE(stage()->isDressingAnytime);
  EXPECT_TRUE(Shown(stage()->CostOutfitObject));
  EXPECT_FALSE(Shown(stage()->BackgroundDressingRoom));
  EXPECT_EQ(stage()->dress_roomList.size(), 3u);
  Click("DressUp");
  Click("DressUp");
  EXPECT_EQ(Text(stage()->itemNameText), "Платье Агаты");
  EXPECT_EQ(PriceBox(), "20");
  Click("DressContinue");
  ASSERT_TRUE(Settle()) << State();
  ExpectLeftIn("3", "1", kHearts - 20, kAfterAgathasDress);
}

// A tap on the story while the room closes does nothing: the room's own advance is the only one.
TEST_F(DressingRoomTest, ATapWhileTheRoomClosesDoesNotMoveTheStoryOn) {
  ASSERT_NO_FATAL_FAILURE(OpenFirstSeriesAsNewPlayer());
  ASSERT_NO_FATAL_FAILURE(PlayToTheRoom());
  Click("DressUp");  // the blue dress, free
  Click("DressContinue");
  int accepted = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (!stage()->Closing()) return true;
        if (automation->RunLine("click PlayStoryButton", 0)) ++accepted;
        return false;
      },
      10));
  EXPECT_EQ(accepted, 0);
  ASSERT_TRUE(Settle()) << State();
  ExpectLeftIn("2", "1", kHearts, kAfterOtherDress);
}

// The price box shows what confirming charges, whatever tab is selected; "no money" only above
// her hearts.
TEST_F(DressingRoomTest, ThePriceBoxShowsWhatConfirmingCharges) {
  ASSERT_NO_FATAL_FAILURE(OpenFirstSeriesAsNewPlayer());
  ASSERT_NO_FATAL_FAILURE(PlayToTheRoom());
  // The arrows step the selected tab; each row's clicks follow the row before.
  struct Row {
    std::vector<std::string> clicks;
    const char* box;
  };
  const std::vector<Row> rows = {
      {{}, "0"},                                      // the sweater and loose hair she wears
      {{"HairTab", "DressUp"}, "0"},                  // the tail, free
      {{"DressUp"}, "10"},                            // the festive hair
      {{"DressTab"}, "10"},                           // another tab: the same total
      {{"DressUp", "DressUp"}, "30"},                 // and Agatha's dress
      {{"HairTab", "DressBack", "DressBack"}, "20"},  // the hair back to the first
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    for (const std::string& name : rows[i].clicks) Click(name);
    EXPECT_EQ(PriceBox(), rows[i].box);
  }
  // Back to the festive hair: 30 is above her 25 hearts.
  Click("DressUp");
  Click("DressUp");
  EXPECT_EQ(PriceBox(), "30");
  Click("DressContinue");
  ASSERT_TRUE(Settle()) << State();
  EXPECT_TRUE(Shown(say()->shopPanel));
  EXPECT_TRUE(Shown(stage()->dressingRoom));
  EXPECT_EQ(HeartsShown(), kHearts);
  EXPECT_EQ(server.PlayerRecord(Device()).value("coins", -1), kHearts);
  ASSERT_TRUE(ClickWhenReady("ShopClose", 5)) << automation->error();
  // Agatha's dress given up for the sweater: 10 left to pay, and paid.
  Click("DressTab");
  Click("DressUp");
  EXPECT_EQ(PriceBox(), "10");
  Click("DressContinue");
  ASSERT_TRUE(Settle()) << State();
  ExpectLeftIn("1", "3", kHearts - 10, kAfterSweater);
}

}  // namespace
}  // namespace fw::e2e
