#include "stage/stage_layout.h"

#include "assets/loading_helper.h"
#include "assets/texture_holder.h"
#include "platform/layout.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/hero_helper.h"
#include "stage/hero_prefab.h"
#include "stage/narrative.h"
#include "stage/outfit_names.h"
#include "stage/outfit_prefab.h"
#include "stage/picture_layer.h"
#include "stage/tab_glyph.h"
#include "state/currency_icons.h"
#include "story/story_tale.h"

namespace fw {

using namespace outfit_names;

namespace {

const Color kHidden{1, 1, 1, 0};

Element& View(Element& parent, const std::string& name, Rect r, Color color = kHidden) {
  Element& e = AddBox(parent, name, r);
  e.EnsurePicture().color = color;
  e.picture->preserveAspect = true;
  return e;
}

// A view that draws a picture: hidden until it has one.
Element& LayerView(Element& parent, const std::string& name, Rect r, Color color = kHidden) {
  return MakePictureLayer(View(parent, name, r, color));
}

Element& ButtonBox(Element& parent, const std::string& name, Rect r, Color color) {
  Element& e = View(parent, name, r, color);
  e.EnsureButton();
  return e;
}

}  // namespace

void RegisterStageTemplates() {
  auto& rt = Runtime::Current();
  rt.RegisterTemplate("HeroFigure", [](Element& parent) -> Element& {
    Element& e = parent.AddChild("HeroFigure");
    e.AddComponent<HeroPrefab>();
    return e;
  });
  rt.RegisterTemplate("OutfitRecord", [](Element& parent) -> Element& {
    Element& e = parent.AddChild("OutfitRecord");
    e.AddComponent<OutfitPrefab>();
    return e;
  });
}

Narrative& BuildStageLayer(Element& parent) {
  RegisterStageTemplates();
  Element& stage = AddBox(parent, "Stage", {0, 0, 1080, 1920});
  auto& n = stage.AddComponent<Narrative>();

  n.mainBackground = &LayerView(stage, "MainBackground", {0, 0, 1080, 1920}, {1, 1, 1, 1});
  // Wide pictures (1440x1280) are centred and cut at the screen's sides; 1080x1280 ones fit exactly.
  n.mainBackgroundWide = &LayerView(stage, "MainBackgroundWide", {-180, 320, 1440, 1280}, {1, 1, 1, 1});
  n.mainBackgroundWide->SetActive(false);

  // Figures, backgrounds, items and stat icons are drawn by the views below; the record elements
  // only carry data and pictures.
  n.backgroundHolder = &AddBox(stage, "BackgroundHolder", {0, 0, 0, 0});
  n.heroHolder = &AddBox(stage, "HeroHolder", {0, 0, 0, 0});
  n.outfitHolder = &AddBox(stage, "OutfitHolder", {0, 0, 0, 0});
  n.itemHolder = &AddBox(stage, "ItemHolder", {0, 0, 0, 0});

  // Every layer of every character is one 800x1540 canvas: the views of a side share their top-left
  // corner, and at y 380 a figure reaches the bottom of the screen.
  const Rect left{-60, 380, 800, 1540};
  const Rect right{340, 380, 800, 1540};
  n.offscreenLeft = &View(stage, "OffscreenLeft", {-800, 380, 800, 1540});
  n.offscreenRight = &View(stage, "OffscreenRight", {1080, 380, 800, 1540});
  n.Dress = &LayerView(stage, "Dress", left);
  n.Face = &LayerView(stage, "Face", left);
  n.Emotion = &LayerView(stage, "Emotion", left);
  n.Hair = &LayerView(stage, "Hair", left);
  n.Decoration = &LayerView(stage, "Decoration", left);
  n.middle = &View(stage, "Middle", {140, 380, 800, 1540});
  n.rightDress = &LayerView(stage, "RightDress", right);
  n.rightFace = &LayerView(stage, "RightFace", right);
  n.rightEmotion = &LayerView(stage, "RightEmotion", right);

  // The item on its plate with its caption under it, in dark ink on the plate: legible on any
  // background. The print note stands below the plate (dialogue layer), so both are seen at once.
  n.itemBG = &View(stage, "ItemBG", {190, 440, 700, 820}, {1, 1, 1, 0.92f});
  n.itemImage = &LayerView(stage, "ItemImage", {240, 480, 600, 600}, {1, 1, 1, 1});
  n.itemName =
      &AddLabel(stage, "ItemName", "", {230, 1100, 620, 140}, 44, {0.22f, 0.1f, 0.22f, 1}, TextAlign::Center, true);
  for (Element* e : {n.itemBG, n.itemImage, n.itemName}) e->SetActive(false);

  n.statHolder = &AddBox(stage, "StatIcons", {0, 0, 0, 0});
  n.statHolder->SetActive(false);

  // The advance control covers the story; the dialogue layer above it takes its own taps first.
  n.playStoryButton = &ButtonBox(stage, "PlayStoryButton", {0, 0, 1080, 1920}, kHidden);
  n.playStoryButton->button->AddListener([&n] {
    if (n.storyTale) n.storyTale->PlayStoryScene(true);
  });

  n.dressingBttn = &ButtonBox(stage, "DressingBttn", {30, 40, 110, 110}, {0.62f, 0.12f, 0.3f, 0.95f});
  AddLabel(*n.dressingBttn, "Label", "Образ", {0, 0}, {110, 110}, 28, {1, 1, 1, 1}, TextAlign::Center);
  n.dressingBttn->button->AddListener([&n] { n.StartDressingAnytime(); });

  n.BackgroundDressingRoom = &View(stage, "BackgroundDressingRoom", {0, 0, 1080, 1920}, {0.1f, 0.05f, 0.1f, 1});
  n.BackgroundDressingRoom->SetActive(false);
  Element& room = AddBox(stage, "DressingRoom", {0, 0, 1080, 1920});
  n.dressingRoom = &room;
  n.BackgoundWardrobe = &LayerView(room, "Wardrobe", {0, 0, 1080, 1920}, {1, 1, 1, 1});
  n.BackgoundWardrobe->AddComponent<TextureHolder>();
  n.dress_room = &LayerView(room, "DressRoom", left, {1, 1, 1, 1});
  n.face_room = &LayerView(room, "FaceRoom", left, {1, 1, 1, 1});
  n.hair_room = &LayerView(room, "HairRoom", left, {1, 1, 1, 1});
  n.decoration_room = &LayerView(room, "DecorationRoom", left, {1, 1, 1, 1});
  for (Element* e : {n.dress_room, n.face_room, n.hair_room, n.decoration_room}) e->SetActive(false);

  struct Tab {
    const char* name;
    Element* preview;  // the room's view of the tab's layer
    Element** icon;
    Element** counter;
    void (Narrative::*select)();
  };
  struct TabCaption {
    const char* mark;
    const char* caption;
  };
  const Tab tabs[] = {
      {"FaceTab", n.face_room, &n.faceObject, &n.faceCount, &Narrative::FaceTarget},
      {"DecorationTab", n.decoration_room, &n.decorationObject, &n.decorationCount, &Narrative::DecorationTarget},
      {"DressTab", n.dress_room, &n.dressObject, &n.dressCount, &Narrative::DressTarget},
      {"HairTab", n.hair_room, &n.hairObject, &n.hairCount, &Narrative::HairTarget}};
  const TabCaption captions[] = {{"☺", "Лицо"}, {"✦", "Украшения"}, {"♦", "Платье"}, {"✂", "Волосы"}};
  const Color kTabInk{0.3f, 0.1f, 0.25f, 1};
  const TabCaption* caption = captions;
  float y = 420;
  for (const Tab& tab : tabs) {
    Element& icon = ButtonBox(room, tab.name, {900, y, 140, 140}, {1, 1, 1, 1});
    // What the tab holds, drawn over its plate: a sign and a word.
    Element& mark = AddLabel(icon, "Mark", caption->mark, {0, 10}, {140, 80}, 60, kTabInk, TextAlign::Center);
    // Once the room previews the layer, the tab shows that picture's own figure instead of the sign.
    Element& glyph = View(icon, "Glyph", {16, 6, 108, 84});
    TabGlyph& art = glyph.AddComponent<TabGlyph>();
    art.source = tab.preview;
    art.mark = &mark;
    AddLabel(icon, "Caption", caption->caption, {0, 90}, {140, 40}, 21, kTabInk, TextAlign::Center);
    ++caption;
    auto select = tab.select;
    icon.button->AddListener([&n, select] { (n.*select)(); });
    *tab.icon = &icon;
    Element& counter = AddBox(room, std::string(tab.name) + "Count", {1000, y, 60, 50});
    AddLabel(counter, "Count", "", {0, 0, 60, 50}, 32, {0.3f, 0.1f, 0.25f, 1}, TextAlign::Center)
        .EnsurePicture()
        .color = {1, 1, 1, 0.92f};  // a plate: the room behind may be dark
    *tab.counter = &counter;
    y += 170;
  }
  // Tab icons: pale when not selected, the room's pink when selected (light, so the dark caption
  // reads on it).
  for (auto* sprites : {&n.faceSprite, &n.decorationSprite, &n.dressSprite, &n.hairSprite})
    *sprites = {Image::Make(4, 4, 0xf4eef2ff), Image::Make(4, 4, 0xf7b3c8ff)};
  for (Element* icon : {n.faceObject, n.decorationObject, n.dressObject, n.hairObject})
    icon->picture->image = n.faceSprite[0];
  // The option's title and its own price on a dark plate (the outfits behind are often light), and
  // the room's total in the box under them.
  n.itemNameText = &AddLabel(room, "ItemNameText", "", {140, 1440, 800, 80}, 46, {1, 1, 1, 1}, TextAlign::Center);
  n.itemNameText->EnsurePicture().color = {0.12f, 0.07f, 0.16f, 0.85f};
  n.optionPriceText = &AddLabel(room, "OptionPriceText", "", {340, 1525, 400, 60}, 36, {1, 1, 1, 1}, TextAlign::Center);
  n.optionPriceText->EnsurePicture().color = {0.12f, 0.07f, 0.16f, 0.85f};
  n.CostOutfitObject = &View(room, "CostOutfit", {340, 1600, 400, 90}, {0.62f, 0.12f, 0.3f, 1});
  AddLabel(*n.CostOutfitObject, "CostCaption", "Итого:", {15, 10, 150, 70}, 40, {1, 1, 1, 1}, TextAlign::Left);
  n.CoinImage = &View(*n.CostOutfitObject, "CoinImage", {170, 10, 70, 70}, {1, 1, 1, 1});
  n.CoinImage->picture->image = HeartIcon();  // the price is in hearts
  n.OutfitCostText =
      &AddLabel(*n.CostOutfitObject, "OutfitCostText", "", {245, 10, 140, 70}, 44, {1, 1, 1, 1}, TextAlign::Left);
  // The arrows are pictures on an untinted plate, so the whole 120x160 stays a target.
  Element& back = ButtonBox(room, "DressBack", {40, 1000, 120, 160}, kHidden);
  back.button->AddListener([&n] { n.DressingBackButton(); });
  View(back, "Arrow", {0, 20, 120, 120}, {1, 1, 1, 1}).picture->image = BackArrowIcon();
  Element& up = ButtonBox(room, "DressUp", {760, 1000, 120, 160}, kHidden);
  up.button->AddListener([&n] { n.DressingUpButton(); });
  View(up, "Arrow", {0, 20, 120, 120}, {1, 1, 1, 1}).picture->image = NextArrowIcon();
  Element& ok = ButtonBox(room, "DressContinue", {340, 1720, 400, 140}, {0.62f, 0.12f, 0.3f, 1});
  AddLabel(ok, "DressContinueText", "", {0, 30, 400, 80}, 48, {1, 1, 1, 1}, TextAlign::Center).EnsureText().text =
      "Готово";
  ok.button->AddListener([&n] { n.ContinueButton(); });
  room.SetActive(false);
  return n;
}

HeroHelper& BuildHeroHelper(Element& parent) { return parent.AddChild("HeroHelper").AddComponent<HeroHelper>(); }

void CreateSeriesFigures(Narrative& narrative, const ListStory& document) {
  auto& rt = Runtime::Current();
  if (!narrative.heroHolder || !narrative.outfitHolder) return;
  std::vector<HeroPrefab*> made;
  for (const auto& hero : document.Heroes) {
    Element* e = rt.Instantiate(narrative.heroPrefab, *narrative.heroHolder);
    auto* figure = e ? e->GetComponent<HeroPrefab>() : nullptr;
    if (!figure) continue;
    figure->Id = hero.Id;
    figure->Type = hero.Type;
    figure->Title = hero.Title;
    figure->Name = hero.Name;
    figure->parseJson = narrative.parseJson;
    figure->narrative = &narrative;
    narrative.heroObject.push_back(figure);
    made.push_back(figure);
  }
  for (const auto& variable : document.Variables) {
    if (!Contains(variable.Set, "Outfit")) continue;
    HeroPrefab* figure = narrative.FindHero(RemoveAll(variable.Set, "Outfit"));
    if (!figure) continue;
    for (const auto& option : variable.Images) {
      OutfitPrefab* record = MakeOutfitRecord(narrative, variable, option);
      if (!record) continue;
      if (auto* layer = figure->Layer(variable.Name)) {
        record->partOutfit = variable.Name;
        layer->push_back(record);
      }
    }
  }
  // The heroine is known to the stage at once; the others put on their first dress.
  for (HeroPrefab* figure : made) figure->Setup();
}

}  // namespace fw

namespace fw {

void FiguresWithoutPictures::HeroDownloder() {
  Runtime& rt = Runtime::Current();
  auto* narrative = rt.FindObjectOfType<Narrative>();
  auto* client = rt.FindObjectOfType<ParseJson>();
  if (narrative && client) CreateSeriesFigures(*narrative, client->seriaData);
}

void FiguresWithoutPictures::StatDownloader() {
  if (LoadingHelper* loading = LoadingHelper::Instance()) {
    loading->ProgressLoadImage = 100;
    loading->LoadingAnimation(true);
  }
}

FiguresWithoutPictures& BuildFiguresWithoutPictures(Element& parent) {
  return parent.AddChild("FiguresWithoutPictures").AddComponent<FiguresWithoutPictures>();
}

}  // namespace fw
