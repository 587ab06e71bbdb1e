/*
 * Plays a dressing step from opening the room to the story going on. The fixture writes two
 * heroes, three outfit layers and one step with offers, then has the figures built from them, and
 * Dressing opens the room on those offers. The up and back buttons move through the offers of the
 * current tab, and ContinueButton either takes the selection, closing the room after a delay, or
 * refuses it and opens the shop. What was chosen is then checked on the figure, in the storage, in
 * the session variables and in the outbox.
 */
#include "platform/log.h"
#include "reader_fixture.h"
#include "stage/hero_prefab.h"
#include "stage/outfit_prefab.h"

namespace fw {
namespace {

// The set is fixed to the heroine's; a test for another character overwrites it.
Variable OutfitVariable(int id, const std::string& layer, std::vector<std::string> options) {
  Variable v;
  v.Id = id;
  v.Set = "OutfitGG";
  v.Name = layer;
  for (auto& o : options) v.Images.push_back({o, "https://127.0.0.1/" + o + ".png", "Вариант " + o});
  return v;
}

struct DressingRoom : ReaderFixture {
  void SetUp() override {
    ReaderFixture::SetUp();
    auto& doc = parseJson->seriaData;
    doc.Heroes = {{1, 1, "Алиса", "GG", "", ""}, {2, 0, "Макс", "Max", "", ""}};
    doc.Variables = {OutfitVariable(7, "dress", {"dress1", "dress2", "dress3"}),
                     OutfitVariable(8, "hair", {"hair1", "hair2"}), OutfitVariable(9, "face", {"face1"})};
    Step dressing = MakeStep(100, kStepDressing, "", {101}, 0, "1");
    // An offer is the variable's Id, the shown name, the option's value and the price. The face
    // layer gets no offer, so its list must stay empty.
    dressing.Outfits = {{7, "Платье", 1, 0}, {7, "Вечернее", 2, 10}, {8, "Коса", 2, 0}};
    doc.Steps = {dressing, MakeStep(101, 0, "После примерки", {102}), MakeStep(102, kStepEnd, "Конец", {102})};
    // Each layer starts at option 1. The only hair offer is option 2, so a change of hair can be
    // told from the start.
    vm->LoadLocalVariable(std::vector<SessionVariables>{
        {7, "OutfitGG", "dress", 0, "1"}, {8, "OutfitGG", "hair", 0, "1"}, {9, "OutfitGG", "face", 0, "1"}});
    // Reads the heroes and variables, so it comes after they are written.
    CreateSeriesFigures(*narrative, doc);
    rt.RunFrame();
    story->step = &doc.Steps[0];
    story->blockNumber = 1;  // the advance has moved the cursor on
  }
  HeroPrefab* gg() { return narrative->GGprefab; }
  // Opens the room directly rather than by advancing the story, which is why SetUp places the step
  // and the cursor by hand.
  void Open() { narrative->Dressing(parseJson->seriaData.Steps[0].Outfits, "GG"); }
  // Gives "-" for a layer with nothing on, so that the values can be compared without a check for
  // empty.
  std::string Worn(const std::vector<OutfitPrefab*>& worn) { return worn.empty() ? "-" : worn[0]->Value; }
};

TEST_F(DressingRoom, OpensWithTheOffersOfEachLayerAndTheDressTabSelected) {
  ASSERT_NE(gg(), nullptr);
  Open();
  EXPECT_TRUE(narrative->dressingRoom->activeSelf());
  EXPECT_FALSE(narrative->playStoryButton->activeSelf());
  EXPECT_FALSE(narrative->dressingBttn->button->interactable);
  ASSERT_EQ(narrative->dress_roomList.size(), 2u);
  ASSERT_EQ(narrative->hair_roomList.size(), 1u);
  EXPECT_TRUE(narrative->face_roomList.empty());
  EXPECT_EQ(narrative->OutfitTarget, "dress");
  EXPECT_EQ(TextOf(narrative->itemNameText), "Платье");
  EXPECT_EQ(TextOf(narrative->OutfitCostText), "0");
  EXPECT_EQ(TextOf(narrative->dressCount->Child(0)), "2");
  // "Платье" and "Коса" cost 0 and count; "Вечернее" at 10 does not.
  EXPECT_EQ(narrative->dressRoomOutfit.size(), 2u);  // the free offers
  EXPECT_TRUE(say->scoreUI->activeSelf());

  narrative->DressingUpButton();
  EXPECT_EQ(TextOf(narrative->itemNameText), "Вечернее");
  EXPECT_EQ(narrative->currentCostOutfit, 10);
  narrative->DressingUpButton();  // past the last: the first
  EXPECT_EQ(narrative->dressNum, 0);
  narrative->DressingBackButton();  // before the first: the last
  EXPECT_EQ(narrative->dressNum, 1);
}

// One row of the table below. dressSteps is the number of presses on the up button: 0 stays on the
// free dress, 1 reaches the one that costs 10.
struct Confirm {
  const char* name;
  int coins;
  bool coinsFree;
  int dressSteps;
  bool thenHairTab;
  bool accepted;
  int coinsAfter;
  int outfitReports;
  const char* wornDress;  // nullptr: as worn before the room opened
};

struct DressingConfirm : DressingRoom, ::testing::WithParamInterface<Confirm> {};

TEST_P(DressingConfirm, ChargesPaysOrRefuses) {
  const Confirm& c = GetParam();
  LogCapture log;
  vm->coins = c.coins;
  vm->coinsFree = c.coinsFree;
  // Taken before the room opens, since opening and previewing can change the figure.
  const std::string wornBefore = Worn(gg()->dress_dressed);
  Open();
  for (int i = 0; i < c.dressSteps; ++i) narrative->DressingUpButton();
  if (c.coinsFree) {
    EXPECT_EQ(TextOf(narrative->OutfitCostText), "0");
  }
  // Previewing a paid option the player cannot afford leaves the figure as it was.
  if (c.dressSteps > 0 && c.coins < 10 && !c.coinsFree) {
    EXPECT_EQ(Worn(gg()->dress_dressed), wornBefore);
  }
  if (c.thenHairTab) narrative->HairTarget();
  narrative->ContinueButton();
  narrative->ContinueButton();  // a second tap while closing changes nothing
  if (!c.accepted) {
    EXPECT_TRUE(log.Contains("no money"));
    EXPECT_TRUE(say->shopPanel->activeSelf());
    // Longer than the 3.2 seconds in which an accepted room closes, so a room still open here is
    // not merely slow to close.
    rt.RunSeconds(4);
    EXPECT_TRUE(narrative->dressingRoom->activeSelf());
    EXPECT_EQ(vm->coins, c.coinsAfter);
    EXPECT_EQ(Worn(gg()->dress_dressed), c.wornDress ? c.wornDress : wornBefore);
    return;
  }
  rt.RunSeconds(3.2);
  EXPECT_FALSE(narrative->dressingRoom->activeSelf());
  EXPECT_TRUE(narrative->playStoryButton->activeSelf());
  // With 10 coins and a price of 10 this is 0; the second tap must not charge again.
  EXPECT_EQ(vm->coins, c.coinsAfter);
  EXPECT_EQ(Worn(gg()->dress_dressed), c.wornDress);
  // No case picks a hair offer, so option 2 shows that confirming also puts on the layers the
  // player left alone.
  EXPECT_EQ(Worn(gg()->hair_dressed), "2");
  // The conversion needs a real string, so each accepted row must name its dress; nullptr is for
  // refused rows only.
  EXPECT_EQ(storage->dressNum, std::stoi(c.wornDress));
  EXPECT_EQ(storage->hairNum, 2);
  // The dress is the first variable loaded in SetUp, hence index 0.
  EXPECT_EQ(vm->LocalVariable[0]->Value, c.wornDress);
  auto pays = Reports(OutboxEntry::kOutfit);
  // Only a dress paid for with coins is reported; the free dress and the one taken with free
  // hearts leave no record.
  ASSERT_EQ(static_cast<int>(pays.size()), c.outfitReports);
  if (!pays.empty()) {
    auto record = FromJsonText<PayOutfit>(pays[0].data);
    EXPECT_EQ(record.Step, 100);
    EXPECT_EQ(record.cost, 10);
    EXPECT_EQ(record.VarId, 7);
    EXPECT_EQ(record.Value, 2);
  }
  // The free offers are now owned, and the story went on with the next step.
  EXPECT_GE(vm->SessionOutfits.size(), 2u);
  EXPECT_EQ(say->TextAuthor(), "После примерки");
}

// The price is 10, so 10 coins and 9 lie on either side of the limit. The row names become part of
// the test names and must be unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cases, DressingConfirm,
                         ::testing::Values(Confirm{"FreeDress", 0, false, 0, false, true, 0, 0, "1"},
                                           Confirm{"PaidDressEnough", 10, false, 1, false, true, 0, 1, "2"},
                                           Confirm{"PaidDressOneShort", 9, false, 1, false, false, 9, 0, nullptr},
                                           Confirm{"PaidDressHeartsFree", 0, true, 1, false, true, 0, 0, "2"},
                                           // A paid dress left shown behind another tab still has to be paid for.
                                           Confirm{"PaidDressBehindHairTab", 0, false, 1, true, false, 0, 0, nullptr}),
                         [](const ::testing::TestParamInfo<Confirm>& info) { return std::string(info.param.name); });

TEST_F(DressingRoom, AnotherCharactersRoomRecordsNoOwnedOffersAndPreselectsNoDress) {
  // Gives Max a dress layer of his own; the figures from SetUp were built without it.
  parseJson->seriaData.Variables.push_back([] {
    Variable v = OutfitVariable(11, "dress", {"dress1", "dress2"});
    v.Set = "OutfitMax";
    return v;
  }());
  // SetUp has already built the figures once, so both lists are emptied before the second build.
  narrative->heroObject.clear();
  narrative->AllOutfit.clear();
  CreateSeriesFigures(*narrative, parseJson->seriaData);
  // All three offers are free, so price cannot be the reason why none is recorded as owned.
  narrative->Dressing({{11, "Куртка", 1, 0}, {11, "Пальто", 2, 0}, {8, "Коса", 1, 0}}, "Max");
  EXPECT_TRUE(narrative->dressRoomOutfit.empty());
  EXPECT_EQ(narrative->dress_roomList.size(), 2u);
  EXPECT_EQ(narrative->OutfitTarget, "hair");  // not the dress tab, which only the heroine gets first
}

}  // namespace
}  // namespace fw
