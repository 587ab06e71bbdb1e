#include "state/state_layout.h"

#include "platform/layout.h"
#include "platform/runtime.h"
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
  Element& strip = AddPanel(parent, "ScoreUI", {540, 40}, {500, 100}, {0, 0, 0, 0.4f});
  auto label = [&](const char* name, float x, const char* icon) -> Element& {
    AddPanel(strip, std::string(name) + "Icon", {x, 20}, {60, 60},
             icon[0] == 'h' ? Color{0.9f, 0.2f, 0.4f, 1} : Color{1, 0.85f, 0.2f, 1});
    return AddLabel(strip, name, "0", {x + 70, 20}, {150, 60}, 44, {1, 1, 1, 1});
  };
  Element& coinsText = label("CoinsText", 20, "heart");
  Element& pointsText = label("PointsText", 260, "star");
  auto& helper = strip.AddComponent<PlayerDataHelper>();
  helper.coinsText = &coinsText;
  helper.pointsText = &pointsText;
  return helper;
}

}  // namespace fw
