#pragma once
// The dialogue layer as the stage and its dressing room use it (SayDialog): the currency strip shown
// while paid outfits are offered, the currency shop, whether the choice menu is up, and clearing the
// panels when the room opens.
#include "platform/element.h"

namespace fw {

class DressingPanels {
 public:
  virtual Element* ScoreUI() const = 0;
  virtual Element* ShopPanel() const = 0;
  virtual bool ChoiceMenuShown() const = 0;
  virtual void ClearAllDialog() = 0;

 protected:
  ~DressingPanels() = default;
};

}  // namespace fw
