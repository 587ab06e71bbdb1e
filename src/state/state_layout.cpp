/*
 * Builds the elements that carry the player state: two creators put a component on a new named
 * child, and the label builder lays out the currency strip and hands its two text elements to the
 * helper, through which the variable store's counter animation finds them.
 */
#include "state/state_layout.h"

#include "platform/layout.h"
#include "platform/runtime.h"
#include "state/currency_icons.h"
#include "state/player_data_helper.h"
#include "state/storage_data.h"
#include "state/variable_manager.h"

namespace fw {

StorageData& CreateStorageData(Element& root) {
  Element& e = root.AddChild("StorageData");
  auto& created = e.AddComponent<StorageData>();
  // A copy made while one is live has removed itself; the live one keeps the selection.
  if (auto* live = StorageData::Instance(); live && live != &created) return *live;
  return created;
}

VariableManager& CreateVariableManager(Element& parent) {
  Element& e = parent.AddChild("VariableManager");
  return e.AddComponent<VariableManager>();
}

PlayerDataHelper& BuildCurrencyLabels(Element& parent) {
  Element& strip = AddPanel(parent, "ScoreUI", {540, 40}, {500, 100}, {0, 0, 0, 0.72f});
  // Puts the icon at x and the text 70 further right, so hearts use 20 and 90, stars 260 and 330.
  // The text starts as "0" because the counter animation reads its starting number from it.
  auto label = [&](const char* name, float x, ImagePtr icon) -> Element& {
    Element& sign = AddPanel(strip, std::string(name) + "Icon", {x, 20}, {60, 60}, {1, 1, 1, 1});
    sign.picture->image = std::move(icon);
    sign.picture->preserveAspect = true;
    return AddLabel(strip, name, "0", {x + 70, 20}, {150, 60}, 44, {1, 1, 1, 1});
  };
  Element& coinsText = label("CoinsText", 20, HeartIcon());
  Element& pointsText = label("PointsText", 260, StarIcon());
  auto& helper = strip.AddComponent<PlayerDataHelper>();
  helper.coinsText = &coinsText;
  helper.pointsText = &pointsText;
  return helper;
}

}  // namespace fw
