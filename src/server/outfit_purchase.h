#pragma once
// What an outfit purchase report names of the option bought; the stage's outfit records carry it.
#include <cstdint>
#include <string>

namespace fw {

struct OutfitPurchase {
  int32_t VarId = 0;
  std::string Value;  // option value (the digits of the option name)
  int32_t cost = 0;   // price in hearts set by the dressing room; 0 when free or owned
};

}  // namespace fw
