#include "state/state_layout.h"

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
  Element& strip = parent.AddChild("ScoreUI");
  strip.position = {540, 40};
  strip.size = {500, 100};
  auto& picture = strip.EnsurePicture();
  picture.color = {0, 0, 0, 0.4f};
  auto label = [&](const char* name, float x, const char* icon) -> Element& {
    Element& iconEl = strip.AddChild(std::string(name) + "Icon");
    iconEl.position = {x, 20};
    iconEl.size = {60, 60};
    iconEl.EnsurePicture().color = icon[0] == 'h' ? Color{0.9f, 0.2f, 0.4f, 1} : Color{1, 0.85f, 0.2f, 1};
    Element& text = strip.AddChild(name);
    text.position = {x + 70, 20};
    text.size = {150, 60};
    auto& t = text.EnsureText();
    t.text = "0";
    t.color = {1, 1, 1, 1};
    t.fontSize = 44;
    return text;
  };
  Element& coinsText = label("CoinsText", 20, "heart");
  Element& pointsText = label("PointsText", 260, "star");
  auto& helper = strip.AddComponent<PlayerDataHelper>();
  helper.coinsText = &coinsText;
  helper.pointsText = &pointsText;
  return helper;
}

}  // namespace fw
