/*
 * Keeps the store catalogue as one constant table and gives it out whole, in table order, or one
 * entry at a time by id. The table lives as long as the program, so spans and pointers into it
 * stay valid and need no freeing.
 */
#include "wire/products.h"

namespace fw {

namespace {
// Every product credits what its title says; the cards and passes are bundles.
constexpr ProductInfo kProducts[] = {
    {"star_5", "5 звёзд", 75, 5, 0, 1},
    {"star_15", "15 звёзд", 199, 15, 0, 1},
    {"star_30", "30 звёзд", 379, 30, 0, 1},
    {"star_70", "70 звёзд", 749, 70, 0, 1},
    {"star_200", "200 звёзд", 1890, 200, 0, 1},
    {"heart_20", "20 сердец", 75, 0, 20, 0},
    {"heart_60", "60 сердец", 199, 0, 60, 0},
    {"heart_140", "140 сердец", 379, 0, 140, 0},
    {"heart_300", "300 сердец", 749, 0, 300, 0},
    {"heart_600", "600 сердец", 1390, 0, 600, 0},
    {"heart_1500", "1500 сердец", 2990, 0, 1500, 0},
    {"constant_sale_h150_s10", "150 сердец и 10 звёзд", 599, 10, 150, 2},
    {"hot_sale_h140", "140 сердец", 299, 0, 140, 2},
    {"easy_start_h50_s2", "50 сердец и 2 звезды", 99, 2, 50, 2},
    {"bonus_card", "Бонусная карта: 40 сердец и 3 звезды", 149, 3, 40, 2},
    {"vip_pass", "VIP-пропуск: 250 сердец и 25 звёзд", 899, 25, 250, 2},
    {"vip_card", "VIP-карта: 450 сердец и 45 звёзд", 1490, 45, 450, 2},
};
}  // namespace

std::span<const ProductInfo> Products() { return kProducts; }

// Walks the table and compares the id's text exactly, case included. An unknown or empty id gives
// null, which the caller has to check before reading price or credits.
const ProductInfo* FindProduct(std::string_view id) {
  for (const auto& p : kProducts)
    if (id == p.id) return &p;
  return nullptr;
}

}  // namespace fw
