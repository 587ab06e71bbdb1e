// The stage: which side shows the speaker, the pictures and colours of the figure views, the
// emotion fade, backgrounds and items.
#include "assets/preload_records.h"
#include "stage/tab_glyph.h"
#include "stage_fixture.h"

namespace fw::stage_test {
namespace {

struct Stage : StageWorld {
  HeroPrefab* gg = nullptr;
  HeroPrefab* leo = nullptr;

  void SetUp() override {
    StageWorld::SetUp();
    Load(SampleSeries());
    for (OutfitPrefab* r : narrative->AllOutfit) Give(r);
    gg = Figure("GG");
    leo = Figure("Leo");
    leo->texture = Image::Make(80, 154);
    gg->OutfitDressed(gg->face[0]);
    gg->OutfitDressed(gg->dress[0]);
    gg->OutfitDressed(gg->hair[0]);
  }
  float Alpha(Element* view) { return view->picture ? view->picture->color.a : -1; }
  const ImagePtr& PictureOf(Element* view) { return view->picture->image; }

  BackgroundTexture* Background(int id, int width, int height) {
    auto& b = narrative->backgroundHolder->AddChild("bg" + std::to_string(id)).AddComponent<BackgroundTexture>();
    b.Id = id;
    b.Url = "https://127.0.0.1/bg/" + std::to_string(id) + ".png";
    if (width > 0) b.texture = fw::Image::Make(width, height);
    narrative->backgroundTexture.push_back(&b);
    return &b;
  }
};

TEST_F(Stage, ShowingASpeakerHidesTheOtherSide) {
  Element* left[] = {narrative->Face, narrative->Dress, narrative->Hair};
  Element* right[] = {narrative->rightFace, narrative->rightDress};

  narrative->SetHero(1, "");
  for (Element* v : left) EXPECT_EQ(Alpha(v), 1);
  for (Element* v : right) EXPECT_EQ(Alpha(v), 0);
  EXPECT_EQ(Alpha(narrative->rightEmotion), 0);
  EXPECT_EQ(PictureOf(narrative->Face), gg->face[0]->texture);
  EXPECT_EQ(PictureOf(narrative->Dress), gg->dress[0]->texture);
  EXPECT_EQ(narrative->Left_IdStorage.face_value, "1");
  EXPECT_EQ(narrative->Left_IdStorage.dress_value, "2");
  EXPECT_EQ(Alpha(narrative->Decoration), 0);  // she wears none

  narrative->SetHero(2, "");
  for (Element* v : left) EXPECT_EQ(Alpha(v), 0);
  for (Element* v : {narrative->Emotion, narrative->Decoration}) EXPECT_EQ(Alpha(v), 0);
  for (Element* v : right) EXPECT_EQ(Alpha(v), 1);
  EXPECT_EQ(PictureOf(narrative->rightFace), leo->texture);  // no face worn: the portrait
  EXPECT_EQ(PictureOf(narrative->rightDress), leo->dress[0]->texture);
  EXPECT_EQ(narrative->shownHero, 2);

  narrative->ClearHero();
  for (Element* v : right) EXPECT_EQ(Alpha(v), 0);
  EXPECT_EQ(narrative->shownHero, 0);
  narrative->SetHero(77, "emotion1");  // no such character
  EXPECT_EQ(narrative->shownHero, 0);
}

TEST_F(Stage, TheHeroineIsDrawnAgainWithoutResettingUnchangedLayers) {
  narrative->SetHero(1, "");
  narrative->Face->size = {1, 1};
  narrative->Dress->size = {1, 1};
  gg->OutfitDressed(gg->dress[1]);
  narrative->SetHero(1, "");
  EXPECT_EQ(narrative->Face->size.x, 1);  // same face: only shown
  EXPECT_EQ(narrative->Dress->size.x, 80);
  EXPECT_EQ(PictureOf(narrative->Dress), gg->dress[1]->texture);
  EXPECT_EQ(narrative->Left_IdStorage.dress_value, "3");
}

TEST_F(Stage, TheLayersOfAFigureShareOneCanvasThatReachesTheBottom) {
  for (OutfitPrefab* r : {gg->face[0], gg->dress[0], gg->hair[0], leo->dress[0]}) Give(r, 800, 1540);
  leo->texture = fw::Image::Make(800, 1540);
  narrative->SetHero(1, "");
  Rect face = narrative->Face->WorldRect();
  EXPECT_EQ(face.w, 800);
  EXPECT_EQ(face.h, 1540);
  EXPECT_EQ(face.y + face.h, 1920);
  for (Element* v : {narrative->Emotion, narrative->Decoration, narrative->Dress, narrative->Hair}) {
    Rect r = v->WorldRect();
    EXPECT_EQ(r.x, face.x);
    EXPECT_EQ(r.y, face.y);
  }
  narrative->SetHero(2, "");
  Rect rf = narrative->rightFace->WorldRect();
  for (Element* v : {narrative->rightEmotion, narrative->rightDress}) {
    EXPECT_EQ(v->WorldRect().x, rf.x);
    EXPECT_EQ(v->WorldRect().y, rf.y);
  }
  EXPECT_EQ(rf.y + rf.h, 1920);
  EXPECT_GT(rf.x, face.x);  // the others stand on the right
  // The dressing room previews the heroine where the stage draws her.
  for (Element* v : {narrative->face_room, narrative->dress_room, narrative->hair_room, narrative->decoration_room}) {
    EXPECT_EQ(v->WorldRect().x, face.x);
    EXPECT_EQ(v->WorldRect().y, face.y);
  }
}

TEST_F(Stage, ANewEmotionFadesInOverHalfASecond) {
  narrative->SetHero(1, "emotion2");  // emotion 2 of face 1: option emotion2face1
  ASSERT_EQ(gg->emotion_dressed.size(), 1u);
  EXPECT_EQ(gg->emotion_dressed[0]->nameOutfit, "emotion2face1");
  EXPECT_EQ(narrative->Left_IdStorage.emotion_value, "21");
  EXPECT_EQ(PictureOf(narrative->Emotion), gg->emotion_dressed[0]->texture);
  EXPECT_EQ(Alpha(narrative->Emotion), 0);  // the fade starts 0.1 s later, from the hidden colour
  rt.RunSeconds(0.2);
  const float early = Alpha(narrative->Emotion);
  // About 0.1 s into the fade: each frame blends from the present colour, so it runs well ahead
  // of a straight line (0.2).
  EXPECT_GT(early, 0.25f);
  EXPECT_LT(early, 1.0f);
  rt.RunSeconds(0.5);
  EXPECT_GT(Alpha(narrative->Emotion), 0.99f);
  EXPECT_LE(Alpha(narrative->Emotion), 1.0f);

  // The same emotion again is only shown; an emotion without an option for her face keeps the worn one.
  narrative->SetHero(1, "emotion2");
  EXPECT_EQ(Alpha(narrative->Emotion), 1);
  narrative->SetHero(1, "emotion9");
  EXPECT_EQ(gg->emotion_dressed[0]->nameOutfit, "emotion2face1");
}

TEST_F(Stage, AFadeStopsWhenItsControlViewIsHidden) {
  narrative->SetHero(1, "emotion1");
  rt.RunSeconds(0.2);
  EXPECT_GT(Alpha(narrative->Emotion), 0);
  narrative->ClearHero();
  narrative->Emotion->EnsurePicture().color = {1, 1, 1, 0.5f};
  rt.RunFrame();
  EXPECT_EQ(Alpha(narrative->Emotion), 0);
  rt.RunSeconds(0.5);
  EXPECT_EQ(Alpha(narrative->Emotion), 0);
}

TEST_F(Stage, TheRightSideKeysItsEmotionWithTheVariable) {
  leo->OutfitDressed(leo->face[0]);
  narrative->SetHero(2, "emotion1");
  EXPECT_EQ(narrative->Right_IdStorage.emotion_value, "1114");
  EXPECT_EQ(PictureOf(narrative->rightFace), leo->face[0]->texture);
  rt.RunSeconds(0.8);
  EXPECT_GT(Alpha(narrative->rightEmotion), 0.99f);
  narrative->ClearHero();
  narrative->SetHero(2, "");
  EXPECT_EQ(Alpha(narrative->rightEmotion), 1);  // the cached emotion is shown again at once
}

TEST_F(Stage, AnEmotionWaitsForItsPicture) {
  OutfitPrefab* emotion = gg->emotion[1];
  emotion->texture.reset();
  narrative->SetHero(1, "emotion2");
  rt.RunSeconds(1);
  EXPECT_EQ(Alpha(narrative->Emotion), 0);
  Give(emotion);
  rt.RunSeconds(0.8);
  EXPECT_EQ(PictureOf(narrative->Emotion), emotion->texture);
  EXPECT_GT(Alpha(narrative->Emotion), 0.99f);
}

// A layer whose picture has not arrived is not drawn (it would be a panel of its colour, the size of
// the canvas), and it shows its picture as soon as the picture arrives.
TEST_F(Stage, ALayerWithoutItsPictureIsHiddenUntilItArrives) {
  rt.RunFrame();
  EXPECT_EQ(narrative->mainBackground->alpha, 0) << "no background yet";
  gg->dress[0]->texture.reset();
  narrative->SetHero(1, "");
  EXPECT_EQ(Alpha(narrative->Dress), 1);
  EXPECT_EQ(narrative->Dress->alpha, 0);
  EXPECT_EQ(narrative->Face->alpha, 1);
  rt.RunSeconds(1);
  EXPECT_EQ(narrative->Dress->alpha, 0);
  Give(gg->dress[0]);
  rt.RunFrame();
  EXPECT_EQ(PictureOf(narrative->Dress), gg->dress[0]->texture);
  EXPECT_EQ(narrative->Dress->alpha, 1);
  EXPECT_EQ(narrative->Dress->size.x, 80);

  // Another dress whose picture is out: the view waits for that one, not the one shown before.
  gg->dress[1]->texture.reset();
  gg->OutfitDressed(gg->dress[1]);
  narrative->SetHero(1, "");
  EXPECT_EQ(narrative->Dress->alpha, 0);
  Give(gg->dress[0], 90, 154);
  rt.RunFrame();
  EXPECT_EQ(narrative->Dress->alpha, 0);
  Give(gg->dress[1]);
  rt.RunFrame();
  EXPECT_EQ(PictureOf(narrative->Dress), gg->dress[1]->texture);
  EXPECT_EQ(narrative->Dress->alpha, 1);
}

struct BackgroundCase {
  int width, height;
  bool wide;
};

TEST_F(Stage, WidePicturesGoToTheWideView) {
  const BackgroundCase cases[] = {{1080, 1280, true}, {1440, 1280, true}, {1080, 1920, false}, {1079, 1280, false}};
  int id = 1;
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    BackgroundTexture* b = Background(id, c.width, c.height);
    narrative->SetBackground(id);
    EXPECT_EQ(narrative->mainBackgroundWide->activeSelf(), c.wide);
    EXPECT_EQ(narrative->mainBackground->activeSelf(), !c.wide);
    EXPECT_EQ(PictureOf(c.wide ? narrative->mainBackgroundWide : narrative->mainBackground), b->texture);
    EXPECT_EQ(narrative->shownBackground, id);
    ++id;
  }
}

TEST_F(Stage, KeepsThreeRecentBackgroundsAndFreesTheOldest) {
  for (int id = 1; id <= 5; ++id) Background(id, 108, 192);
  auto ids = [&] {
    std::vector<int> out;
    for (auto* b : narrative->ActiveBackTexture) out.push_back(b->Id);
    return out;
  };
  for (int id = 1; id <= 4; ++id) narrative->SetBackground(id);
  EXPECT_EQ(ids(), (std::vector<int>{2, 3}));
  EXPECT_FALSE(narrative->backgroundTexture[0]->texture);
  narrative->SetBackground(5);
  EXPECT_EQ(ids(), (std::vector<int>{2, 3, 5}));
  narrative->SetBackground(42);  // no such background
  EXPECT_EQ(narrative->shownBackground, 5);

  // A freed background is loaded again from the cache when shown again.
  narrative->SetBackground(1);
  EXPECT_EQ(narrative->shownBackground, 5);  // waiting for its picture
  ASSERT_EQ(http.Urls().back(), "https://127.0.0.1/bg/1.png");
}

TEST_F(Stage, ABackgroundArrivingLateDoesNotCoverALaterOne) {
  Background(1, 0, 0);  // not loaded yet
  BackgroundTexture* second = Background(2, 108, 192);
  narrative->SetBackground(1);
  narrative->SetBackground(2);
  EXPECT_EQ(narrative->shownBackground, 2);
  narrative->backgroundTexture[0]->texture = fw::Image::Make(108, 192);
  rt.RunSeconds(0.2);
  EXPECT_EQ(narrative->shownBackground, 2);
  EXPECT_EQ(PictureOf(narrative->mainBackground), second->texture);
}

TEST_F(Stage, ABackgroundWithoutARecordLeavesAPendingOneToArrive) {
  BackgroundTexture* first = Background(1, 0, 0);  // not loaded yet
  narrative->SetBackground(1);
  narrative->SetBackground(42);  // no such background
  first->texture = fw::Image::Make(108, 192);
  rt.RunSeconds(0.2);
  EXPECT_EQ(narrative->shownBackground, 1);
  EXPECT_EQ(PictureOf(narrative->mainBackground), first->texture);
}

TEST_F(Stage, ShowsTheItemOfTheStep) {
  auto& item = narrative->itemHolder->AddChild("item5").AddComponent<ItemPrefab>();
  item.id = 5;
  item.texture = fw::Image::Make(600, 600);
  narrative->AllItem.push_back(&item);
  narrative->SetItem("9", true);  // no such item: nothing changes
  EXPECT_FALSE(narrative->itemImage->activeSelf());
  narrative->SetItem("5", true);
  for (Element* e : {narrative->itemBG, narrative->itemImage, narrative->itemName}) EXPECT_TRUE(e->activeSelf());
  EXPECT_EQ(PictureOf(narrative->itemImage), item.texture);
  EXPECT_EQ(narrative->shownItem, "5");
  narrative->SetItem("0", false);
  for (Element* e : {narrative->itemBG, narrative->itemImage, narrative->itemName}) EXPECT_FALSE(e->activeSelf());
  EXPECT_EQ(narrative->shownItem, "");
}

TEST_F(Stage, OutfitEffectsPutOnTheNamedOptions) {
  LogCapture log;
  narrative->SetDress("OutfitLeo", "2");
  EXPECT_EQ(Worn(leo->dress_dressed), "2");
  narrative->SetDress("OutfitNobody", "1");
  EXPECT_TRUE(log.Contains("Героя с таким именем Nobody - нет"));
  narrative->SetFace("2", "OutfitGG");
  EXPECT_EQ(gg->FaceName(), "face2");
  narrative->SetHair("2");
  EXPECT_EQ(Worn(gg->hair_dressed), "2");

  // A decoration is made on demand and put on once its picture is there.
  vm->LoadLocalVariable(std::vector<SessionVariables>{{11, "OutfitGG", "decoration", 0, "0"}});
  narrative->SetDecoration("1", "OutfitGG");
  EXPECT_TRUE(log.Contains("111"));
  ASSERT_EQ(gg->decoration.size(), 1u);
  EXPECT_TRUE(gg->decoration_dressed.empty());
  http.AnswerAll(80, 154);
  rt.RunSeconds(0.5);
  EXPECT_EQ(Worn(gg->decoration_dressed), "1");
}

// A dressing-room tab is drawn from the picture its layer's preview shows: the opaque part of it,
// made small; without a picture the tab keeps its sign.
TEST_F(Stage, ATabShowsTheFigureOfItsLayersPreview) {
  struct Case {
    int width, height;
    Rect opaque;  // x, y, w, h of the opaque part
    int cutW, cutH;
  };
  const Case cases[] = {
      {800, 1540, {300, 100, 200, 300}, 85, TabGlyph::kSize},  // a head on the layer's canvas
      {200, 100, {10, 20, 64, 32}, 64, 32},                    // small already: cut, not scaled
      {100, 100, {0, 0, 0, 0}, 0, 0},                          // nothing drawn: no picture
  };
  for (const Case& c : cases) {
    ImagePtr picture = Image::Make(c.width, c.height, 0);
    for (int y = 0; y < static_cast<int>(c.opaque.h); ++y)
      for (int x = 0; x < static_cast<int>(c.opaque.w); ++x) {
        uint8_t* p = &picture->pixels[(static_cast<std::size_t>(c.opaque.y + y) * c.width + c.opaque.x + x) * 4];
        p[0] = 200, p[1] = 150, p[2] = 120, p[3] = 255;
      }
    ImagePtr cut = TabGlyph::Cutout(*picture);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    if (c.cutW == 0) {
      EXPECT_FALSE(cut);
      continue;
    }
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, c.cutW);
    EXPECT_EQ(cut->height, c.cutH);
    EXPECT_EQ(cut->pixels[0], 200);
    EXPECT_EQ(cut->pixels[3], 255) << "no transparent margin is kept";
  }

  // On the room's face tab: the preview's picture, then none.
  Element* glyph = narrative->faceObject->Find("Glyph");
  Element* mark = narrative->faceObject->Find("Mark");
  ASSERT_TRUE(glyph && mark);
  narrative->face_room->EnsurePicture().image = Image::Make(800, 1540, 0xc08070ff);
  narrative->dressingRoom->SetActive(true);
  rt.RunFrames(2);
  ASSERT_TRUE(glyph->picture && glyph->picture->image);
  EXPECT_EQ(glyph->picture->image->height, TabGlyph::kSize);
  EXPECT_FALSE(mark->activeSelf());
  narrative->face_room->picture->image.reset();
  rt.RunFrames(2);
  EXPECT_FALSE(glyph->picture->image);
  EXPECT_TRUE(mark->activeSelf());
}

}  // namespace
}  // namespace fw::stage_test
