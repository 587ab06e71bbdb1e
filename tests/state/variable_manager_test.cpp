/*
 * Checks how session variables, purchases and coin counters change, and how that reaches the
 * dressing button and the two currency labels. Most tests share a fixture that builds the stage
 * layer, the manager and the labels under one screen root; they load records, call the manager,
 * then read its lists or the elements' state. Entries in the change list point to the records in
 * the local list, so later edits show through both. Polled and animated results need frames run
 * between the call and the check. The last test builds its own runtime with two screens to follow
 * one storage object through screen changes.
 */
#include "state/variable_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "stage/narrative.h"
#include "stage/stage_layout.h"
#include "state/player_data_helper.h"
#include "state/state_layout.h"
#include "state/storage_data.h"

namespace fw {
namespace {

SessionVariables Var(int id, std::string set, std::string name, std::string value) {
  return {id, std::move(set), std::move(name), 0, std::move(value)};
}

struct Store : ::testing::Test {
  Runtime rt;
  VariableManager* vm = nullptr;
  PlayerDataHelper* labels = nullptr;
  Narrative* narrative = nullptr;

  void SetUp() override {
    narrative = &BuildStageLayer(rt.ScreenRoot());
    vm = &CreateVariableManager(rt.ScreenRoot());
    labels = &BuildCurrencyLabels(rt.ScreenRoot());
    rt.RunFrame();
  }
  std::string Label(Element* e) { return e->text->text; }
  bool DressingButton() { return narrative->dressingBttn->button->interactable; }
};

// The given name must contain the record's name, not the reverse: "screen" matches a record named
// "scr", while "choice1" does not match "choice12". Relationship records are passed over even when
// the names are equal, so the first row changes index 1.
TEST_F(Store, AssignsTheFirstRecordWhoseNameTheGivenNameContains) {
  struct Case {
    std::vector<SessionVariables> session;
    std::string name;
    // Matters for the OutfitGG rows: both records are named "dress", and id 8 picks the second
    // while id 9 picks none. The Progress rows pass 0 and still match a record with id 1.
    int varId;
    int changedIndex;  // -1: nothing changes
  };
  const Case cases[] = {
      {{Var(1, "Relationship", "screen", "0"), Var(2, "Progress", "scr", "1")}, "screen", 0, 1},
      {{Var(1, "Progress", "een", "1")}, "screen", 0, 0},
      {{Var(1, "Progress", "", "1")}, "screen", 0, 0},  // an empty name is contained in any name
      {{Var(1, "Relationship", "screen", "1")}, "screen", 0, -1},
      {{Var(7, "OutfitGG", "dress", "1"), Var(8, "OutfitGG", "dress", "1")}, "dress", 8, 1},
      {{Var(7, "OutfitGG", "dress", "1")}, "dress", 9, -1},
      {{Var(1, "Choices", "choice12", "0")}, "choice1", 0, -1},  // containment, not equality
  };
  for (const auto& c : cases) {
    // One manager serves all rows, so values and change list are reset before each.
    vm->LoadLocalVariable(c.session);
    vm->ClearChangeVariable();
    vm->AddChangeVariable(c.name, "42", c.varId);
    for (std::size_t i = 0; i < c.session.size(); ++i) {
      bool changed = static_cast<int>(i) == c.changedIndex;
      EXPECT_EQ(vm->LocalVariable[i]->Value, changed ? "42" : c.session[i].Value) << c.name << " #" << i;
    }
    ASSERT_EQ(vm->ChangeVariable.size(), c.changedIndex < 0 ? 0u : 1u) << c.name;
    if (c.changedIndex >= 0) {
      // Compares the entries, not their text: the change list must refer to the very record held
      // in LocalVariable.
      EXPECT_EQ(vm->ChangeVariable[0], vm->LocalVariable[c.changedIndex]);
    }
  }
}

TEST_F(Store, AVariableChangedTwiceIsListedTwiceWithTheLatestValue) {
  vm->LoadLocalVariable({Var(3, "Progress", "chapter", "1")});
  vm->AddChangeVariable("chapter", "2", 0);
  vm->AddChangeVariable("chapter", "3", 0);
  ASSERT_EQ(vm->GetChangeVariable().size(), 2u);
  // The first entry was listed when the value was "2", but both entries refer to one record and so
  // read "3".
  EXPECT_EQ(vm->ChangeVariable[0]->Value, "3");
  EXPECT_EQ(vm->ChangeVariable[1]->Value, "3");
  vm->ClearChangeVariable();
  EXPECT_TRUE(vm->GetChangeVariable().empty());
  // Clearing the list forgets which records changed; the new value stays.
  EXPECT_EQ(vm->LocalVariable[0]->Value, "3");
}

// The record and the panel entry both start at 3 and are updated by different matches: the record
// by containment, the entry by equal name. "OtherrelMax" therefore takes the record to 4 and
// leaves the entry at 3. There is no floor at zero, as 3 minus 5 gives -2.
TEST_F(Store, ChangesRelationships) {
  struct Case {
    std::string name, action, value, start;
    std::string expectValue;
    int expectRelationship;
  };
  const Case cases[] = {
      {"relMax", "plus", "2", "3", "5", 5},
      {"relMax", "minus", "5", "3", "-2", -2},
      {"relMax", "plus", "x", "3", "3", 3},  // a value that is no integer counts as 0
      // as does one the game server would not read as this number either
      {"relMax", "plus", "+2", "3", "3", 3},
      {"relMax", "plus", " 2", "3", "3", 3},
      {"relMax", "plus", "0000000000000002", "3", "3", 3},
      {"relMax", "minus", "-0", "3", "3", 3},
      {"relMax", "equal", "4", "3", "0", 3},      // unknown action: record 0, panel entry unchanged
      {"OtherrelMax", "plus", "1", "3", "4", 3},  // no exact Relationship: only the record changes
  };
  for (const auto& c : cases) {
    // The Stats record has the same name and stands first, so it would be hit if the set were
    // ignored.
    vm->LoadLocalVariable({Var(1, "Stats", "relMax", "9"), Var(2, "Relationship", "relMax", c.start)});
    vm->relationships = {{"relMax", "Отношения с Максом", 3}};
    vm->ClearChangeVariable();
    vm->AddRelationshipVariable(c.name, "Relationship", c.action, c.value);
    EXPECT_EQ(vm->LocalVariable[1]->Value, c.expectValue) << c.name << " " << c.action;
    EXPECT_EQ(vm->LocalVariable[0]->Value, "9");
    EXPECT_EQ(vm->relationships[0].value, c.expectRelationship) << c.name << " " << c.action;
    // A change is listed even when the amount counts as 0 and the value stays "3".
    ASSERT_EQ(vm->ChangeVariable.size(), 1u);
    EXPECT_EQ(vm->ChangeVariable[0], vm->LocalVariable[1]);
  }
}

// An entry needs a document variable and a session record: the document gives the localized name,
// the session the value. "absent" has no record and is left out, and "max", from
// StatsRelationship, lands in both lists with its "x" read as 0.
TEST_F(Store, BuildsStatsAndRelationshipsFromTheDocumentAndTheSession) {
  ListStory doc;
  doc.Variables = {{1, 0, "Stats", "charm", "Обаяние", 0, "0", "", {}},
                   {2, 0, "StatsRelationship", "max", "Отношения с Максом", 0, "0", "", {}},
                   {3, 0, "Stats", "absent", "Нет в сессии", 0, "0", "", {}},
                   {4, 0, "Progress", "chapter", "", 0, "1", "", {}}};
  vm->LoadLocalVariable({Var(1, "Stats", "charm", "4"), Var(2, "StatsRelationship", "max", "x")});
  vm->CreateDefaultVariable(doc);
  vm->GetStatsAndRelationship(doc);
  ASSERT_EQ(vm->stats.size(), 2u);
  EXPECT_EQ(vm->stats[0].findName, "charm");
  EXPECT_EQ(vm->stats[0].localizedName, "Обаяние");
  EXPECT_EQ(vm->stats[0].value, 4);
  EXPECT_EQ(vm->stats[1].findName, "max");
  EXPECT_EQ(vm->stats[1].value, 0);
  ASSERT_EQ(vm->relationships.size(), 1u);
  EXPECT_EQ(vm->relationships[0].localizedName, "Отношения с Максом");
  // The defaults take all four document variables, including the one the session lacks.
  ASSERT_EQ(vm->GetDefaultVariable().size(), 4u);
  EXPECT_EQ(vm->DefaultVariable[3].VarId, 4);
  EXPECT_EQ(vm->DefaultVariable[3].Value, "1");
}

TEST_F(Store, LoadsOutfitsOfTheHeroineAndSortsPurchases) {
  // An outfit of another set is dropped, so the list stays empty and the button off.
  vm->LoadSessionOutfits({{5, "OutfitMax", "dress", "", "1"}});
  EXPECT_TRUE(vm->GetSessionOutfits().empty());
  EXPECT_FALSE(DressingButton());
  vm->LoadSessionOutfits({{5, "OutfitGG", "dress", "", "2"}, {6, "OutfitMax", "dress", "", "1"}});
  ASSERT_EQ(vm->GetSessionOutfits().size(), 1u);
  EXPECT_EQ(vm->SessionOutfits[0].Value, "2");
  EXPECT_TRUE(DressingButton());

  // An outfit purchase needs both a variable id and a non-zero last number: {10, 5, 2} and {0, 7,
  // 3} qualify, {12, 5, 0} does not. {11, 0, 0} has just a step and goes to the step list; {0, 0,
  // 0} stays in Pays alone.
  vm->LoadPays({{10, 5, 2}, {11, 0, 0}, {0, 0, 0}, {12, 5, 0}, {0, 7, 3}});
  EXPECT_EQ(vm->Pays.size(), 5u);
  ASSERT_EQ(vm->GetPaysOutfits().size(), 2u);
  EXPECT_EQ(vm->PaysOutfit[0].Step, 10);
  EXPECT_EQ(vm->PaysOutfit[1].VarId, 7);
  ASSERT_EQ(vm->GetPaysStep().size(), 1u);
  EXPECT_EQ(vm->PaysStep[0].Step, 11);
  EXPECT_TRUE(DressingButton());
  // The purchases decide last: none bought disables the button again.
  vm->LoadPays({{11, 0, 0}});
  EXPECT_FALSE(DressingButton());
  // Still one, not two: loading replaces the earlier step list instead of adding to it.
  EXPECT_EQ(vm->GetPaysStep().size(), 1u);
  vm->AddPaysOutfit({3, 5, 1});
  EXPECT_TRUE(DressingButton());
}

TEST_F(Store, TheDressingButtonStaysOffInTheTwoExcludedSeries) {
  auto& storage = CreateStorageData(rt.PersistentRoot());
  for (const char* serie : {"1896", "1897"}) {
    storage.startSerie.Session.SerieId = serie;
    // Starts from a known off state, so a button found on afterwards must come from AddPaysOutfit.
    narrative->DressingBttnInteractble(false);
    vm->AddPaysOutfit({3, 5, 1});
    EXPECT_FALSE(DressingButton()) << serie;
  }
  // The same purchase in another series turns the button on, which shows that the series id made
  // the difference.
  storage.startSerie.Session.SerieId = "1898";
  vm->AddPaysOutfit({3, 5, 1});
  EXPECT_TRUE(DressingButton());
}

TEST_F(Store, ReadsThePlayerNameOnceTheSessionArrivesAndStoresANewOne) {
  // With no session loaded the name stays empty however many frames pass.
  rt.RunSeconds(1);
  EXPECT_EQ(vm->playerName, "");
  vm->LoadLocalVariable({Var(1, "Progress", "x", "1"), Var(2, "Names", "name", "Алиса")});
  // No call asks for the name: the manager picks it up from the Names record while frames run.
  rt.RunFrames(2);
  EXPECT_EQ(vm->playerName, "Алиса");
  vm->playerName = "Вера";
  vm->SetName();
  EXPECT_EQ(vm->LocalVariable[1]->Value, "Вера");
  ASSERT_EQ(vm->ChangeVariable.size(), 1u);
  EXPECT_EQ(vm->ChangeVariable[0], vm->LocalVariable[1]);
}

TEST_F(Store, CountersMoveTowardTheCurrentValuesWithoutPassingThem) {
  vm->coins = 100;
  vm->points = 3;
  vm->CoinsUpdateUI();
  rt.RunSeconds(1.5);
  ASSERT_EQ(Label(labels->coinsText), "100");
  ASSERT_EQ(Label(labels->pointsText), "3");

  vm->CoinsMinus(30);
  rt.RunFrames(5);
  vm->CoinsMinus(40);  // two animations side by side, both heading for 30
  // Upper bound for the next frame. The first animation was started for 70, so a label pulled back
  // up toward it would break the falling order; one that subtracted too much would drop below 30.
  int last = 100;
  for (int frame = 0; frame < 120; ++frame) {
    rt.RunFrame();
    int shown = std::stoi(Label(labels->coinsText));
    EXPECT_GE(shown, 30) << "frame " << frame;
    EXPECT_LE(shown, last) << "frame " << frame;
    last = shown;
  }
  EXPECT_EQ(Label(labels->coinsText), "30");

  vm->CoinsPlus(5);
  rt.RunSeconds(1.5);
  EXPECT_EQ(Label(labels->coinsText), "35");
  EXPECT_EQ(vm->Coins(), 35);
}

TEST_F(Store, ALabelThatIsNoNumberCountsFromZero) {
  labels->coinsText->text->text = "сердца";
  vm->coins = 10;
  vm->CoinsUpdateUI();
  rt.RunFrames(30);
  // std::stoi throws on a text without leading digits, so this also requires the word to have been
  // replaced by a number by now.
  int shown = std::stoi(Label(labels->coinsText));
  EXPECT_GE(shown, 0);
  EXPECT_LE(shown, 10);
  rt.RunSeconds(1.5);
  EXPECT_EQ(Label(labels->coinsText), "10");
}

TEST(StorageDataLife, ASecondCopyRemovesItselfAndTheFirstSurvivesScreenChanges) {
  Runtime rt;
  // The builder runs on each load of this screen, so the second visit creates a second
  // StorageData.
  rt.RegisterScreen(0, "library", [](Element& root) { CreateStorageData(root); });
  rt.RegisterScreen(1, "reader", [](Element&) {});
  rt.LoadScreen(0);
  rt.RunFrame();
  StorageData* first = StorageData::Instance();
  ASSERT_NE(first, nullptr);
  // Marks the first object, so the checks at the end can tell its data from a fresh copy's.
  first->bookName = "Книга";
  first->SetToken("t-1");
  rt.LoadScreen(1);
  rt.RunFrame();
  rt.LoadScreen(0);
  // Gives the second copy frames in which to remove itself before the objects are counted.
  rt.RunFrames(2);
  EXPECT_EQ(StorageData::Instance(), first);
  EXPECT_EQ(rt.FindObjectsOfType<StorageData>().size(), 1u);
  EXPECT_EQ(first->bookName, "Книга");
  EXPECT_EQ(first->Token(), "t-1");
  // These fields were not set here, so they show the values a new object starts with.
  EXPECT_EQ(first->BackgroundPath, "Background");
  EXPECT_EQ(first->currentBookId, 1);
  EXPECT_FALSE(first->LocalStoragePath.empty());
}

}  // namespace
}  // namespace fw
