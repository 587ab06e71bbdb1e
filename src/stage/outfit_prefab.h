#pragma once
// One outfit option: one picture of one layer of one character.
#include <cstdint>
#include <string>

#include "platform/element.h"

namespace fw {

class OutfitPrefab : public Component {
 public:
  std::string Title;
  int32_t VarId = 0;
  std::string Value;  // option value (the digits of the option name)
  std::string Set;
  std::string partOutfit;  // layer word of the list that holds the record
  std::string nameOutfit;
  int32_t cost = 0;  // price in hearts set by the dressing room; 0 when free or owned
  ImagePtr texture;
  std::string url;
  Element* outfitObject = nullptr;

  void Awake() override { outfitObject = &element(); }
  void DestroyTexture() { texture.reset(); }
  // The outfit key: VarId in decimal followed by the option value.
  std::string Key() const { return std::to_string(VarId) + Value; }
};

}  // namespace fw
