#pragma once
// Holder of the screen's two currency labels, which the variable store animates.
#include "platform/element.h"

namespace fw {

class PlayerDataHelper : public Component {
 public:
  static PlayerDataHelper* Instance();

  Element* coinsText = nullptr;   // hearts (text label)
  Element* pointsText = nullptr;  // stars (text label)

  void Awake() override;
};

}  // namespace fw
