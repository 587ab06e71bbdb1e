/*
 * Draws the reader's stage (background, item, figures) and runs the dressing room where options
 * are previewed, paid for and put on. The Set methods look up an option record and put it on the
 * figure; SetHeroRoutine then draws what is worn, the heroine on the left views and the others on
 * the right. room_ steers the dressing room through kAnytimeAsked, kOpen, kClosing and kClosed,
 * and decides which calls are obeyed. Opening a room fills one list per layer, an index per layer
 * picks the option shown, ContinueButton settles the result and StartContinueButton closes the
 * room under a fade. Routines that wait for pictures or time recheck shared state where it may
 * have changed meanwhile.
 */
#include "stage/narrative.h"

#include <algorithm>

#include "assets/loading_helper.h"
#include "assets/preload_records.h"
#include "assets/texture_holder.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "server/parse_json.h"
#include "stage/hero_helper.h"
#include "stage/hero_prefab.h"
#include "stage/outfit_names.h"
#include "stage/outfit_prefab.h"
#include "stage/picture_layer.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"
#include "story/story_tale.h"

namespace fw {

namespace {

using outfit_names::RemoveAll;

// The position in this array is the index into chosen_, wornAtOpening_, keptUrls_ and the result
// of LeavingIn, and ContinueButton picks the outfit number by it (0 face, 1 decoration, 2 dress, 3
// hair). Reordering it means changing that choice too. Emotion is absent, so a room never offers
// one.
constexpr const char* kLayers[] = {"face", "decoration", "dress", "hair"};

// A null element is skipped, so a scene that lacks one of the optional views still runs.
void Show(Element* e, bool active) {
  if (e) e->SetActive(active);
}

void SetText(Element* e, const std::string& text) {
  if (e) e->EnsureText().text = text;
}

// The front entry of a worn list is the option drawn; nullptr stands for an empty layer.
OutfitPrefab* Worn(const std::vector<OutfitPrefab*>& worn) { return worn.empty() ? nullptr : worn.front(); }

}  // namespace

// The order of the first two calls matters: switching the room off makes the dressing button
// pressable, and the next call takes that back until something enables it. References already set
// are kept; the others are searched for in the scene.
void Narrative::Start() {
  DressingRoomSwitch(Off);
  DressingBttnInteractble(false);
  auto& rt = Runtime::Current();
  if (!storyTale) storyTale = rt.FindObjectOfType<StoryTale>();
  if (!parseJson) parseJson = rt.FindObjectOfType<ParseJson>();
  if (!sayDialog) sayDialog = rt.FindObjectOfType<DressingPanels>();
  if (!heroHelper) heroHelper = rt.FindObjectOfType<HeroHelper>();
  if (!textureHolderWardrobe && BackgoundWardrobe)
    textureHolderWardrobe = BackgoundWardrobe->GetComponent<TextureHolder>();
}

// --- stage ---------------------------------------------------------------------------------

void Narrative::Visible(Element* image) {
  // Changes the colour alone: the picture and the active flag stay, so a view hidden by Invisible
  // can be brought back without setting its picture again.
  if (image) image->EnsurePicture().color = visible;
}

void Narrative::Invisible(Element* image) {
  if (image) image->EnsurePicture().color = invisible;
}

// Null entries are skipped and the first match wins. The result is nullptr when no figure has the
// name, which the callers have to test.
HeroPrefab* Narrative::FindHero(const std::string& Name) const {
  for (HeroPrefab* hero : heroObject)
    if (hero && hero->Name == Name) return hero;
  return nullptr;
}

std::optional<StageFigure> Narrative::Heroine() const {
  if (!GGprefab) return std::nullopt;
  return StageFigure{GGprefab->Id, GGprefab->Name, GGprefab->Title};
}

std::vector<StageFigure> Narrative::Figures() const {
  std::vector<StageFigure> out;
  for (const HeroPrefab* figure : heroObject)
    if (figure) out.push_back({figure->Id, figure->Name, figure->Title});
  return out;
}

// Hides the views by colour and keeps Left_IdStorage and Right_IdStorage. When the same figure is
// drawn again, unchanged layers only need to be made visible, and an unchanged emotion comes back
// without a new fade.
void Narrative::ClearHero() {
  for (Element* view : {Face, Emotion, Decoration, Dress, Hair, rightFace, rightEmotion, rightDress, middle})
    Invisible(view);
  shownHero = 0;
  shownEmotion.clear();
}

// Ids arrive as text and are matched against the decimal form of the record's number. An id found
// nowhere leaves the item on show as it was. With active false the id is not looked at and
// whatever is shown goes away.
void Narrative::SetItem(const std::string& id, bool active) {
  auto showItem = [this, &id](const ImagePtr& picture, bool withPicture) {
    Show(itemBG, true);
    Show(itemImage, true);
    Show(itemName, true);
    if (withPicture && itemImage) itemImage->EnsurePicture().image = picture;
    shownItem = id;
  };
  if (!active) {
    Show(itemBG, false);
    Show(itemImage, false);
    Show(itemName, false);
    shownItem.clear();
    return;
  }
  for (ItemPrefab* item : AllItem)
    if (item && std::to_string(item->id) == id) return showItem(item->texture, true);
  // Offline play makes no item records: the document alone says the item exists.
  if (AllItem.empty() && parseJson)
    for (const auto& item : parseJson->seriaData.Items)
      if (std::to_string(item.Id) == id) return showItem(nullptr, false);
}

void Narrative::SetActive(Element* go, bool toggle) { Show(go, toggle); }

void Narrative::SetBackground(int backgroundId) { StartRoutine(SetBackgroundRoutine(backgroundId)); }

// Finds the record, loads its picture if needed, shows it on the normal or the wide view and frees
// the picture of an older background. The wait in the middle lets other calls run, which is why
// each call takes a number.
Routine Narrative::SetBackgroundRoutine(int backgroundId) {
  BackgroundTexture* record = nullptr;
  for (BackgroundTexture* b : backgroundTexture)
    if (b && b->Id == backgroundId) {
      record = b;
      break;
    }
  if (!record) {
    // Offline play makes no background records: the document alone says the background exists.
    if (backgroundTexture.empty() && parseJson)
      for (const auto& background : parseJson->seriaData.Backgrounds)
        if (background.Id == backgroundId) {
          shownBackground = backgroundId;
          Show(mainBackground, true);
          Show(mainBackgroundWide, false);
          break;
        }
    co_return;
  }
  // Counted only once there is a record: an id without one changes nothing, not even a pending picture.
  const uint64_t call = ++backgroundCalls_;
  if (!record->texture) {
    record->LoadTexture();
    co_await WaitUntil([record] { return record->texture != nullptr; });
  }
  // A later background was asked for while this picture was on its way: it must not cover it.
  if (call != backgroundCalls_) co_return;
  const ImagePtr& picture = record->texture;
  shownBackground = backgroundId;
  // The wide view takes pictures at least 1080 wide and exactly 1280 high: 1920 by 1280 goes
  // there, while 720 by 1280 and 1920 by 1080 go to the normal view. The other view is hidden in
  // either case, so one background shows at a time.
  if (picture->SourceWidth() >= 1080 && picture->SourceHeight() == 1280) {
    Show(mainBackgroundWide, true);
    Show(mainBackground, false);
    if (mainBackgroundWide) mainBackgroundWide->EnsurePicture().image = picture;
  } else {
    if (mainBackground) mainBackground->EnsurePicture().image = picture;
    Show(mainBackground, true);
    Show(mainBackgroundWide, false);
  }
  // Keeps the records shown, oldest first, to limit how many pictures stay loaded. When the oldest
  // is the very background just shown, it takes this branch, so the picture now on screen is not
  // the one destroyed below.
  if (ActiveBackTexture.size() < 3 || ActiveBackTexture.front()->Id == record->Id) {
    ActiveBackTexture.push_back(record);
  } else {
    // With A, B and C listed and D shown, A loses its texture and the list becomes B, C. The
    // record of A remains, and asking for A again loads its picture anew through the null test
    // above.
    ActiveBackTexture.front()->DestroyTexture();
    ActiveBackTexture.erase(ActiveBackTexture.begin());
  }
}

// The catalogue is asked first, with the variable of the heroine's face options, because it may
// have to create the record that the loop then looks for. The figure's name is what remains of
// heroName once "Outfit" is removed.
void Narrative::SetFace(const std::string& faceValue, const std::string& heroName) {
  if (heroHelper && GGprefab && !GGprefab->face.empty())
    heroHelper->FinderOutfitSeriaData(GGprefab->face.front()->VarId, faceValue);
  HeroPrefab* hero = FindHero(RemoveAll(heroName, "Outfit"));
  if (!hero) return;
  for (OutfitPrefab* record : hero->face) {
    if (record->Value == faceValue) {
      hero->OutfitDressed(record);
      return;
    }
  }
}

// Matches are collected before any is put on, so the walk over hero->dress has ended when
// OutfitDressed runs. Each match is put on in list order, whereas SetFace and SetHair stop at the
// first.
void Narrative::SetDress(const std::string& Hero, const std::string& Value) {
  std::string name = RemoveAll(Hero, "Outfit");
  HeroPrefab* hero = FindHero(name);
  if (!hero) {
    Log("Героя с таким именем " + name + " - нет");
    return;
  }
  std::vector<OutfitPrefab*> matching;
  for (OutfitPrefab* record : hero->dress)
    if (record->Value == Value) matching.push_back(record);
  for (OutfitPrefab* record : matching) hero->OutfitDressed(record);
}

void Narrative::SetHair(const std::string& Value) {
  if (!GGprefab) return;
  for (OutfitPrefab* record : GGprefab->hair) {
    if (record->Value == Value) {
      GGprefab->OutfitDressed(record);
      return;
    }
  }
}

void Narrative::SetDecoration(const std::string& value, const std::string& setVariable) {
  StartRoutine(SetDecorationRoutine(value, setVariable));
}

// The strings are taken by value because the routine can outlive the call that started it;
// references to the caller's strings could dangle after the wait. SetHeroRoutine takes its emotion
// by value for the same reason.
Routine Narrative::SetDecorationRoutine(std::string value, std::string setVariable) {
  // Stays 0 when no local variable named "decoration" has the given Set, and the catalogue is then
  // asked with 0.
  int varId = 0;
  if (auto* vm = VariableManager::Instance())
    for (const auto& v : vm->LocalVariable)
      if (v && v->Name == "decoration" && v->Set == setVariable) {
        varId = v->VarId;
        break;
      }
  Log(std::to_string(varId) + value);
  // Has to come before the search below, since this call may create the record being searched for.
  if (heroHelper) heroHelper->FinderOutfitSeriaData(varId, value);
  if (!GGprefab) co_return;
  OutfitPrefab* record = nullptr;
  for (OutfitPrefab* r : GGprefab->decoration)
    if (r->Value == value) {
      record = r;
      break;
    }
  if (!record) co_return;
  // Pictures come only through the catalogue; without one (offline play) none will arrive.
  if (heroHelper && !record->texture) co_await WaitUntil([record] { return record->texture != nullptr; });
  if (GGprefab) GGprefab->OutfitDressed(record);
}

void Narrative::SetHero(int HeroId, const std::string& emotion) { StartRoutine(SetHeroRoutine(HeroId, emotion)); }

// First puts on the emotion asked for, then draws the figure from its worn lists. An unknown id
// changes nothing. An empty emotion leaves the worn emotion as it is, and that one is drawn.
Routine Narrative::SetHeroRoutine(int HeroId, std::string emotion) {
  HeroPrefab* hero = nullptr;
  for (HeroPrefab* h : heroObject)
    if (h && h->Id == HeroId) {
      hero = h;
      break;
    }
  if (!hero) co_return;
  shownHero = HeroId;
  shownEmotion = emotion;
  if (!emotion.empty()) {
    for (OutfitPrefab* record : hero->emotion) {
      // Emotion records are found by a joined name, the emotion followed directly by the figure's
      // faceName, not by Value.
      if (record->nameOutfit != emotion + hero->faceName) continue;
      // An emotion already worn is not put on a second time, so OutfitDressed runs only on a real
      // change.
      bool same = !hero->emotion_dressed.empty() && hero->emotion_dressed.front()->Value == record->Value;
      if (!same) hero->OutfitDressed(record);
      break;
    }
  }
  // Waits for a picture only when the catalogue can bring one.
  const bool pictures = heroHelper != nullptr;
  auto present = [](OutfitPrefab* record) { return [record] { return record->texture != nullptr; }; };

  if (hero->itsGG) {
    for (Element* view : {rightFace, rightEmotion, rightDress}) Invisible(view);
    // Each layer's picture is set again only when the shown option changes.
    // A picture that arrived after the option was put on is taken up the next time she is drawn.
    auto layer = [](const std::vector<OutfitPrefab*>& worn, std::string& shown, Element* view) {
      if (worn.empty()) return;
      const bool stale = view && view->picture && view->picture->image != worn.front()->texture;
      if (worn.front()->Value != shown || stale) {
        shown = worn.front()->Value;
        PictureLayer::Show(view, worn.front());
      }
    };
    // Visible follows even when the layer's picture is unchanged, because ClearHero or another
    // speaker may have hidden the view by colour since it was last drawn.
    layer(hero->face_dressed, Left_IdStorage.face_value, Face);
    Visible(Face);
    if (!hero->decoration_dressed.empty()) {
      layer(hero->decoration_dressed, Left_IdStorage.decoration_value, Decoration);
      Visible(Decoration);
    }
    layer(hero->dress_dressed, Left_IdStorage.dress_value, Dress);
    Visible(Dress);
    layer(hero->hair_dressed, Left_IdStorage.hair_value, Hair);
    Visible(Hair);
    if (!hero->emotion_dressed.empty()) {
      OutfitPrefab* worn = hero->emotion_dressed.front();
      if (worn->Value != Left_IdStorage.emotion_value) {
        // Stored before the waits below. A second call for the same emotion during them finds the
        // values equal and just makes the view visible instead of starting another fade.
        Left_IdStorage.emotion_value = worn->Value;
        if (pictures && !worn->texture) co_await WaitUntil(present(worn));
        PictureLayer::Show(Emotion, worn);
        co_await WaitSeconds(0.1);
        StartRoutine(SmoothColor(Face, Emotion, invisible, visible, 0.5f));
      } else {
        Visible(Emotion);
      }
    }
  } else {
    // rightFace is missing from this list because it is given a picture and made visible below in
    // every case.
    for (Element* view : {Face, Emotion, Decoration, Dress, Hair, rightDress, rightEmotion}) Invisible(view);
    if (!hero->dress_dressed.empty()) {
      PictureLayer::Show(rightDress, Worn(hero->dress_dressed));
      Visible(rightDress);
    }
    // A figure without a worn face is drawn from its own portrait: HeroPrefab carries a texture
    // just as an option does. The cast gives both arms of the choice the common type Component*.
    PictureLayer::Show(rightFace,
                       hero->face_dressed.empty() ? static_cast<Component*>(hero) : Worn(hero->face_dressed));
    Visible(rightFace);
    if (!hero->emotion_dressed.empty()) {
      OutfitPrefab* worn = hero->emotion_dressed.front();
      // Keyed with the variable so that two characters with the same emotion value do not share it.
      const std::string shown = worn->Value + std::to_string(worn->VarId);
      if (shown != Right_IdStorage.emotion_value) {
        // For value 3 and VarId 12 the stored key is "312". As on the left side, it is stored
        // before the waits so that a repeated call does not fade twice.
        Right_IdStorage.emotion_value = shown;
        if (pictures && !worn->texture) co_await WaitUntil(present(worn));
        PictureLayer::Show(rightEmotion, worn);
        co_await WaitSeconds(0.1);
        StartRoutine(SmoothColor(rightFace, rightEmotion, invisible, visible, 0.5f));
      } else {
        Visible(rightEmotion);
      }
    }
  }
}

// Moves the image's colour from startColor towards endColor, one step per frame. control_image is
// the face beneath: once its alpha is 0 the figure has been hidden, so the image is hidden too and
// the fade ends. Without a control image the fade runs its full time.
Routine Narrative::SmoothColor(Element* control_image, Element* image, Color startColor, Color endColor, float time) {
  if (!image) co_return;
  image->EnsurePicture().color = startColor;
  float elapsed = 0;
  do {
    if (control_image && control_image->EnsurePicture().color.a == 0) {
      Invisible(image);
      co_return;
    }
    Picture& picture = image->EnsurePicture();
    // The factor is applied to the current colour, not to startColor, so the change runs ahead of
    // a straight line. With time 0.5 and frames of 0.1 the factors are 0, 0.2, 0.4 and so on;
    // after the third step 0.8 times 0.6, or 0.48, of the distance is left. A time of 0 gives
    // factor 1 and reaches endColor on the first pass.
    const float factor = time > 0 ? elapsed / time : 1.0f;
    const Color& c = picture.color;
    picture.color = {c.r + (endColor.r - c.r) * factor, c.g + (endColor.g - c.g) * factor,
                     c.b + (endColor.b - c.b) * factor, c.a + (endColor.a - c.a) * factor};
    elapsed += Runtime::Current().DeltaTime();
    co_await NextFrame();
  } while (elapsed <= time);
}

// --- dressing room -----------------------------------------------------------------------------

std::vector<OutfitPrefab*>* Narrative::RoomList(const std::string& part) {
  // A layer word outside kLayers, such as "emotion", gives nullptr. Code that passes a record's
  // partOutfit has to test for that; loops over kLayers dereference the result directly. A new
  // layer needs an entry here, in the four lookups below and in kLayers.
  if (part == "face") return &face_roomList;
  if (part == "decoration") return &decoration_roomList;
  if (part == "dress") return &dress_roomList;
  if (part == "hair") return &hair_roomList;
  return nullptr;
}

int* Narrative::RoomIndex(const std::string& part) {
  if (part == "face") return &faceNum;
  if (part == "decoration") return &decorationNum;
  if (part == "dress") return &dressNum;
  if (part == "hair") return &hairNum;
  return nullptr;
}

Element* Narrative::RoomView(const std::string& part) {
  if (part == "face") return face_room;
  if (part == "decoration") return decoration_room;
  if (part == "dress") return dress_room;
  if (part == "hair") return hair_room;
  return nullptr;
}

Element* Narrative::TabIcon(const std::string& part) {
  if (part == "face") return faceObject;
  if (part == "decoration") return decorationObject;
  if (part == "dress") return dressObject;
  if (part == "hair") return hairObject;
  return nullptr;
}

// Entry 0 is the icon of an unselected tab and entry 1 that of the selected one, as
// ChangeTargetColor and SelectTab use them.
std::array<ImagePtr, 2>* Narrative::TabSprites(const std::string& part) {
  if (part == "face") return &faceSprite;
  if (part == "decoration") return &decorationSprite;
  if (part == "dress") return &dressSprite;
  if (part == "hair") return &hairSprite;
  return nullptr;
}

// An index outside the list is put back to 0 and stored, so one left over from a longer list
// cannot read past the end: index 3 with two options becomes 0. An empty list gives nullptr.
OutfitPrefab* Narrative::ShownOption(const std::string& part) {
  auto* list = RoomList(part);
  int* index = RoomIndex(part);
  if (!list || !index || list->empty()) return nullptr;
  if (*index < 0 || static_cast<std::size_t>(*index) >= list->size()) *index = 0;
  return (*list)[static_cast<std::size_t>(*index)];
}

// The hearts an option costs her now: nothing when owned or when her hearts are free.
int Narrative::PriceOf(const OutfitPrefab* option) const {
  auto* vm = VariableManager::Instance();
  if (!option || option->cost <= 0 || (vm && vm->coinsFree) || CheckShopOutfit(option)) return 0;
  return option->cost;
}

// One reading of the room, used for the price box and for confirming alike. A paid option counts
// only when she stepped to it: one that is merely first in its list is not put on.
std::array<Narrative::Leaving, 4> Narrative::LeavingIn() {
  std::array<Leaving, 4> out;
  // An entry left unfilled has no option to wear, which ContinueButton takes as a layer she leaves
  // alone. With a free dress on view and a hair option of 30 that she has not stepped to, only the
  // dress is filled in; once she steps to the hair, it is filled in as charged.
  for (std::size_t i = 0; i < 4; ++i) {
    OutfitPrefab* shown = ShownOption(kLayers[i]);
    if (!shown) continue;
    const bool paid = PriceOf(shown) > 0;
    if (paid && !chosen_[i]) continue;
    out[i] = {shown, paid};
  }
  return out;
}

int Narrative::RoomPrice() {
  int total = 0;
  for (const Leaving& l : LeavingIn())
    if (l.charged) total += PriceOf(l.wear);
  return total;
}

void Narrative::ShowPrice() {
  // The two figures can differ. When a tab opens on an option of 30 that she has not stepped to,
  // the total reads 0 while the option's own price reads 30.
  SetText(OutfitCostText, std::to_string(RoomPrice()));
  // The option shown: what it alone costs, beside the room's total; nothing for one she may wear.
  SetText(optionPriceText, currentCostOutfit > 0 ? "Цена: " + std::to_string(currentCostOutfit) + " ♥" : "");
  if (optionPriceText) optionPriceText->SetActive(currentCostOutfit > 0);
}

// A room starts with nothing chosen and remembers what she wore, for the layers she leaves alone.
void Narrative::BeginRoom() {
  room_ = Room::kOpen;
  chosen_ = {};
  // The copy has to be made before any option is stepped through, because DressedHero overwrites
  // the worn list directly for its preview. ContinueButton puts these copies back for layers left
  // alone.
  for (std::size_t i = 0; i < 4; ++i) {
    auto* worn = dressingHero ? dressingHero->Dressed(kLayers[i]) : nullptr;
    wornAtOpening_[i] = worn ? *worn : std::vector<OutfitPrefab*>{};
  }
}

// A story room shows first the first option that costs her nothing; a layer whose options are all
// paid shows the first one, which she leaves in only when she steps to it.
void Narrative::FirstCostless(const std::string& part) {
  const auto& list = *RoomList(part);
  // An owned option counts as costless whatever its listed cost, since PriceOf is asked. Prices
  // 20, 0, 10 give index 1.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (PriceOf(list[i]) == 0) {
      *RoomIndex(part) = static_cast<int>(i);
      return;
    }
  *RoomIndex(part) = 0;
}

void Narrative::Dressing(const std::vector<Outfit>& outfits, const std::string& heroName) {
  // Raising the request number makes the waiting DressingAnytime end itself when it resumes. It
  // then never reaches its own FadeIn, so the fade begun by StartDressingAnytime is undone here.
  if (room_ == Room::kAnytimeAsked) {
    // The anytime room asked for under the fade gives way to the story's room.
    ++anytimeAsked_;
    isDressingAnytime = false;
    room_ = Room::kClosed;
    if (auto* loading = LoadingHelper::Instance()) loading->FadeIn();
  }
  if (room_ != Room::kClosed) {
    if (isDressingAnytime) {
      // The anytime room is open or closing: the story's room opens when it has closed.
      storyWaits_ = StoryRoom{outfits, heroName};
      // One request is held; a later one replaces it. StartContinueButton opens it after the
      // anytime room has closed.
      return;
    }
    LogWarning("Dressing room: a story room asked for while one is open; ignored");
    return;
  }
  OpenStoryRoom(outfits, heroName);
}

// The steps depend on each other. The figure is found before BeginRoom copies what it wears, the
// lists are filled and priced before FirstCostless picks from them, and a tab is selected last
// because SelectTab refuses an empty layer or a room that is not open.
void Narrative::OpenStoryRoom(const std::vector<Outfit>& outfits, const std::string& heroName) {
  ClearHero();
  StartRoutine(UpdateUI());
  auto* vm = VariableManager::Instance();
  const bool free = vm && vm->coinsFree;
  dressingHero = FindHero(heroName);
  if (!dressingHero) LogWarning("Dressing room: no figure named " + heroName);
  // Free offers to the heroine are gathered here and handed to AddOutfitSession when the room is
  // confirmed, whether or not she puts them on.
  if (dressingHero && dressingHero->Name == "GG")
    for (const auto& offer : outfits)
      if (offer.Cost == 0) dressRoomOutfit.push_back(offer);
  DressingRoomSwitch(OnDress);
  BeginRoom();

  for (const auto& offer : outfits) {
    // A record's element is named by its VarId and Value written together: 12 and 3 give "123".
    const std::string key = std::to_string(offer.VarId) + std::to_string(offer.Value);
    for (OutfitPrefab* record : AllOutfit) {
      if (record->element().name() != key) continue;
      auto* list = RoomList(record->partOutfit);
      if (list) {
        // Title and cost are written on the shared record, which stays in AllOutfit after the room
        // closes, so they hold beyond this room.
        record->Title = offer.Title;
        record->cost = offer.Cost;
        list->push_back(record);
      }
      if (CheckShopOutfit(record) || free) record->cost = 0;
      // The search ends at the first match that belongs to a room layer; a match of another layer
      // does not stop it.
      if (list) break;
    }
  }
  // The paid-answer strip follows the prices as they now stand.
  if (Element* scoreUI = sayDialog ? sayDialog->ScoreUI() : nullptr)
    for (const char* part : kLayers)
      for (OutfitPrefab* record : *RoomList(part))
        if (PriceOf(record) > 0) scoreUI->SetActive(true);

  WriteCounts();

  // Previews: each layer's first costless option, else what she wears.
  auto preview = [this](const char* part, Element* view) {
    // Sets the layer's index and then draws the first of these that exists: a costless option,
    // what she wears, the paid option. A paid one is thus previewed unasked only when she wears
    // nothing there. The result is false when there is nothing to draw.
    FirstCostless(part);
    OutfitPrefab* shown = ShownOption(part);
    auto* worn = dressingHero ? dressingHero->Dressed(part) : nullptr;
    if (shown && PriceOf(shown) == 0)
      PictureLayer::Show(view, shown);
    else if (worn && !worn->empty())
      PictureLayer::Show(view, Worn(*worn));
    else if (shown)
      PictureLayer::Show(view, shown);
    else
      return false;
    return true;
  };
  preview("face", face_room);
  Show(face_room, true);
  if (preview("decoration", decoration_room)) Show(decoration_room, true);
  if (dress_roomList.empty() && dressingHero && dressingHero->dress_dressed.empty() && !dressingHero->dress.empty())
    dress_roomList.push_back(dressingHero->dress.front());  // she is shown in something
  preview("dress", dress_room);
  Show(dress_room, true);
  preview("hair", hair_room);
  Show(hair_room, true);

  // Opens on the dresses only when the heroine has more than one to choose from; otherwise on the
  // first of face, hair and decoration that has options.
  if (dressingHero && dressingHero->Name == "GG" && dress_roomList.size() > 1)
    DressTarget();
  else if (!face_roomList.empty())
    FaceTarget();
  else if (!hair_roomList.empty())
    HairTarget();
  else
    DecorationTarget();
  // Needed even though SelectTab shows the price too: with every list empty SelectTab returns
  // early, and the box would keep the amount of an earlier room.
  ShowPrice();
}

void Narrative::StartDressingAnytime() {
  // One room at a time: the dressing button stays pressable under an open or closing room.
  if (room_ != Room::kClosed) return;
  if (auto* loading = LoadingHelper::Instance()) loading->FadeOut();
  // Set at once, not when the room appears, so that a second press during the fade is turned away
  // by the test above.
  room_ = Room::kAnytimeAsked;
  StartRoutine(DressingAnytime(1.5f));
}

Routine Narrative::DressingAnytime(float delay) {
  const uint64_t request = ++anytimeAsked_;
  room_ = Room::kAnytimeAsked;
  if (sayDialog) sayDialog->ClearAllDialog();
  isDressingAnytime = true;
  dressingHero = GGprefab;
  // Everything she owns: the free options she was given and the ones she bought.
  std::vector<Outfit> offers;
  // Adds each pair of VarId and value once and asks the catalogue for its record right away, so
  // the picture can load during the fade-out.
  auto offer = [&offers, this](int32_t varId, int32_t value, const std::string& title) {
    for (const Outfit& o : offers)
      if (o.VarId == varId && o.Value == value) return;
    if (heroHelper) heroHelper->FinderOutfitSeriaData(varId, std::to_string(value));
    Outfit o;
    o.VarId = varId;
    o.Value = value;
    o.Title = title;
    offers.push_back(o);
  };
  if (auto* vm = VariableManager::Instance()) {
    // Session outfits go first because they carry titles. A purchase of the same option is then
    // dropped as a duplicate, and its empty title does not replace the real one.
    for (const auto& owned : vm->SessionOutfits) offer(owned.VarId, VariableManager::ToInt(owned.Value), owned.Title);
    for (const auto& bought : vm->PaysOutfit) offer(bought.VarId, bought.Value, "");
  }
  co_await WaitSeconds(delay);
  if (request != anytimeAsked_) co_return;  // a story room opened meanwhile
  ClearHero();
  // Read before the switch below hides the button; StartContinueButton puts this state back on
  // closing.
  advanceShownBefore_ = playStoryButton && playStoryButton->activeSelf();
  DressingRoomSwitch(OnDressAnytime);
  BeginRoom();
  if (dressingHero) {
    // Worn options enter the lists first, so they stay in front when the duplicates are removed
    // below.
    for (const char* part : kLayers)
      if (auto* worn = dressingHero->Dressed(part); worn && !worn->empty()) RoomList(part)->push_back(worn->front());
  }
  for (const Outfit& o : offers) {
    const std::string key = std::to_string(o.VarId) + std::to_string(o.Value);
    for (OutfitPrefab* record : AllOutfit) {
      if (record->element().name() != key) continue;
      if (auto* list = RoomList(record->partOutfit)) {
        // A purchase comes without a title, so an existing title on the record is kept.
        if (!o.Title.empty() || record->Title.empty()) record->Title = o.Title;
        list->push_back(record);
      }
    }
  }
  for (const char* part : kLayers) {
    auto& list = *RoomList(part);
    std::vector<OutfitPrefab*> unique;
    // Keeps the first occurrence and the order: worn A followed by owned B, A, C becomes A, B, C.
    for (OutfitPrefab* record : list)
      if (std::find(unique.begin(), unique.end(), record) == unique.end()) unique.push_back(record);
    list = std::move(unique);
    // She re-dresses in what she owns or wears: a price left on a record by an earlier story room
    // is not charged again.
    for (OutfitPrefab* record : list) record->cost = 0;
  }
  currentCostOutfit = 0;
  WriteCounts();
  if (dressingHero) {
    for (const char* part : kLayers) {
      auto* worn = dressingHero->Dressed(part);
      if (!worn || worn->empty()) continue;
      OutfitPrefab* wornOption = worn->front();
      PictureLayer::Show(RoomView(part), wornOption);
      Show(RoomView(part), true);
      const auto& list = *RoomList(part);
      // Points the index at the option she wears, so stepping starts from what the preview shows.
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->Key() == wornOption->Key()) *RoomIndex(part) = static_cast<int>(i);
    }
  }
  DressTarget();
  ShowPrice();
  co_await WaitSeconds(delay);
  if (auto* loading = LoadingHelper::Instance()) loading->FadeIn();
}

// The number is written on the first child of each counter element.
void Narrative::WriteCounts() {
  auto count = [](Element* counter, std::size_t n) {
    if (counter) SetText(counter->Child(0), std::to_string(n));
  };
  count(faceCount, face_roomList.size());
  count(decorationCount, decoration_roomList.size());
  count(dressCount, dress_roomList.size());
  count(hairCount, hair_roomList.size());
}

// Off empties the layer lists, so whatever still needs them, such as DestroyTexture, has to run
// first. It also makes the dressing button pressable again, which a story room had switched off.
void Narrative::DressingRoomSwitch(const std::string& activ) {
  auto setPressable = [this](bool pressable) {
    if (dressingBttn) dressingBttn->EnsureButton().interactable = pressable;
  };
  if (activ == OnDressAnytime) {
    Show(dressingRoom, true);
    Show(BackgroundDressingRoom, true);
    // The cost box has no use here, since every option in an anytime room has its cost set to 0.
    Show(CostOutfitObject, false);
    Show(playStoryButton, false);
  } else if (activ == OnDress) {
    Show(dressingRoom, true);
    Show(CostOutfitObject, true);
    Show(playStoryButton, false);
    setPressable(false);
  } else if (activ == Off) {
    Show(BackgroundDressingRoom, false);
    Show(dressingRoom, false);
    face_roomList.clear();
    decoration_roomList.clear();
    dress_roomList.clear();
    hair_roomList.clear();
    SetText(itemNameText, "");
    if (sayDialog && sayDialog->ScoreUI()) sayDialog->ScoreUI()->SetActive(false);
    setPressable(true);
    // A closing room gives the advance back itself, together with its own advance: a tap under
    // the closing fade would move the story on twice.
    if (room_ != Room::kClosing) Show(playStoryButton, true);
  }
}

// For these two series ids a request to enable the button is ignored and its state stays as it is;
// a request to disable it goes through for any series.
void Narrative::DressingBttnInteractble(bool activ) {
  if (activ) {
    auto* storage = StorageData::Instance();
    const std::string& serie = storage ? storage->startSerie.Session.SerieId : std::string();
    if (!serie.empty() && (VariableManager::ToInt(serie) == 1896 || VariableManager::ToInt(serie) == 1897)) return;
  }
  if (dressingBttn) dressingBttn->EnsureButton().interactable = activ;
}

void Narrative::SelectTab(const std::string& part) {
  if (room_ != Room::kOpen) return;  // a confirmed room is frozen
  auto* list = RoomList(part);
  if (!list || list->empty()) return;
  // StepOption and DressedHero act on this layer, so it changes only once the layer is known to
  // have options.
  OutfitTarget = part;
  OutfitPrefab* option = ShownOption(part);
  SetText(itemNameText, option->Title);
  currentCostOutfit = PriceOf(option);
  ShowPrice();
  // All icons are reset first and the chosen one is set after; the other way round would wipe the
  // selection.
  ChangeTargetColor();
  if (Element* icon = TabIcon(part)) icon->EnsurePicture().image = (*TabSprites(part))[1];
}

void Narrative::FaceTarget() { SelectTab("face"); }
void Narrative::DecorationTarget() { SelectTab("decoration"); }
void Narrative::DressTarget() { SelectTab("dress"); }
void Narrative::HairTarget() { SelectTab("hair"); }

void Narrative::ChangeTargetColor() {
  for (const char* part : kLayers)
    if (Element* icon = TabIcon(part)) icon->EnsurePicture().image = (*TabSprites(part))[0];
}

void Narrative::ShowOption(const std::string& part) {
  OutfitPrefab* option = ShownOption(part);
  if (!option) return;
  SetText(itemNameText, option->Title);
  currentCostOutfit = PriceOf(option);
  ShowPrice();
  Element* view = RoomView(part);
  // Without a catalogue no picture will ever arrive, so the option is shown as it stands instead
  // of being waited for.
  if (option->texture || !heroHelper) {
    PictureLayer::Show(view, option);
  } else {
    // Its picture was freed by an earlier room: the preview keeps the last one until it is back.
    heroHelper->LoadStorageOutfit(option);
    StartRoutine(PictureWhenLoaded(option, view));
  }
  // Relies on currentCostOutfit having been set above, as it compares that price with her coins.
  DressedHero();
}

Routine Narrative::PictureWhenLoaded(OutfitPrefab* option, Element* view) {
  // The record's element may be destroyed during the wait, so it is held by a handle. The raw
  // option pointer is used again only after the handle has been found alive.
  ElementHandle record(&option->element());
  co_await WaitUntil([record] {
    Element* e = record.Get();
    auto* o = e ? e->GetComponent<OutfitPrefab>() : nullptr;
    return !o || o->texture != nullptr;
  });
  if (!record.Get() || room_ != Room::kOpen) co_return;
  // She may have stepped on during the wait; a picture that arrives late must not cover the option
  // now on view.
  if (ShownOption(option->partOutfit) == option) PictureLayer::Show(view, option);
}

void Narrative::StepOption(int delta) {
  if (room_ != Room::kOpen) return;  // a confirmed room is frozen
  auto* list = RoomList(OutfitTarget);
  if (!list || list->empty()) return;
  const int size = static_cast<int>(list->size());
  int& index = *RoomIndex(OutfitTarget);
  // Wraps at both ends. The inner sum keeps the result from going negative: with three options,
  // index 0 and delta -1 give -1, then 2; index 2 and delta 1 give 0.
  index = ((index + delta) % size + size) % size;
  // Marks the layer as chosen even when it has a single option and the index stays put, so
  // stepping is how she accepts a lone paid option. It precedes ShowOption because the total shown
  // there depends on it.
  for (std::size_t i = 0; i < 4; ++i)
    if (OutfitTarget == kLayers[i]) chosen_[i] = true;
  ShowOption(OutfitTarget);
}

void Narrative::DressingUpButton() { StepOption(1); }
void Narrative::DressingBackButton() { StepOption(-1); }

void Narrative::DressedHero() {
  auto* vm = VariableManager::Instance();
  // Compares her coins with this one option, not with the room's total; the total is checked in
  // ContinueButton. An option beyond her means is drawn in the room but not put on the figure.
  if (!vm || vm->coins < currentCostOutfit || !dressingHero) return;
  OutfitPrefab* option = ShownOption(OutfitTarget);
  auto* worn = dressingHero->Dressed(OutfitTarget);
  if (option && worn) *worn = {option};  // a preview: nothing is reported
}

// Owned means given in the session or bought. The option's Value is text, so it is turned into a
// number to compare with both lists. Without a VariableManager nothing counts as owned.
bool Narrative::CheckShopOutfit(const OutfitPrefab* outfitPrefab) const {
  auto* vm = VariableManager::Instance();
  if (!vm || !outfitPrefab) return false;
  const int32_t value = VariableManager::ToInt(outfitPrefab->Value);
  for (const auto& o : vm->SessionOutfits)
    if (o.VarId == outfitPrefab->VarId && VariableManager::ToInt(o.Value) == value) return true;
  for (const auto& p : vm->PaysOutfit)
    if (p.VarId == outfitPrefab->VarId && p.Value == value) return true;
  return false;
}

// Confirming freezes the room: what she leaves in is read once, charged, reported and put on in
// this one step; the fade that follows only closes the room.
void Narrative::ContinueButton() {
  if (room_ != Room::kOpen) return;  // confirmed already, or not open
  auto* vm = VariableManager::Instance();
  if (!vm) return;
  // Read once before anything changes. The loop below records purchases, after which PriceOf gives
  // 0 for them, so it goes by the charged flag stored here.
  const std::array<Leaving, 4> leaving = LeavingIn();
  int price = 0;
  for (const Leaving& l : leaving)
    if (l.charged) price += PriceOf(l.wear);
  // Tests the sum of all layers. A dress of 30 and hair of 20 with 40 coins each pass as previews,
  // but 50 is refused. The room then stays open with nothing charged or reported.
  if (!vm->coinsFree && vm->coins < price) {
    Log("no money");
    if (sayDialog) sayDialog->ShowShortfall(price, vm->coins);
    return;
  }
  // From here SelectTab, StepOption and a second confirmation return at once, so the reading above
  // stays valid and is charged a single time.
  room_ = Room::kClosing;
  if (price != 0) vm->CoinsMinus(price);
  if (dressingHero) dressingHero->AddOutfitSession(dressRoomOutfit);
  const int stepId = storyTale && storyTale->step ? storyTale->step->Id : 0;
  auto* storage = StorageData::Instance();
  const bool heroine = dressingHero && dressingHero->Name == "GG";
  for (std::size_t i = 0; i < 4; ++i) {
    const Leaving& l = leaving[i];
    auto* worn = dressingHero ? dressingHero->Dressed(kLayers[i]) : nullptr;
    if (!l.wear) {
      // Left alone: a preview of a paid option she did not take is undone.
      if (worn) *worn = wornAtOpening_[i];
      keptUrls_[i] = worn && !worn->empty() ? worn->front()->url : std::string();
      continue;
    }
    // Remembers the picture to keep: DestroyTexture frees the room's other options by comparing
    // their urls with this one.
    keptUrls_[i] = l.wear->url;
    if (dressingHero) dressingHero->OutfitDressed(l.wear);
    // The heroine's outfit numbers, read by the outfit conditions.
    if (storage && heroine) {
      int* number = i == 0   ? &storage->faceNum
                    : i == 1 ? &storage->decorationNum
                    : i == 2 ? &storage->dressNum
                             : &storage->hairNum;
      *number = VariableManager::ToInt(l.wear->Value);
    }
    if (!l.charged) continue;
    if (parseJson) parseJson->PayOutfit(stepId, *l.wear);
    // Owned from now on, everywhere: later rooms list it and do not charge for it again.
    vm->AddPaysOutfit({stepId, l.wear->VarId, VariableManager::ToInt(l.wear->Value)});
  }
  StartRoutine(StartContinueButton(1.5f));
}

// Waits for the fade-out, clears the room out of sight, waits again and then hands control back to
// the story. A room opened at any time returns to the same step; a story room moves the story on.
Routine Narrative::StartContinueButton(float delay) {
  if (auto* loading = LoadingHelper::Instance()) loading->FadeOut();
  co_await WaitSeconds(delay);
  // Has to run before the switch to Off, which empties the lists it walks.
  DestroyTexture();
  for (Element* view : {face_room, decoration_room, dress_room, hair_room}) Show(view, false);
  faceNum = decorationNum = dressNum = hairNum = 0;
  DressingRoomSwitch(Off);
  co_await WaitSeconds(delay);
  // Set after the switch to Off, which would otherwise show the advance button too early, and
  // before OpenStoryRoom, whose BeginRoom sets the state to open.
  room_ = Room::kClosed;
  if (isDressingAnytime) {
    isDressingAnytime = false;
    if (storyWaits_) {
      // The story reached a dressing step while this room was open: its room opens now, and the
      // advance stays hidden.
      StoryRoom waiting = std::move(*storyWaits_);
      // Cleared before the room opens, so the held request is used once.
      storyWaits_.reset();
      OpenStoryRoom(waiting.outfits, waiting.heroName);
    } else {
      Show(playStoryButton, advanceShownBefore_);
      if (storyTale) storyTale->SetupHero();
      // Comes last so that an open choice menu keeps the advance hidden, whatever state was
      // restored above.
      if (sayDialog && sayDialog->ChoiceMenuShown()) Show(playStoryButton, false);
    }
  } else {
    Show(playStoryButton, true);
    if (storyTale) storyTale->PlayStoryScene(true);
  }
  if (auto* l = LoadingHelper::Instance()) l->FadeIn();
}

// Frees pictures but keeps the records; ShowOption has the catalogue load a picture again when a
// later room needs it.
void Narrative::DestroyTexture() {
  for (std::size_t i = 0; i < 4; ++i)
    for (OutfitPrefab* option : *RoomList(kLayers[i]))
      if (option->url != keptUrls_[i]) option->DestroyTexture();
}

Routine Narrative::UpdateUI() {
  co_await WaitUntil([] {
    auto* loading = LoadingHelper::Instance();
    return !loading || loading->ProgressLoadImage >= 100;
  });
  // The amount is 0, so the call takes no coins; it is held back until loading has reached 100 or
  // there is no loading screen.
  if (auto* vm = VariableManager::Instance()) vm->CoinsMinus(0);
}

}  // namespace fw
