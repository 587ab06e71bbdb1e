#pragma once
// Screen objects of the player state, for the screens' layouts.
#include "platform/element.h"

namespace fw {

class StorageData;
class VariableManager;
class PlayerDataHelper;

// An element "StorageData" under `root` with the record; it survives screen changes. When a live
// one exists already the new copy removes itself and the live one is returned.
StorageData& CreateStorageData(Element& root);
// An element "VariableManager" under `parent` with the store.
VariableManager& CreateVariableManager(Element& parent);
// A currency strip "ScoreUI" under `parent`: a hearts label "CoinsText" and a stars label
// "PointsText", held by a PlayerDataHelper.
PlayerDataHelper& BuildCurrencyLabels(Element& parent);

}  // namespace fw
