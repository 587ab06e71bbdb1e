// The dressing room in story mode (paid, free, owned, unaffordable) and in anytime mode.
#include <functional>

#include "platform/log.h"
#include "stage_fixture.h"

namespace fw::stage_test {
namespace {

struct DressingRoom : StageWorld {
  HeroPrefab* gg = nullptr;

  void SetUp() override {
    StageWorld::SetUp();
    ListStory doc = SampleSeries();
    // The step after the room changes no outfit; a step the story never reaches names them.
    Step unreached = doc.Steps[1];
    unreached.Id = 103;
    doc.Steps.push_back(unreached);
    doc.Steps[1].Out.clear();
    Load(doc);
    for (OutfitPrefab* r : narrative->AllOutfit) Give(r);
    vm->LoadLocalVariable(std::vector<SessionVariables>{
        {7, "OutfitGG", "dress", 0, "2"}, {8, "OutfitGG", "hair", 0, "1"}, {9, "OutfitGG", "face", 0, "1"}});
    gg = Figure("GG");
    gg->OutfitDressed(Record(gg->face, "91"));
    gg->OutfitDressed(Record(gg->dress, "72"));
    gg->OutfitDressed(Record(gg->hair, "81"));
    story->step = &parseJson->seriaData.Steps[0];
    story->blockNumber = 1;  // the advance has moved the cursor on
  }
  static OutfitPrefab* Record(const std::vector<OutfitPrefab*>& list, const std::string& key) {
    for (auto* r : list)
      if (r->element().name() == key) return r;
    return nullptr;
  }
  std::vector<PayOutfit> Purchases() {
    std::vector<PayOutfit> out;
    for (auto& e : Outbox(rt.services.files).Entries())
      if (e.kind == OutboxEntry::kOutfit) out.push_back(FromJsonText<PayOutfit>(e.data));
    return out;
  }
  // Two dresses (the second paid), two hairs (the first paid).
  void Open() {
    narrative->Dressing({{7, "Платье два", 2, 0}, {7, "Платье три", 3, 10}, {8, "Коса", 2, 5}, {8, "Хвост", 1, 0}},
                        "GG");
  }
};

TEST_F(DressingRoom, OpensWithTheOffersAndTheDressTab) {
  Open();
  EXPECT_TRUE(narrative->dressingRoom->activeSelf());
  EXPECT_TRUE(narrative->CostOutfitObject->activeSelf());
  EXPECT_FALSE(narrative->playStoryButton->activeSelf());
  EXPECT_EQ(Keys(narrative->dress_roomList), (std::vector<std::string>{"72", "73"}));
  EXPECT_EQ(Keys(narrative->hair_roomList), (std::vector<std::string>{"82", "81"}));
  EXPECT_TRUE(narrative->face_roomList.empty());
  EXPECT_EQ(TextOf(narrative->dressCount->Child(0)), "2");
  EXPECT_EQ(TextOf(narrative->faceCount->Child(0)), "0");
  EXPECT_EQ(narrative->OutfitTarget, "dress");
  EXPECT_EQ(TextOf(narrative->itemNameText), "Платье два");
  // The face is previewed as she wears it; the others with their first option that costs nothing
  // (the paid hair first in its list is not shown as if she had taken it).
  EXPECT_EQ(narrative->face_room->picture->image, gg->face_dressed[0]->texture);
  EXPECT_EQ(narrative->hair_room->picture->image, Record(gg->hair, "81")->texture);
  EXPECT_EQ(narrative->hairNum, 1);
  EXPECT_EQ(narrative->dressRoomOutfit.size(), 2u);  // the free offers, owned once she leaves

  narrative->DressingBackButton();  // before the first: the last
  EXPECT_EQ(TextOf(narrative->OutfitCostText), "10");
  EXPECT_EQ(narrative->dress_room->picture->image, Record(gg->dress, "73")->texture);
  narrative->DressingUpButton();  // past the last: the first
  EXPECT_EQ(narrative->dressNum, 0);
  narrative->FaceTarget();  // a layer without options cannot be selected
  EXPECT_EQ(narrative->OutfitTarget, "dress");
}

struct ConfirmCase {
  const char* name;
  int coins;
  bool coinsFree;
  bool ownsPaidDress;
  bool paidDress;  // step the dress tab to the paid dress
  bool paidHair;   // step the hair tab to the paid hair (first in its list, not shown at first)
  int box;         // the price box before confirming
  bool accepted;
  int coinsAfter;
  std::vector<int> reportedCosts;
  const char* wornDress;
  const char* wornHair;
};

struct Confirm : DressingRoom, ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirm, ChargesWhatThePriceBoxShows) {
  const ConfirmCase& c = GetParam();
  LogCapture log;
  vm->coins = c.coins;
  vm->coinsFree = c.coinsFree;
  if (c.ownsPaidDress) vm->PaysOutfit = {{50, 7, 3}};
  Open();
  if (c.paidHair) {
    narrative->HairTarget();
    narrative->DressingUpButton();
  }
  if (c.paidDress) {
    narrative->DressTarget();
    narrative->DressingUpButton();
  }
  // The box shows the total whatever tab is selected.
  EXPECT_EQ(TextOf(narrative->OutfitCostText), std::to_string(c.box));
  narrative->HairTarget();
  EXPECT_EQ(TextOf(narrative->OutfitCostText), std::to_string(c.box));
  EXPECT_EQ(narrative->RoomPrice(), c.box);
  narrative->ContinueButton();
  narrative->ContinueButton();  // a second tap while closing changes nothing
  rt.RunSeconds(3.2);
  EXPECT_EQ(vm->coins, c.coinsAfter);
  std::vector<int> costs;
  int charged = 0;
  for (const PayOutfit& p : Purchases()) {
    costs.push_back(p.cost);
    charged += p.cost;
    EXPECT_EQ(p.Step, 100);
  }
  EXPECT_EQ(costs, c.reportedCosts);
  if (!c.accepted) {
    EXPECT_GT(c.box, c.coins);  // "no money" only when the total is above her hearts
    EXPECT_TRUE(log.Contains("no money"));
    EXPECT_TRUE(say->shopPanel->activeSelf());
    EXPECT_TRUE(narrative->dressingRoom->activeSelf());
    EXPECT_EQ(Worn(gg->dress_dressed), c.wornDress);  // a dress she cannot afford is not even previewed
    return;
  }
  EXPECT_FALSE(log.Contains("no money"));
  EXPECT_EQ(charged, c.coinsFree ? 0 : c.box);
  EXPECT_EQ(c.coins - vm->coins, c.coinsFree ? 0 : c.box);
  EXPECT_FALSE(narrative->dressingRoom->activeSelf());
  EXPECT_TRUE(narrative->playStoryButton->activeSelf());
  EXPECT_EQ(Worn(gg->dress_dressed), c.wornDress);
  EXPECT_EQ(Worn(gg->hair_dressed), c.wornHair);
  // The outfit conditions read every layer she left the room in.
  EXPECT_EQ(storage->dressNum, std::stoi(c.wornDress));
  EXPECT_EQ(storage->hairNum, std::stoi(c.wornHair));
  EXPECT_EQ(vm->LocalVariable[0]->Value, c.wornDress);
  EXPECT_EQ(say->TextAuthor(), "Шаг 101");  // the story went on
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Confirm,
    ::testing::Values(ConfirmCase{"Free", 0, false, false, false, false, 0, true, 0, {}, "2", "1"},
                      ConfirmCase{
                          "PaidHairFirstInItsListIsNotTaken", 5, false, false, false, false, 0, true, 5, {}, "2", "1"},
                      ConfirmCase{"PaidDressAndHair", 20, false, false, true, true, 15, true, 5, {10, 5}, "3", "2"},
                      ConfirmCase{"PaidDressOwned", 0, false, true, true, false, 0, true, 0, {}, "3", "1"},
                      ConfirmCase{"OneShort", 9, false, false, true, false, 10, false, 9, {}, "2", "1"},
                      ConfirmCase{"TotalOneShort", 14, false, false, true, true, 15, false, 14, {}, "3", "2"},
                      ConfirmCase{"ExactlyEnough", 15, false, false, true, true, 15, true, 0, {10, 5}, "3", "2"},
                      ConfirmCase{"HeartsFree", 0, true, false, true, false, 0, true, 0, {}, "3", "2"}),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

TEST_F(DressingRoom, ABoughtOutfitIsNotChargedAgainAndTheAnytimeRoomListsItAtOnce) {
  Progress(100);
  vm->coins = 30;
  Open();
  narrative->DressingUpButton();  // the paid dress
  narrative->ContinueButton();
  EXPECT_EQ(vm->coins, 20);  // charged with the tap, not after the fade
  rt.RunSeconds(3.2);
  Open();
  narrative->DressingUpButton();
  EXPECT_EQ(TextOf(narrative->OutfitCostText), "0");
  narrative->ContinueButton();
  rt.RunSeconds(3.2);
  EXPECT_EQ(vm->coins, 20);
  EXPECT_EQ(Purchases().size(), 1u);
  // Owned is owned in the anytime room too, though the session's outfit list came before the purchase.
  narrative->StartDressingAnytime();
  rt.RunSeconds(1.6);
  EXPECT_EQ(Keys(narrative->dress_roomList), (std::vector<std::string>{"73", "72"}));
}

// Taps under the closing fade: the options charged are the options put on, read at the tap.
TEST_F(DressingRoom, ConfirmingFreezesTheRoom) {
  struct Tap {
    const char* name;
    std::function<void()> tap;
  };
  const std::vector<Tap> taps = {{"up", [this] { narrative->DressingUpButton(); }},
                                 {"back", [this] { narrative->DressingBackButton(); }},
                                 {"hair tab", [this] { narrative->HairTarget(); }},
                                 {"confirm", [this] { narrative->ContinueButton(); }}};
  for (const Tap& t : taps) {
    SCOPED_TRACE(t.name);
    const std::size_t before = Purchases().size();
    vm->coins = 25;
    vm->PaysOutfit.clear();
    gg->OutfitDressed(Record(gg->dress, "72"));
    Open();
    narrative->DressingUpButton();  // the paid dress
    narrative->ContinueButton();
    EXPECT_EQ(vm->coins, 15);
    for (double s = 0; s < 3.2; s += 0.1) {
      t.tap();
      narrative->DressTarget();
      rt.RunSeconds(0.1);
    }
    EXPECT_EQ(vm->coins, 15);
    EXPECT_EQ(Purchases().size(), before + 1);
    EXPECT_EQ(Worn(gg->dress_dressed), "3");
    EXPECT_EQ(storage->dressNum, 3);
    EXPECT_EQ(say->TextAuthor(), "Шаг 101");
    story->step = &parseJson->seriaData.Steps[0];
    story->blockNumber = 1;
  }
}

// The advance control stays hidden under the closing fade and comes back with the room's own advance.
TEST_F(DressingRoom, TheAdvanceComesBackWithTheRoomsOwnAdvance) {
  Open();
  narrative->ContinueButton();
  rt.RunSeconds(1.6);
  EXPECT_FALSE(narrative->dressingRoom->activeSelf());
  EXPECT_FALSE(narrative->playStoryButton->activeSelf());
  EXPECT_TRUE(narrative->Closing());
  rt.RunSeconds(1.3);
  EXPECT_FALSE(narrative->playStoryButton->activeSelf());
  EXPECT_NE(say->TextAuthor(), "Шаг 101");
  rt.RunSeconds(0.3);
  EXPECT_TRUE(narrative->playStoryButton->activeSelf());
  EXPECT_FALSE(narrative->Closing());
  EXPECT_EQ(say->TextAuthor(), "Шаг 101");
}

// The anytime room and a story room never share one room.
TEST_F(DressingRoom, AStoryRoomDropsAnAnytimeRequestAndWaitsForAnOpenAnytimeRoom) {
  Progress(100);
  vm->coins = 0;
  // Asked for, then the story's room opens under the anytime fade: the request is dropped.
  narrative->StartDressingAnytime();
  rt.RunSeconds(0.2);
  Open();
  rt.RunSeconds(2);
  EXPECT_FALSE(narrative->isDressingAnytime);
  EXPECT_TRUE(narrative->CostOutfitObject->activeSelf());
  EXPECT_FALSE(narrative->BackgroundDressingRoom->activeSelf());
  EXPECT_EQ(Keys(narrative->dress_roomList), (std::vector<std::string>{"72", "73"}));
  narrative->DressingUpButton();
  EXPECT_EQ(TextOf(narrative->OutfitCostText), "10");  // still priced
  narrative->DressingBackButton();
  narrative->ContinueButton();
  rt.RunSeconds(3.2);
  EXPECT_EQ(say->TextAuthor(), "Шаг 101");

  // Open, then the story asks for its room: it opens once the anytime room has closed.
  story->step = &parseJson->seriaData.Steps[0];
  story->blockNumber = 1;
  narrative->StartDressingAnytime();
  rt.RunSeconds(1.6);
  ASSERT_TRUE(narrative->isDressingAnytime);
  Open();
  EXPECT_TRUE(narrative->BackgroundDressingRoom->activeSelf());
  EXPECT_FALSE(narrative->CostOutfitObject->activeSelf());
  narrative->ContinueButton();
  rt.RunSeconds(3.2);
  EXPECT_FALSE(narrative->isDressingAnytime);
  EXPECT_TRUE(narrative->dressingRoom->activeSelf());
  EXPECT_TRUE(narrative->CostOutfitObject->activeSelf());
  EXPECT_FALSE(narrative->playStoryButton->activeSelf());
  narrative->DressingUpButton();
  EXPECT_EQ(TextOf(narrative->OutfitCostText), "10");
  narrative->ContinueButton();  // 0 hearts: the paid dress is refused
  EXPECT_TRUE(narrative->dressingRoom->activeSelf());
  EXPECT_TRUE(Purchases().empty());
}

TEST_F(DressingRoom, AnotherCharactersRoomLeavesTheHeroinesNumbers) {
  vm->coins = 10;
  storage->dressNum = 2;
  narrative->Dressing({{12, "Куртка", 1, 0}, {12, "Пальто", 2, 7}}, "Leo");
  EXPECT_TRUE(narrative->dressRoomOutfit.empty());
  EXPECT_EQ(narrative->OutfitTarget, "");  // only the heroine's room opens on the dress tab
  narrative->DressTarget();
  narrative->DressingUpButton();
  narrative->ContinueButton();
  rt.RunSeconds(3.2);
  EXPECT_EQ(vm->coins, 3);
  EXPECT_EQ(Worn(Figure("Leo")->dress_dressed), "2");
  EXPECT_EQ(storage->dressNum, 2);
}

TEST_F(DressingRoom, APreviewWithNothingToShowKeepsItsPicture) {
  HeroPrefab* leo = Figure("Leo");
  ASSERT_TRUE(leo->face_dressed.empty());
  const ImagePtr before = Image::Make(80, 154);
  narrative->face_room->EnsurePicture().image = before;
  narrative->Dressing({{12, "Куртка", 1, 0}}, "Leo");  // no face offers, no face worn
  EXPECT_EQ(narrative->face_room->picture->image, before);
}

TEST_F(DressingRoom, AnytimeRoomOffersWhatSheWearsAndOwnsForNothing) {
  LogCapture log;
  Progress(100);
  vm->coins = 0;
  vm->SessionOutfits = {{7, "", "", "Платье три", "3"}, {8, "", "", "Коса", "2"}};
  Record(gg->dress, "73")->cost = 10;  // left by an earlier story room
  story->step = &parseJson->seriaData.Steps[1];
  story->blockNumber = 2;
  const std::size_t records = narrative->AllOutfit.size();

  narrative->StartDressingAnytime();
  EXPECT_TRUE(narrative->isDressingAnytime);
  EXPECT_FALSE(narrative->dressingRoom->activeSelf());  // built under the fade
  rt.RunSeconds(1.6);
  EXPECT_EQ(narrative->AllOutfit.size(), records);  // the heroine's records are reused
  EXPECT_TRUE(narrative->dressingRoom->activeSelf());
  EXPECT_TRUE(narrative->BackgroundDressingRoom->activeSelf());
  EXPECT_FALSE(narrative->CostOutfitObject->activeSelf());
  EXPECT_FALSE(narrative->playStoryButton->activeSelf());
  EXPECT_EQ(Keys(narrative->face_roomList), (std::vector<std::string>{"91"}));
  EXPECT_EQ(Keys(narrative->dress_roomList), (std::vector<std::string>{"72", "73"}));
  EXPECT_EQ(Keys(narrative->hair_roomList), (std::vector<std::string>{"81", "82"}));
  EXPECT_TRUE(narrative->decoration_roomList.empty());
  EXPECT_EQ(TextOf(narrative->hairCount->Child(0)), "2");
  EXPECT_EQ(narrative->OutfitTarget, "dress");
  EXPECT_EQ(narrative->dressNum, 0);  // the worn dress
  EXPECT_EQ(TextOf(narrative->itemNameText), "Вариант dress2");

  narrative->DressingUpButton();
  EXPECT_EQ(TextOf(narrative->itemNameText), "Платье три");
  EXPECT_EQ(Worn(gg->dress_dressed), "3");  // previewed: nothing to pay
  narrative->StartDressingAnytime();        // the dressing button under the open room does nothing
  rt.RunSeconds(1.6);
  EXPECT_EQ(Keys(narrative->dress_roomList), (std::vector<std::string>{"72", "73"}));
  EXPECT_EQ(narrative->dressNum, 1);
  narrative->ContinueButton();
  rt.RunSeconds(3.2);
  EXPECT_FALSE(narrative->dressingRoom->activeSelf());
  EXPECT_FALSE(narrative->BackgroundDressingRoom->activeSelf());
  EXPECT_FALSE(narrative->isDressingAnytime);
  EXPECT_EQ(vm->coins, 0);
  EXPECT_TRUE(Purchases().empty());
  EXPECT_FALSE(log.Contains("no money"));
  EXPECT_EQ(Worn(gg->dress_dressed), "3");
  EXPECT_EQ(storage->dressNum, 3);
  EXPECT_EQ(storage->hairNum, 1);
  EXPECT_EQ(storage->faceNum, 1);
  // The story stays at the step it showed.
  EXPECT_EQ(story->step, &parseJson->seriaData.Steps[1]);
  EXPECT_EQ(story->blockNumber, 2);
  EXPECT_EQ(say->TextAuthor(), "Шаг 101");
}

}  // namespace
}  // namespace fw::stage_test
