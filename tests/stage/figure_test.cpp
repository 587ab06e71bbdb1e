// Character figures: finding options by key, what each character starts in, restoring the worn
// outfits of the session, and the dressing button rule.
#include "platform/log.h"
#include "stage_fixture.h"

namespace fw::stage_test {
namespace {

struct Figures : StageWorld {
  void SetUp() override {
    StageWorld::SetUp();
    Load(SampleSeries());
  }
  OutfitPrefab* Record(const std::string& key, const std::string& layer) {
    Element* e = rt.Instantiate(narrative->outfitPrefab, *narrative->outfitHolder);
    e->SetName(key);
    auto* r = e->GetComponent<OutfitPrefab>();
    r->partOutfit = layer;
    r->Value = key;
    return r;
  }
};

TEST_F(Figures, OutfitFinderReturnsTheLastMatchInLayerOrder) {
  HeroPrefab* gg = Figure("GG");
  OutfitPrefab* inEmotion = Record("55", "emotion");
  OutfitPrefab* inFace = Record("55", "face");
  gg->emotion.push_back(inEmotion);
  gg->face.push_back(inFace);
  EXPECT_EQ(gg->OutfitFinder("55"), inEmotion);  // face, dress, decoration, hair, emotion
  OutfitPrefab* inDecoration = Record("66", "decoration");
  OutfitPrefab* inDress = Record("66", "dress");
  gg->decoration.push_back(inDecoration);
  gg->dress.push_back(inDress);
  EXPECT_EQ(gg->OutfitFinder("66"), inDecoration);
  EXPECT_EQ(gg->OutfitFinder("404"), nullptr);
  // Emotions are not searched by OutfitCheck.
  EXPECT_TRUE(gg->OutfitCheck("66"));
  gg->face.clear();
  EXPECT_FALSE(gg->OutfitCheck("55"));
}

TEST_F(Figures, OtherCharactersStartInTheirFirstDressTheHeroineInNone) {
  EXPECT_EQ(Figure("Leo")->dress_dressed, std::vector<OutfitPrefab*>{Figure("Leo")->dress[0]});
  EXPECT_TRUE(Figure("Mia")->dress_dressed.empty());  // no dress options
  EXPECT_TRUE(Figure("GG")->dress_dressed.empty());
  EXPECT_TRUE(Figure("GG")->ChangingHero());
  EXPECT_FALSE(Figure("Leo")->ChangingHero());
  Figure("Leo")->OutfitDressed(Figure("Leo")->face[0]);
  EXPECT_TRUE(Figure("Leo")->ChangingHero());
  EXPECT_EQ(Figure("Leo")->FaceName(), "face1");
}

TEST_F(Figures, RestoresTheWornOutfitsOfTheSessionOnceMostPicturesAreSetUp) {
  vm->LoadLocalVariable(std::vector<SessionVariables>{{7, "OutfitGG", "dress", 0, "0"},
                                                      {8, "OutfitGG", "hair", 0, "0"},
                                                      {9, "OutfitGG", "face", 0, "1"},
                                                      {9, "OutfitGG", "face", 0, "2"},
                                                      {10, "OutfitGG", "emotion", 0, "21"},
                                                      {12, "OutfitLeo", "dress", 0, "2"}});
  HeroPrefab* gg = Figure("GG");
  Progress(50);
  rt.RunSeconds(2.5);
  EXPECT_TRUE(gg->face_dressed.empty());  // waits for 70 %
  Progress(70);
  rt.RunFrame();
  EXPECT_EQ(Worn(gg->face_dressed), "2");  // a later variable of a layer replaces an earlier one
  EXPECT_EQ(gg->FaceName(), "face2");
  // Hair "0" is an ordinary option (made on demand: the series never names it); dress "0" is none.
  EXPECT_EQ(Worn(gg->hair_dressed), "0");
  EXPECT_EQ(gg->hair_dressed[0]->element().name(), "80");
  EXPECT_TRUE(gg->dress_dressed.empty());
  EXPECT_TRUE(gg->emotion_dressed.empty());  // emotions are not restored
  EXPECT_EQ(gg->_outfitName, "92");          // the last key restored
  EXPECT_EQ(Worn(Figure("Leo")->dress_dressed), "2");
  // Without a dress the heroine cannot be dressed anytime.
  EXPECT_FALSE(narrative->dressingBttn->button->interactable);
}

TEST_F(Figures, TheDressingButtonFollowsTheHeroinesFaceDressAndHair) {
  HeroPrefab* gg = Figure("GG");
  auto pressable = [&] { return narrative->dressingBttn->button->interactable; };
  gg->OutfitDressed(gg->face[0]);
  gg->OutfitDressed(gg->dress[0]);
  EXPECT_FALSE(pressable());
  gg->OutfitDressed(gg->hair[0]);
  EXPECT_TRUE(pressable());
  EXPECT_EQ(vm->LocalVariable.size(), 0u);  // nothing to report into without session variables

  // In two series the button cannot be enabled by callers, but a closing room still enables it.
  for (const char* serie : {"1896", "1897"}) {
    SCOPED_TRACE(serie);
    storage->startSerie.Session.SerieId = serie;
    narrative->DressingBttnInteractble(false);
    gg->OutfitDressed(gg->hair[1]);
    EXPECT_FALSE(pressable());
    narrative->DressingRoomSwitch(Narrative::Off);
    EXPECT_TRUE(pressable());
  }
  storage->startSerie.Session.SerieId = "1898";
  narrative->DressingBttnInteractble(false);
  narrative->DressingBttnInteractble(true);
  EXPECT_TRUE(pressable());
}

TEST_F(Figures, AddOutfitSessionRecordsNewOffersOnly) {
  LogCapture log;
  HeroPrefab* gg = Figure("GG");
  vm->SessionOutfits = {{7, "", "", "Платье", "3"}};
  narrative->DressingBttnInteractble(false);
  gg->AddOutfitSession({{7, "Платье", 3, 0}});
  EXPECT_EQ(vm->SessionOutfits.size(), 1u);
  EXPECT_TRUE(narrative->dressingBttn->button->interactable);  // owned outfits exist
  gg->AddOutfitSession({{8, "Коса", 2, 0}});
  ASSERT_EQ(vm->SessionOutfits.size(), 2u);
  EXPECT_EQ(vm->SessionOutfits[1].Value, "2");
  EXPECT_EQ(vm->SessionOutfits[1].Title, "Коса");
  EXPECT_TRUE(log.Contains("AddOutfitSession"));
}

TEST_F(Figures, APictureFreedByTheRoomIsAskedForAgainWhenWorn) {
  http.AnswerAll(80, 154);
  rt.RunSeconds(2);
  http.AnswerAll(80, 154);
  rt.RunSeconds(2);
  OutfitPrefab* dress = Figure("GG")->dress[0];
  ASSERT_TRUE(dress->texture);
  dress->DestroyTexture();
  const std::size_t before = http.transfers.size();
  Figure("GG")->OutfitDressed(dress);
  EXPECT_EQ(Worn(Figure("GG")->dress_dressed), dress->Value);  // worn at once
  rt.RunSeconds(0.5);
  EXPECT_TRUE(dress->texture);  // from the cache file: no new transfer
  EXPECT_EQ(http.transfers.size(), before);
}

}  // namespace
}  // namespace fw::stage_test
