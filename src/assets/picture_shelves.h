#pragma once
// The stage's shelves for the pictures the preloaders make of a series: for backgrounds, items and
// stat icons the template of a record, the element that holds the records and the records made;
// and the dressing room's backdrop, whose book art the loading screen brings. The stage has them
// (Narrative); the preloaders and the loading screen find them by this type.
#include <string>
#include <vector>

#include "platform/element.h"

namespace fw {

class BackgroundTexture;
class ItemPrefab;
class StatPrefab;

class PictureShelves {
 public:
  std::vector<BackgroundTexture*> backgroundTexture;  // every background of the series
  std::string backgroundPrefab = "BackgroundRecord";
  Element* backgroundHolder = nullptr;
  std::vector<ItemPrefab*> AllItem;  // every item of the series
  std::string itemPrefab = "ItemRecord";
  Element* itemHolder = nullptr;
  std::vector<StatPrefab*> AllStat;
  std::string statPrefab = "StatRecord";
  Element* statHolder = nullptr;  // stat icons, children named by find name
  Element* BackgoundWardrobe = nullptr;

  virtual ~PictureShelves() = default;
};

}  // namespace fw
