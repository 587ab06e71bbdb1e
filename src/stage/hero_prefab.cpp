#include "stage/hero_prefab.h"

#include "platform/log.h"
#include "platform/runtime.h"
#include "stage/narrative.h"
#include "stage/outfit_prefab.h"
#include "state/variable_manager.h"

namespace fw {

void HeroPrefab::Start() { Setup(); }

void HeroPrefab::Setup() {
  if (setUp_) return;
  setUp_ = true;
  if (!narrative) narrative = Runtime::Current().FindObjectOfType<Narrative>();
  heroPrefab = this;
  if (Type == 1) {
    itsGG = true;
    changeOutfit = true;
    if (narrative) narrative->GGprefab = this;
  } else if (Type == 0) {
    itsGG = false;
  }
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

OutfitPrefab* HeroPrefab::OutfitFinder(const std::string& outfitName) const {
  OutfitPrefab* found = nullptr;
  for (const auto* list : {&face, &dress, &decoration, &hair, &emotion})
    for (OutfitPrefab* record : *list)
      if (record && record->element().name() == outfitName) found = record;
  return found;
}

bool HeroPrefab::OutfitCheck(const std::string& outfitName) const {
  for (const auto* list : {&face, &decoration, &dress, &hair})
    for (OutfitPrefab* record : *list)
      if (record && record->element().name() == outfitName) return true;
  return false;
}

void HeroPrefab::OutfitDressed(OutfitPrefab* outfitDressed) {
  if (!outfitDressed) return;
  const std::string& part = outfitDressed->partOutfit;
  if (part == "face") {
    changeOutfit = true;
    faceName = "face" + outfitDressed->Value;
  }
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

}  // namespace fw
