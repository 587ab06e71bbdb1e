#pragma once
// One outfit option: one picture of one layer of one character.
#include <cstdint>
#include <string>

#include "assets/preload_records.h"
#include "platform/element.h"
#include "server/outfit_purchase.h"

namespace fw {

// VarId, Value (the digits of the option name) and cost (price in hearts set by the dressing
// room; 0 when free or owned) come from OutfitPurchase.
class OutfitPrefab : public Component, public OutfitPurchase, public PictureRecord {
 public:
  std::string Title;
  std::string Set;
  std::string partOutfit;  // layer word of the list that holds the record
  std::string nameOutfit;
  std::string url;
  Element* outfitObject = nullptr;

  void Awake() override { outfitObject = &element(); }
  void DestroyTexture() { texture.reset(); }
  // The outfit key: VarId in decimal followed by the option value.
  std::string Key() const { return std::to_string(VarId) + Value; }
};

}  // namespace fw
