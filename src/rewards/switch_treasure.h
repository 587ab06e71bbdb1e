#pragma once
// The shop's two tabs: the star panel and the heart panel (keys Q and E switch them).
#include "platform/element.h"

namespace fw {

class SwitchTreasure : public Component {
 public:
  // --- fields, in declaration order ---
  Element* starPanel = nullptr;
  Element* heartPanel = nullptr;
  Element* star = nullptr;   // tab label
  Element* heart = nullptr;  // tab label

  static constexpr Color kActive{27 / 255.f, 26 / 255.f, 26 / 255.f, 1};
  static constexpr Color kInactive{110 / 255.f, 80 / 255.f, 100 / 255.f, 1};

  void Update(float dt) override;
  void StarButton();
  void HeartButton();
};

}  // namespace fw
