#pragma once
// The purchase sheet a platform store shows before it charges: what is bought, for how much,
// "Купить" or "Отмена". The local store stand-in plays it (LocalStore::sheet), over every screen.
//
// Element names: "StoreSheet" (the backdrop, on the persistent root) with "StoreSheetTitle",
// "StoreSheetProduct", "StoreSheetPrice", "StoreSheetBuy" and "StoreSheetCancel".
#include <functional>

#include "platform/element.h"
#include "platform/store_product.h"

namespace fw {

// Shows the sheet for `product`; `answer` gets true for "Купить", false for "Отмена", Escape or a
// tap beside the window, once.
void ShowStoreSheet(Element& root, const StoreProduct& product, std::function<void(bool buy)> answer);

// The price as the sheet and the shop show it ("2990 ₽").
std::string PriceText(const ProductMetadata& metadata);

}  // namespace fw
