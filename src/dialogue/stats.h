#pragma once
// The stats panel: every stat and relationship of the player with its current value.
#include <string>
#include <vector>

#include "platform/element.h"

namespace fw {

class Narrative;

class Stats : public Component {
 public:
  std::string statPrefab = "StatEntry";  // entry template: 0 icon, 1 name, 3 value
  std::string relationshipPrefab;
  Element* statContentHolder = nullptr;  // child 0 title; child 2's child 0 the list
  Element* statPanel = nullptr;
  std::vector<ImagePtr> statSprites;
  std::vector<ImagePtr> relationshipSprites;
  Narrative* narrative = nullptr;

  void Start() override;
  void CreateStats();
  void OnStatClick();
  void OnButtonClick();
};

}  // namespace fw
