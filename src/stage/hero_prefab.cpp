/*
 * Keeps, per layer, the options a character has and the one it wears. HeroHelper creates the
 * figure and fills the option lists; Setup then settles the role and starts LoadDressedOutfit,
 * which waits for the pictures and dresses the figure again from the session variables. Changes of
 * clothes go through OutfitDressed, which updates the worn list, reports to VariableManager and,
 * for the heroine, switches the dressing button. Lookups go by the name of a record's element,
 * which is the key HeroHelper gave it.
 */
#include "stage/hero_prefab.h"

#include "assets/loading_helper.h"
#include "platform/log.h"
#include "platform/runtime.h"
#include "stage/hero_helper.h"
#include "stage/narrative.h"
#include "stage/outfit_names.h"
#include "stage/outfit_prefab.h"
#include "state/variable_manager.h"

namespace fw {

void HeroPrefab::Start() { Setup(); }

void HeroPrefab::Setup() {
  // Setup may be called early and again by Start; without this guard the restoring routine would
  // run twice.
  if (setUp_) return;
  setUp_ = true;
  if (!narrative) narrative = Runtime::Current().FindObjectOfType<Narrative>();
  if (!heroHelper)
    heroHelper =
        narrative && narrative->heroHelper ? narrative->heroHelper : Runtime::Current().FindObjectOfType<HeroHelper>();
  heroPrefab = this;
  if (Type == 1) {
    itsGG = true;
    changeOutfit = true;
    if (narrative) narrative->GGprefab = this;
  } else if (Type == 0) {
    itsGG = false;
  }
  // Waits at least two seconds before dressing anything, so a saved dress replaces the first dress
  // put on below.
  StartRoutine(LoadDressedOutfit());
  StartRoutine(ChangerFace(2));
  // Every character but the heroine starts in its first dress.
  if (!dress.empty() && !changeOutfit) OutfitDressed(dress.front());
}

std::vector<OutfitPrefab*>* HeroPrefab::Layer(const std::string& part) {
  if (part == "face") return &face;
  if (part == "emotion") return &emotion;
  if (part == "decoration") return &decoration;
  if (part == "dress") return &dress;
  if (part == "hair") return &hair;
  return nullptr;
}

std::vector<OutfitPrefab*>* HeroPrefab::Dressed(const std::string& part) {
  if (part == "face") return &face_dressed;
  if (part == "emotion") return &emotion_dressed;
  if (part == "decoration") return &decoration_dressed;
  if (part == "dress") return &dress_dressed;
  if (part == "hair") return &hair_dressed;
  return nullptr;
}

// Goes through the lists to the end, so when two records share a name the last one wins.
OutfitPrefab* HeroPrefab::OutfitFinder(const std::string& outfitName) const {
  OutfitPrefab* found = nullptr;
  for (const auto* list : {&face, &dress, &decoration, &hair, &emotion})
    for (OutfitPrefab* record : *list)
      if (record && record->element().name() == outfitName) found = record;
  return found;
}

// Leaves out the emotion list, which OutfitFinder does search.
bool HeroPrefab::OutfitCheck(const std::string& outfitName) const {
  for (const auto* list : {&face, &decoration, &dress, &hair})
    for (OutfitPrefab* record : *list)
      if (record && record->element().name() == outfitName) return true;
  return false;
}

void HeroPrefab::OutfitDressed(OutfitPrefab* outfitDressed) {
  if (!outfitDressed) return;
  // Worn at once; the picture follows when it arrives.
  if (!outfitDressed->texture && heroHelper) heroHelper->LoadStorageOutfit(outfitDressed);
  const std::string& part = outfitDressed->partOutfit;
  if (part == "face") {
    changeOutfit = true;
    faceName = "face" + outfitDressed->Value;
    StartRoutine(ChangerFace(0));
  }
  // The list is replaced, so a layer holds one worn option. This comes before the button test
  // below, which needs hair, face and dress all filled.
  if (auto* worn = Dressed(part)) *worn = {outfitDressed};
  if (auto* vm = VariableManager::Instance()) vm->AddChangeVariable(part, outfitDressed->Value, outfitDressed->VarId);
  if (itsGG && narrative)
    narrative->DressingBttnInteractble(!hair_dressed.empty() && !face_dressed.empty() && !dress_dressed.empty());
}

void HeroPrefab::AddOutfitSession(const std::vector<Outfit>& outfits) {
  auto* vm = VariableManager::Instance();
  if (outfits.empty() || !vm) {
    Log("AddOutfitSession");
    return;
  }
  for (const auto& offer : outfits) {
    // Offers carry the value as a number and session records as text: an offer 7/3 is skipped when
    // a record with VarId 7 and Value "3" exists.
    std::string value = std::to_string(offer.Value);
    bool owned = false;
    for (const auto& o : vm->SessionOutfits)
      if (o.VarId == offer.VarId && o.Value == value) owned = true;
    if (owned) continue;
    SessionOutfits record;
    record.VarId = offer.VarId;
    record.Title = offer.Title;
    record.Value = value;
    vm->AddSessionOutfit(record);
  }
  if (!vm->SessionOutfits.empty() && narrative) narrative->DressingBttnInteractble(true);
  Log("AddOutfitSession");
}

Routine HeroPrefab::LoadDressedOutfit() {
  co_await WaitSeconds(2);
  // Without a loading screen no series is being set up, so there is nothing to restore yet.
  co_await WaitUntil([] {
    LoadingHelper* loading = LoadingHelper::Instance();
    return loading && loading->ProgressLoadImage > 69;
  });
  auto* vm = VariableManager::Instance();
  // A figure without a name would collect every variable of the session.
  if (!vm || Name.empty()) co_return;
  // Collected first because OutfitDressed reports changes to the same VariableManager while the
  // second loop runs.
  std::vector<VariableRef> mine;
  for (const VariableRef& v : vm->LocalVariable)
    if (v && outfit_names::Contains(v->Set, Name)) mine.push_back(v);
  for (const VariableRef& v : mine) {
    // A value of "0" is skipped except for hair, whose option 0 can be restored.
    if (v->Value == "0" && v->Name != "hair") continue;
    if (v->Name != "face" && v->Name != "dress" && v->Name != "hair" && v->Name != "decoration" && v->Name != "Load")
      continue;
    const std::string key = outfit_names::Key(v->VarId, v->Value);
    _outfitName = key;
    // The record is made within this call, so OutfitFinder can find it right after; if none was
    // made, OutfitDressed ignores the null.
    if (!OutfitCheck(key) && heroHelper) heroHelper->FinderOutfitSeriaData(v->VarId, v->Value);
    OutfitDressed(OutfitFinder(key));
  }
}

// Pictures are shared references: one no longer shown is freed with its last holder, so there is
// nothing to sweep after the wait.
Routine HeroPrefab::ChangerFace(float delay) { co_await WaitSeconds(delay); }

}  // namespace fw
