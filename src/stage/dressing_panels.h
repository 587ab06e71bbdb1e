#pragma once
// The dialogue layer as the stage and its dressing room use it (SayDialog): the currency strip shown
// while paid outfits are offered, the currency shop with the shortfall, whether the choice menu is up, and clearing the
// panels when the room opens.
#include <cstdint>

#include "platform/element.h"

namespace fw {

class DressingPanels {
 public:
  virtual Element* ScoreUI() const = 0;
  virtual Element* ShopPanel() const = 0;
  virtual bool ChoiceMenuShown() const = 0;
  // The shop panel, saying what is missing.
  virtual void ShowShortfall(int32_t cost, int32_t have) = 0;
  virtual void ClearAllDialog() = 0;

 protected:
  ~DressingPanels() = default;
};

}  // namespace fw
