#pragma once
// The store catalogue: every pack on sale, what the store shows of it and what the game server
// credits for it. The reader's store, its thank-you window and the server read this one table.
#include <cstdint>
#include <span>
#include <string_view>

namespace fw {

struct ProductInfo {
  const char* id;     // the catalogue id ("heart_20")
  const char* title;  // what the store shows
  double price;       // roubles, as a store would show them
  int32_t points;     // stars credited
  int32_t coins;      // hearts credited
  // The thank-you window's kind: 0 hearts, 1 stars, 2 a bundle; -1 leaves the window as it was.
  int32_t windowType;
};

std::span<const ProductInfo> Products();
const ProductInfo* FindProduct(std::string_view id);

}  // namespace fw
